#include "printcontent.h"

namespace telvo::ui::print {

// Out of line so the vtable lives in one object file.
PrintContent::~PrintContent() = default;

}  // namespace telvo::ui::print
