#pragma once
// TelvoEditor's run, shared by the program and the tests' driver:
//
//   telvo::notepad::WidgetDialogs dialogs;
//   return telvo::notepad::RunTelvoEditor(argc, argv, dialogs);

#include <functional>

namespace telvo::notepad {

class EditorDialogs;
class TfrmEditorMain;

// The program on argv[1] (or a new document), its dialogs through dialogs;
// started runs once the window is shown, before the event loop (a test
// drives the window there). The end of the session ends it (EndSession).
int RunTelvoEditor(int argc, char** argv, EditorDialogs& dialogs,
                   const std::function<void(TfrmEditorMain&)>& started = {});

// What the end of the session does to the window, from whatever loop runs
// when it comes (a question's too): the questions open are closed
// unanswered, and once their loops have returned the window closes without
// asking, the document's file as it was on disk; then closed runs.
void EndSession(TfrmEditorMain& window, std::function<void()> closed);

}  // namespace telvo::notepad
