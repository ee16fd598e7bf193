#pragma once
// The telvozip program: the archive manager's window, run until File > Exit
// or the end of the session (SIGTERM, SIGHUP, SIGINT), which ends it the
// same way: questions still open get their cancel answer, a running job is
// stopped, the history is saved, and the extracted copies of View/Run go
// with the window.

#include <functional>

namespace telvo::zipman {

class TfrmMain;

// argc and argv as main gets them. started, when given, runs once the
// window is shown, before the event loop (a test drives the window there).
int RunTelvoZip(int argc, char** argv, const std::function<void(TfrmMain&)>& started = {});

// What the end of the session does to the window, from whatever loop runs
// when it comes (a question's too): the runs stop, the questions open are
// closed, and once their loops have returned the window closes as File >
// Exit closes it; then closed runs. Nothing waits for the user.
void EndSession(TfrmMain& window, std::function<void()> closed);

}  // namespace telvo::zipman
