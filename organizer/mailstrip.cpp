/*
 * Decides how dropped items are used for a resend, and checks a selection of files being dragged
 * as text.
 */
#include "mailstrip.h"

#include "common/text.h"

namespace telvo {

ResendChoice ChooseResendDrop(const std::vector<std::string>& localFiles, const std::string& message,
                              const std::string& text) {
    // Priority: a single ".eml" file, then non-blank message text, then refusal when other files
    // are dropped, then non-blank plain text.
    if (localFiles.size() == 1 && SameText(ExtractFileExt(localFiles[0]), ".eml"))
        return {ResendDrop::MessageFile, localFiles[0]};
    if (!Trim(message).empty()) return {ResendDrop::MessageText, message};
    if (!localFiles.empty()) return {ResendDrop::Refused, {}};
    if (!Trim(text).empty()) return {ResendDrop::MessageText, text};
    return {};
}

std::string ShownDropText(const std::vector<std::string>& lines) { return JoinStrings(lines, "\n"); }

// An empty result accepts the selection; the extension test ignores case, so "NOTES.TXT" passes.
std::string TextDragRefusal(const std::vector<std::string>& selected) {
    if (selected.empty()) return "No file selected.";
    if (selected.size() > 1) return "Please select only 1 text file";
    if (LowerCase(ExtractFileExt(selected[0])) != ".txt") return "Please select a text file";
    return {};
}

}  // namespace telvo
