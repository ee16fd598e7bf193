#include "platform/hooks.h"

#include <cstdio>
#include <mutex>

namespace telvo::platform {

namespace {

std::mutex gHookMutex;
std::function<MessageAnswer(const MessageRequest&)> gMessageHook;
thread_local std::function<MessageAnswer(const MessageRequest&)> tMessageHook;

const char* KindLabel(MessageKind kind) {
    switch (kind) {
        case MessageKind::Information: return "Information";
        case MessageKind::Warning: return "Warning";
        case MessageKind::Error: return "Error";
        case MessageKind::Confirmation: return "Confirmation";
    }
    return "Message";
}

}  // namespace

MessageAnswer showMessage(const MessageRequest& request) {
    if (tMessageHook) return tMessageHook(request);
    std::function<MessageAnswer(const MessageRequest&)> hook;
    {
        std::lock_guard lock(gHookMutex);
        hook = gMessageHook;
    }
    if (hook) return hook(request);
    return showMessageOnConsole(request);
}

MessageAnswer showMessageOnConsole(const MessageRequest& request) {
    // stdio rather than iostreams: <iostream> would make every program
    // linking this build the iostream objects at start.
    std::string line = KindLabel(request.kind);
    if (!request.caption.empty()) line += " (" + request.caption + ")";
    line += ": " + request.text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // Nobody can answer: nothing is done without consent.
    return request.kind == MessageKind::Confirmation ? MessageAnswer::No : MessageAnswer::Ok;
}

MessageAnswer showMessage(MessageKind kind, const std::string& text, const std::string& caption) {
    MessageRequest request;
    request.kind = kind;
    request.text = text;
    request.caption = caption;
    return showMessage(request);
}

void setMessageHook(std::function<MessageAnswer(const MessageRequest&)> hook) {
    std::lock_guard lock(gHookMutex);
    gMessageHook = std::move(hook);
}

void setThreadMessageHook(std::function<MessageAnswer(const MessageRequest&)> hook) {
    tMessageHook = std::move(hook);
}

WindowsVersion windowsVersion() {
    return WindowsVersion{};
}

bool isWindowsVistaOrLater() {
    const WindowsVersion v = windowsVersion();
    return v.major >= 6;
}

}  // namespace telvo::platform
