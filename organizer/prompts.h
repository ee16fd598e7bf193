#pragma once
// How the data modules, the settings streams, the upgrade and the other
// organizer cores reach the user: through the prompts the program gives
// them (platform/prompts.h), never in a box of their own.

#include "platform/prompts.h"

namespace telvo {

using platform::UserPrompts;

}  // namespace telvo
