#pragma once
// The templates gadget: plain-text and rich-text templates that the suite's
// editor edits; the selected template is the mail merge's file.

#include "folder.h"

namespace telvo::ui::gadgets {

class TemplatesGadget : public FolderGadget {
    Q_OBJECT
public:
    explicit TemplatesGadget(GadgetBar& bar);

    // Asks a name; the editor opens the new path (it makes the file).
    void NewTemplate();
    void EditTemplate();
    // Deletes the selected file, and only it, after asking.
    void DeleteTemplate();

protected:
    void NewItem() override { NewTemplate(); }
    void SelectionChanged() override;
};

extern const GadgetKind kTemplatesKind;

}  // namespace telvo::ui::gadgets
