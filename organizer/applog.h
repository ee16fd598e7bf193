#pragma once
// Unhandled errors are not shown to the user but appended to a log in the
// Telvo folder: an optional "User: " line, the date and time, the message
// and an empty line, with CR LF line ends.

#include <exception>
#include <string>
#include <utility>

#include "organizer/prompts.h"

namespace telvo {

class TAppException {
public:
    TAppException() = default;

    const std::string& ErrorLog() const { return errorLog_; }
    void SetErrorLog(const std::string& path) { errorLog_ = path; }
    const std::string& UserName() const { return userName_; }
    void SetUserName(const std::string& name) { userName_ = name; }
    bool ShowExcep() const { return showExcep_; }
    void SetShowExcep(bool show) { showExcep_ = show; }
    // Where a shown error goes: the program's boxes. Unset, nowhere.
    void SetPrompts(UserPrompts prompts) { prompts_ = std::move(prompts); }

    // Never throws: a log that cannot be written must not end the program.
    void LogException(const std::exception& e) noexcept;
    void LogException(const std::string& message) noexcept;

    // The entry as it is written (CR LF line ends).
    std::string FormatEntry(const std::string& message) const;

private:
    std::string errorLog_;
    std::string userName_;
    bool showExcep_ = true;
    UserPrompts prompts_;
};

// Starts a run's log: the previous run's file is kept as path + ".old" (so
// the errors of a crashed run survive a restart) and the log starts empty.
void StartNewErrorLog(const std::string& path);

// Telvo's logger: "LogErrors" in the Telvo folder, nothing shown, no user
// line; the previous run's log is kept as "LogErrors.old".
void StartTelvoErrorLog(TAppException& log, const std::string& telvoFolder);

}  // namespace telvo
