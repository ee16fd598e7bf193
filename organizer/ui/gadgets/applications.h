#pragma once
// The applications gadget: any folder the user links to it, by default the
// "Favorites" folder; its desktop entries start their programs.

#include "folder.h"

namespace telvo::ui::gadgets {

class ApplicationsGadget : public FolderGadget {
    Q_OBJECT
public:
    explicit ApplicationsGadget(GadgetBar& bar);
};

extern const GadgetKind kApplicationsKind;

}  // namespace telvo::ui::gadgets
