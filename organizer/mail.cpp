/*
 * Checks new mail and hands it to the platform launcher's composer, and manages temporary folders
 * and file names for attachments. SendToComposer refuses mail that MailProblem flags and flattens
 * the subject before calling the launcher. NewMailFolder creates folders named with
 * kMailFolderPrefix, which SweepMailFolders removes on a later run, and UniqueFileIn builds names
 * inside them through SafeAttachmentName.
 */
#include "mail.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

#include "common/text.h"
#include "platform/folders.h"

namespace fs = std::filesystem;

namespace telvo {

namespace {

constexpr const char* kMailFolderPrefix = "mail-";

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

std::string MailProblem(const platform::MailRequest& mail) {
    // Checks to, cc and bcc in that order; the first address holding a line break decides the
    // message, with its breaks shown as spaces.
    for (const auto* list : {&mail.to, &mail.cc, &mail.bcc})
        for (const std::string& address : *list)
            if (HasLineBreak(address)) {
                std::string shown = StringReplaceAll(StringReplaceAll(address, "\r", " "), "\n", " ");
                return "The e-mail address \"" + Trim(shown) +
                       "\" holds a line break. The message was not created.";
            }
    return {};
}

bool SendToComposer(const platform::MailRequest& request, const UserPrompts& prompts) {
    const std::string problem = MailProblem(request);
    if (!problem.empty()) {
        prompts.Tell(platform::MessageKind::Warning, problem);
        return false;
    }
    // Works on a copy, leaving the caller's request as it was passed.
    platform::MailRequest mail = request;
    // A subject is one header line.
    mail.subject = Trim(StringReplaceAll(StringReplaceAll(mail.subject, "\r\n", " "), "\n", " "));
    mail.subject = StringReplaceAll(mail.subject, "\r", " ");
    if (platform::CurrentLauncher().ComposeMail(mail)) return true;
    prompts.Tell(platform::MessageKind::Error, "The mail program could not be started to write the message.");
    return false;
}

std::string NewMailFolder() {
    std::string tmpl = platform::TempFolder() + kMailFolderPrefix + "XXXXXX";
    // mkdtemp replaces the six X characters in place and creates the folder with access for its
    // owner only.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("Cannot create a folder for the mail's files");
    return tmpl + "/";
}

void SweepMailFolders() {
    std::error_code ec;
    const std::string temp = platform::TempFolder();
    for (const auto& entry : fs::directory_iterator(temp, ec)) {
        const std::string name = entry.path().filename().string();
        // "mail-" plus six characters makes 11, the length of NewMailFolder's names; other names
        // and symbolic links are left alone.
        if (name.rfind(kMailFolderPrefix, 0) != 0 || name.size() != 11) continue;
        std::error_code e2;
        if (entry.is_directory(e2) && !entry.is_symlink(e2)) fs::remove_all(entry.path(), e2);
    }
}

std::string SafeAttachmentName(const std::string& name) {
    std::string base = name;
    const size_t cut = base.find_last_of("/\\");
    if (cut != std::string::npos) base = base.substr(cut + 1);
    std::string clean;
    for (char c : base)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
    clean = Trim(clean);
    if (!IsValidUtf8(clean)) clean = Cp1252ToUtf8(clean);
    clean = Utf8Truncate(clean, 200);
    if (clean.empty() || clean == "." || clean == "..") clean = "attachment";
    return clean;
}

std::string UniqueFileIn(const std::string& folder, const std::string& name) {
    const std::string dir = IncludeTrailingPathDelimiter(folder);
    const std::string safe = SafeAttachmentName(name);
    const size_t dot = safe.find_last_of('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? safe : safe.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : safe.substr(dot);
    std::string candidate = dir + safe;
    // Example: with "report.pdf" taken, this tries "report (2).pdf", then "report (3).pdf". A
    // leading dot, as in ".profile", counts as part of the stem.
    for (int n = 2; platform::FileExists(candidate) || platform::DirectoryExists(candidate); ++n)
        candidate = dir + stem + " (" + std::to_string(n) + ")" + ext;
    return candidate;
}

}  // namespace telvo
