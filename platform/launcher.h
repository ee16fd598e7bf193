#pragma once
// Starting things: suite programs detached by argv (never through a shell),
// documents and addresses through xdg-open, mail through xdg-email, dialling
// through a tel: address. Tests install RecordingLauncher so that nothing
// opens on the desktop.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace telvo::platform {

struct MailRequest {
    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::vector<std::string> bcc;
    std::string subject;
    std::string body;
    std::vector<std::string> attachments;  // file paths
};

class Launcher {
public:
    virtual ~Launcher() = default;
    // Starts program with args, detached; false when it could not start
    // (the desktop's launcher leaves the system's reason in errno).
    virtual bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                              const std::string& workingDir = {}) = 0;
    // Starts program (in workingDir when given) and waits for it; the exit
    // code, or -1 (when it could not start, the desktop's launcher leaves the
    // system's reason in errno, else 0 there).
    virtual int RunAndWait(const std::string& program, const std::vector<std::string>& args,
                           const std::string& workingDir = {}) = 0;
    // A document, folder or address in the desktop's program for it.
    virtual bool OpenDocument(const std::string& pathOrUrl) = 0;
    // The same, watching the desktop's opener: when it ends without having
    // shown the document (no program for its kind), notShown runs, on a
    // thread of its own. False, without notShown, when no opener started.
    virtual bool OpenDocument(const std::string& pathOrUrl, std::function<void()> notShown) {
        (void)notShown;
        return OpenDocument(pathOrUrl);
    }
    virtual bool ComposeMail(const MailRequest& mail) = 0;
    // The same, watching the desktop's mail opener: when it ends having
    // found no mail program, notSent runs, on a thread of its own. False,
    // without notSent, when no opener started.
    virtual bool ComposeMail(const MailRequest& mail, std::function<void()> notSent) {
        (void)notSent;
        return ComposeMail(mail);
    }
    virtual bool Dial(const std::string& number) = 0;
};

class DesktopLauncher final : public Launcher {
public:
    bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workingDir = {}) override;
    int RunAndWait(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingDir = {}) override;
    bool OpenDocument(const std::string& pathOrUrl) override;
    bool OpenDocument(const std::string& pathOrUrl, std::function<void()> notShown) override;
    bool ComposeMail(const MailRequest& mail) override;
    bool ComposeMail(const MailRequest& mail, std::function<void()> notSent) override;
    bool Dial(const std::string& number) override;
};

// Remembers every request and starts nothing.
class RecordingLauncher final : public Launcher {
public:
    struct Call {
        std::string kind;  // "start", "run", "open", "mail", "dial"
        std::string target;
        std::vector<std::string> args;
        MailRequest mail;
        std::string workingDir;  // "start" and "run"
    };
    std::vector<Call> calls;
    bool result = true;
    int exitCode = 0;
    // A watched opener that finds no program: notShown (notSent) runs at once.
    bool noProgram = false;

    bool StartProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& workingDir = {}) override;
    int RunAndWait(const std::string& program, const std::vector<std::string>& args,
                   const std::string& workingDir = {}) override;
    bool OpenDocument(const std::string& pathOrUrl) override;
    bool OpenDocument(const std::string& pathOrUrl, std::function<void()> notShown) override;
    bool ComposeMail(const MailRequest& mail) override;
    bool ComposeMail(const MailRequest& mail, std::function<void()> notSent) override;
    bool Dial(const std::string& number) override;
};

// A control-panel applet ("timedate.cpl"): the first installed desktop
// settings program showing that panel, started through the current launcher.
// False for an applet without a counterpart or when none is installed.
bool RunControlPanelApplet(const std::string& applet);

// TelvoEditor from the program folder on a document, through the current
// launcher: the path is its one argument, whatever blanks, characters or
// leading "-" it has. False when the program could not start.
bool StartEditor(const std::string& documentPath);

// The process launcher: DesktopLauncher unless one was installed.
Launcher& CurrentLauncher();
void SetLauncher(std::shared_ptr<Launcher> launcher);  // nullptr restores the desktop one

}  // namespace telvo::platform
