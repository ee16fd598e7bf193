#pragma once
// The prompts of window-free code answered in message boxes: a notice in a
// box of its kind, a confirmation with Yes, No and Cancel, any other
// question in the box its request describes.

#include "platform/prompts.h"

namespace telvo::ui {

platform::UserPrompts PromptsInBoxes();

}  // namespace telvo::ui
