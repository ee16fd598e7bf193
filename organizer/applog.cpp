#include "applog.h"

#include <cstdio>
#include <filesystem>

#include "common/datetime.h"

namespace telvo {

std::string TAppException::FormatEntry(const std::string& message) const {
    const TDateTime now = Now();
    const FormatSettings& fs = UserFormat();
    std::string entry;
    if (!userName_.empty()) entry += "User: " + userName_ + "\r\n";
    entry += FormatDateTime(fs.shortDateFormat, now, fs) + " " +
             FormatDateTime(fs.longTimeFormat, now, fs) + "\r\n";
    entry += message + "\r\n";
    entry += "\r\n";
    return entry;
}

void TAppException::LogException(const std::exception& e) noexcept { LogException(std::string(e.what())); }

void TAppException::LogException(const std::string& message) noexcept {
    try {
        if (!errorLog_.empty()) {
            const std::string entry = FormatEntry(message);
            if (FILE* f = std::fopen(errorLog_.c_str(), "ab")) {
                std::fwrite(entry.data(), 1, entry.size(), f);
                std::fclose(f);
            }
        }
        if (showExcep_) prompts_.Tell(platform::MessageKind::Error, message);
    } catch (...) {
        // nothing more can be done from inside the error handler
    }
}

void StartNewErrorLog(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) std::filesystem::rename(path, path + ".old", ec);
    std::filesystem::remove(path, ec);
}

void StartTelvoErrorLog(TAppException& log, const std::string& telvoFolder) {
    std::string folder = telvoFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    log.SetErrorLog(folder + "LogErrors");
    log.SetUserName("");
    log.SetShowExcep(false);
    StartNewErrorLog(log.ErrorLog());
}

}  // namespace telvo
