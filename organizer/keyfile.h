#pragma once
// Key files of the keys gadget: internet-shortcut files (".url", ini text)
// that carry a title, a user name, a protected password and up to five
// custom fields beside the address; and the clipboard rules for handing a
// user name or password to another program.
//
//   KeyData key = LoadKey(path);       // empty fields when unreadable
//   key.password = "s3cret";
//   SaveKey(path, key);                // throws KeyFileError with a reason
//
// Nothing is cached: every operation reads the file from disk.

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

#include "edgecontrol.h"

namespace telvo::gadgets {

struct KeyField {
    std::string name, value;
};

struct KeyData {
    std::string title, userName, password, url;  // the password in clear
    std::array<KeyField, 5> custom;
};

class KeyFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Title, user name and password from [General] (the password unprotected;
// an older plain value as it is), the address from [InternetShortcut], the
// first five lines of [Custom] split at their first "=" (a line without one
// leaves its pair empty). Something other than a file under the name (a
// pipe, a device) is refused at once with KeyFileError.
KeyData LoadKey(const std::string& path);
// [General] and [Custom] are rewritten whole and [CustomVal] goes; the
// address is written as "url" into [InternetShortcut], whose other keys
// stay. Custom pairs with an empty name are left out. Refused with
// KeyFileError: a password that protected text cannot hold (the reason is
// ProtectedTextProblem's), a field name holding "=", a file that cannot
// be written (the old one then stays as it was), something other than a
// file under the name (refused at once, left as it is).
// The file is the user's alone: made 0600, and a rewrite takes away what
// group and others had.
void SaveKey(const std::string& path, const KeyData& key);
// A new key file holding only the address, made for the user alone.
// Throws KeyFileError with the reason (as SaveKey's).
void CreateKeyFile(const std::string& path, const std::string& url);

// A trimmed value of the file; empty when the file or key is missing or
// the name holds no file (never waiting on a pipe).
std::string ReadKeyValue(const std::string& path, const std::string& section, const std::string& key);
// [General] "Password" unprotected and trimmed.
std::string ReadKeyPassword(const std::string& path);

// The title a key gets from its file name: up to the first "." ("my.bank.url"
// gives "my"), the whole name without one.
std::string DefaultKeyTitle(const std::string& fileName);

// The address "Browse to URL" may open: http, https, ftp and mailto only
// (any case); none for any other scheme or a bare path.
std::optional<std::string> BrowsableAddress(const std::string& url);

// The clipboard as the keys gadget uses it. A copy happens on a press or a
// drag, never on hover (the windows call Copy only from those). A copied
// password carries the desktop's "secret" hint and is cleared after 30 s
// when it is still what the clipboard holds.
class ClipboardEnvironment {
public:
    virtual ~ClipboardEnvironment() = default;
    virtual void SetText(const std::string& text, bool secret) = 0;
    virtual std::string Text() const = 0;
    virtual void Clear() = 0;
    virtual void ClearTimerChanged() = 0;
};

class KeyClipboard {
public:
    static constexpr int kSecretLifeMs = 30000;
    explicit KeyClipboard(ClipboardEnvironment& env) : env_(env) {}
    void Copy(const std::string& text, bool secret);
    // The clear timer's tick.
    void ClearTick();
    const TimerState& ClearTimer() const { return timer_; }

private:
    ClipboardEnvironment& env_;
    TimerState timer_;
    std::string secret_;
};

}  // namespace telvo::gadgets
