#pragma once
// The window-free half of the message preview: a fetched message read into
// its header fields and parts (MIME through GMime: base64, quoted-printable,
// charsets to UTF-8), the text the preview shows, and the small texts of
// its commands (reply subject and quoting, the proposed file name, the
// text form of a saved message, printed pages).
//
//   PreviewMessage m = ReadPreviewMessage(PreviewRawText(fetched), headerOnly);
//   std::string body = PreviewBody(m, topLines, raw, translate);

#include <functional>
#include <string>
#include <vector>

#include "notifier/message.h"

namespace telvo::notifier {

struct PreviewPart {
    std::string contentType;  // "text/plain", ...
    std::string fileName;     // attachments
    bool text = false;        // a text part that is no attachment
    std::string content;      // text in UTF-8, or the decoded bytes; kept in memory only
};

struct PreviewMessage {
    ParsedMessage header;  // From, To, CC, Subject, Date, Reply-To, ...
    std::string xMailer;
    std::string body;  // a single-part message's decoded text
    std::vector<PreviewPart> parts;  // the leaves of a multipart message, in order
    bool parsed = true;  // false: the header fields are the raw values
};

// The fetched lines as the preview reads them: a line that is exactly "."
// becomes ". " and a last line "." is added.
std::string PreviewRawText(const std::string& fetched);

// Reads the raw message (PreviewRawText's); headerOnly leaves the body out.
// A header the parser rejects gives the raw "From" and "Date" values.
PreviewMessage ReadPreviewMessage(const std::string& raw, bool headerOnly);

// The text the preview shows. With topLines above 0 it is the text after
// the first empty line of the raw message.
std::string PreviewBody(const PreviewMessage& m, int topLines, const std::string& raw,
                        const std::function<std::string(const std::string&)>& translate);
// The body is an HTML page: "<html>" in any case, or "<!DOCTYPE" in any case.
bool IsHtmlBody(const std::string& body);

// "Re: " in front unless the subject starts with "RE:" or "RE[" in any case.
std::string ReplySubject(const std::string& subject);
// "> " after every line break and in front (CR LF line breaks).
std::string QuoteReply(const std::string& text);
// The subject after its last ":", with " * . / < > \ turned into blanks,
// trimmed: the name the save dialog proposes.
std::string SaveFileName(const std::string& subject);
// A message saved as ".txt": the From, To and Subject lines, a rule of 70
// "-" and the text.
std::string SavedTextForm(const std::string& from, const std::string& to, const std::string& subject,
                          const std::string& text);

// The printed pages of a preview: the four header rows on the first page,
// the bar under them and the text's lines at their heights, going on to
// further pages instead of cutting the text. Coordinates in device pixels.
struct PrintLine {
    int y = 0;
    int line = 0;  // index of the text line
};
struct PrintPlan {
    int headerRowHeight = 0;
    int barTop = 0, barBottom = 0;  // first page
    std::vector<std::vector<PrintLine>> pages;  // text lines per page
};
PrintPlan PlanPrint(int lineCount, int headerRowHeight, int textLineHeight, int pageHeight);

}  // namespace telvo::notifier
