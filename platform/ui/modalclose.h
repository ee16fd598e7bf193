#pragma once
// Closing what a program shows modally, for an end that does not wait for
// the user (the session's end, platform/ui/endsignal.h).

namespace telvo::ui {

// Closes every open modal window, innermost first, each as its close button
// does (a question gets its cancel answer). A window that refuses to close
// stops the walk. Each closed window's loop ends once control returns to it.
void closeModalWindows();

}  // namespace telvo::ui
