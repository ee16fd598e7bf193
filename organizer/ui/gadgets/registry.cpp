// The one list of gadget kinds. A new kind is its own file and one line here.
#include "applications.h"
#include "feed.h"
#include "gadget.h"
#include "keys.h"
#include "notes.h"
#include "templates.h"

namespace telvo::ui::gadgets {

const std::vector<const GadgetKind*>& GadgetKinds() {
    static const std::vector<const GadgetKind*> kinds{
        &kApplicationsKind,
        &kKeysKind,
        &kNotesKind,
        &kRssFeedKind,
        &kIcsFeedKind,
        &kTemplatesKind,
    };
    return kinds;
}

}  // namespace telvo::ui::gadgets
