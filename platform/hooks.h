#pragma once
// Hooks through which window-free code reaches the user interface.

#include <functional>
#include <string>

namespace telvo::platform {

enum class MessageKind { Information, Warning, Error, Confirmation };
enum class MessageAnswer { Ok, Yes, No, Cancel };

struct MessageRequest {
    MessageKind kind = MessageKind::Information;
    std::string caption;  // empty: the application title
    std::string text;
    bool withCancel = false;  // Confirmation: Yes / No / Cancel
    bool defaultNo = false;   // Confirmation: Enter answers No (Yes would risk the user's data)
    // Not a confirmation: shown beside the windows while the caller goes on
    // (answered Ok at once), for what a start passed over: a box it waited
    // on would hold the start and the end of the session.
    bool aside = false;
};

// Asks the user. Without a hook installed: information, warnings and errors
// go to stderr and answer Ok; a confirmation answers No (nothing is done
// without consent).
MessageAnswer showMessage(const MessageRequest& request);
MessageAnswer showMessage(MessageKind kind, const std::string& text,
                          const std::string& caption = {});
void setMessageHook(std::function<MessageAnswer(const MessageRequest&)> hook);
// The answer without a hook: the message on stderr, Ok (No for a
// confirmation). A hook that finds no user to ask falls back on it.
MessageAnswer showMessageOnConsole(const MessageRequest& request);

// A hook for the calling thread alone, ahead of the process-wide one (the
// job runner's workers ask through the window). An empty function removes
// the thread's hook.
void setThreadMessageHook(std::function<MessageAnswer(const MessageRequest&)> hook);

// The Windows version the suite's choices are made against: 6.1.
struct WindowsVersion {
    int major = 6;
    int minor = 1;
};
WindowsVersion windowsVersion();
bool isWindowsVistaOrLater();

}  // namespace telvo::platform
