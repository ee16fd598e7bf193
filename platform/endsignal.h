#pragma once
// The end of the session reaches a program as a signal: SIGTERM at log-off or
// shutdown, SIGHUP when its terminal goes away, SIGINT from a terminal. A
// program then ends as its Exit command does, on its own thread. The handler
// only marks the end and wakes a descriptor that the program watches (a Qt
// program through platform/ui/endsignal.h):
//
//   int fd = platform::WatchEndSignals();   // first thing in main
//   ... watch fd; when it is readable, run the Exit command ...
//
// From the moment the signal arrives, the program's single-instance guard
// (platform/instance.h) answers no later start.

namespace telvo::platform {

// Installs the handlers (once per process; later calls return the same
// descriptor). The descriptor becomes readable at the first end signal and
// stays readable. -1 when it could not be set up: the signals then keep
// their default action.
int WatchEndSignals();

// True once an end signal has arrived. Safe from any thread.
bool EndSignalled();

}  // namespace telvo::platform
