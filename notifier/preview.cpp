/*
 * Turns a fetched POP3 message into preview data and derives the texts the viewer's actions need.
 * PreviewRawText turns fetched text back into a dot-terminated answer; ReadPreviewMessage strips
 * that marker, parses the header (falling back to raw header lines when ParseMessage throws) and,
 * unless only the header is wanted, parses the whole text with GMime and flattens its MIME tree
 * into PreviewParts through Walk and Leaf. PreviewBody picks from those parts what to show; the
 * remaining functions are standalone helpers for replying, saving and printing.
 */
#include "notifier/preview.h"

#include "common/text.h"
#include "notifier/utils.h"
#include "platform/gmime.h"

namespace telvo::notifier {

namespace {

using platform::GObjectRef;

std::string Str(const char* s) { return s ? std::string(s) : std::string(); }

std::string MimeType(GMimeObject* obj) {
    GMimeContentType* type = g_mime_object_get_content_type(obj);
    // A part without a content type is taken as text/plain.
    if (!type) return "text/plain";
    char* mt = g_mime_content_type_get_mime_type(type);
    std::string out = LowerCase(Str(mt));
    g_free(mt);
    return out;
}

// The decoded bytes of a leaf part, in memory.
std::string Content(GMimePart* part) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper) return {};
    // The decoded bytes go into a memory stream and are copied out into a string while mem still
    // holds them.
    GObjectRef<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(wrapper, mem.p);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.p));
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->data), bytes->len) : std::string();
}

PreviewPart Leaf(GMimeObject* obj) {
    PreviewPart part;
    part.contentType = MimeType(obj);
    // An embedded message becomes one part named message.eml whose content is the inner message
    // written out whole.
    if (GMIME_IS_MESSAGE_PART(obj)) {
        part.fileName = "message.eml";
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
        if (inner) {
            char* s = g_mime_object_to_string(GMIME_OBJECT(inner), nullptr);
            part.content = Str(s);
            g_free(s);
        }
        return part;
    }
    if (!GMIME_IS_PART(obj)) return part;
    GMimePart* leaf = GMIME_PART(obj);
    part.fileName = Str(g_mime_part_get_filename(leaf));
    // A part with a file name counts as an attachment even without an attachment disposition, so
    // it is never shown as text.
    const bool attachment = g_mime_part_is_attachment(leaf) || !part.fileName.empty();
    if (GMIME_IS_TEXT_PART(obj) && !attachment) {
        part.text = true;
        char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(obj));  // in UTF-8
        part.content = Str(text);
        g_free(text);
        // Text that is not valid UTF-8 after decoding is read as Windows-1252 and converted.
        if (!IsValidUtf8(part.content)) part.content = Cp1252ToUtf8(part.content);
    } else {
        part.content = Content(leaf);
    }
    return part;
}

void Walk(GMimeObject* obj, std::vector<PreviewPart>& out, int depth) {
    if (!obj || depth > 32) return;  // a crafted nesting ends here
    if (GMIME_IS_MULTIPART(obj)) {
        GMimeMultipart* mp = GMIME_MULTIPART(obj);
        int n = g_mime_multipart_get_count(mp);
        // Children are walked in order, so the leaves land in out in document order and parts[0]
        // is the first leaf.
        for (int i = 0; i < n; ++i) Walk(g_mime_multipart_get_part(mp, i), out, depth + 1);
        return;
    }
    out.push_back(Leaf(obj));
}

std::string RawHeaderValue(const std::string& header, const std::string& name) {
    // The first line whose name matches, in any letter case, directly followed by a colon wins,
    // e.g. "subject: Hi" for "Subject" gives "Hi"; folded continuation lines are not joined.
    for (const std::string& line : SplitString(header, '\n')) {
        if (line.size() > name.size() && line[name.size()] == ':' && SameText(line.substr(0, name.size()), name))
            return Trim(line.substr(name.size() + 1));
    }
    return {};
}

}  // namespace

std::string PreviewRawText(const std::string& fetched) {
    std::string out;
    out.reserve(fetched.size() + 8);
    size_t pos = 0;
    while (pos < fetched.size()) {
        size_t eol = fetched.find('\n', pos);
        size_t end = eol == std::string::npos ? fetched.size() : eol;
        std::string_view line(fetched.data() + pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.append(line);
        // A line that is just "." would read as the end marker, so it becomes ". ".
        if (line == ".") out += ' ';
        out += "\r\n";
        pos = end + 1;
    }
    // An empty input gives just ".\r\n"; a final line end adds no empty line before the marker.
    out += ".\r\n";
    return out;
}

PreviewMessage ReadPreviewMessage(const std::string& rawText, bool headerOnly) {
    PreviewMessage m;
    // The end marker closes the text; it is no line of the message.
    std::string raw = rawText;
    // Only ".\r\n" is cut; the CR LF before it stays as the last line's end, e.g. "A\r\n.\r\n"
    // becomes "A\r\n".
    if (raw == ".\r\n" || (raw.size() >= 5 && raw.compare(raw.size() - 5, 5, "\r\n.\r\n") == 0))
        raw.resize(raw.size() - 3);
    std::string header, body;
    SplitHeaderBody(raw, true, header, body);
    try {
        m.header = ParseMessage(header, "");
    } catch (const MessageParseError&) {
        // The fallback copies the raw From value into both FromText and FromName and leaves parsed
        // false.
        m.parsed = false;
        m.header = ParsedMessage{};
        m.header.Header = header;
        m.header.FromText = m.header.FromName = RawHeaderValue(header, "From");
        m.header.RawDate = RawHeaderValue(header, "Date");
        m.header.Date = ParseMailDate(m.header.RawDate);
        m.header.Subject = RawHeaderValue(header, "Subject");
    }
    m.xMailer = RawHeaderValue(header, "X-Mailer");
    if (headerOnly) return m;

    // ParseMessage has set GMime up.
    std::string text = raw;
    GObjectRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
    GObjectRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
    g_mime_parser_set_format(parser.p, GMIME_FORMAT_MESSAGE);
    GObjectRef<GMimeMessage> msg(g_mime_parser_construct_message(parser.p, nullptr));
    // When GMime builds no message, the body split off by SplitHeaderBody is shown as it is.
    if (!msg.p) {
        m.body = body;
        return m;
    }
    GMimeObject* top = g_mime_message_get_mime_part(msg.p);
    if (!top) {
        m.body = body;
    } else if (GMIME_IS_MULTIPART(top)) {
        Walk(top, m.parts, 0);
    } else {
        PreviewPart only = Leaf(top);
        // A single non-multipart part goes into body when it is text and into parts otherwise.
        if (only.text)
            m.body = only.content;
        else
            m.parts.push_back(std::move(only));
    }
    return m;
}

std::string PreviewBody(const PreviewMessage& m, int topLines, const std::string& raw,
                        const std::function<std::string(const std::string&)>& translate) {
    auto T = [&](const std::string& s) { return translate ? translate(s) : s; };
    std::string body;
    // With fewer than two parts, the body is followed by the lone part's text or by an attachment
    // label with its file name; with topLines above 0 the shown text is instead taken from raw
    // after its first empty line.
    if (m.parts.size() < 2) {
        body = m.body;
        if (!m.parts.empty()) {
            const PreviewPart& p = m.parts[0];
            if (p.text)
                body += p.content;
            else
                body += T("Attachment:") + " [" + p.fileName + "]";
        }
        if (topLines > 0) body = StrAfter(raw, "\r\n\r\n");
    } else {
        // With two or more parts, only the first two count: the first part's text or a label with
        // its content type, then the second part's text if it is text.
        const PreviewPart& first = m.parts[0];
        if (first.text)
            body = first.content;
        else
            body = "\r\n" + T("Attachment:") + " " + first.contentType;
        if (m.parts[1].text) body += m.parts[1].content;
    }
    return body;
}

bool IsHtmlBody(const std::string& body) {
    // Both checks ignore letter case; each case conversion copies the whole body.
    return LowerCase(body).find("<html>") != std::string::npos ||
           UpperCase(body).find("<!DOCTYPE") != std::string::npos;
}

std::string ReplySubject(const std::string& subject) {
    // Subjects beginning "Re:" or "RE[" in any case are kept; "Fwd: x" becomes "Re: Fwd: x".
    std::string head = UpperCase(subject.substr(0, 3));
    if (head == "RE:" || head == "RE[") return subject;
    return "Re: " + subject;
}

std::string QuoteReply(const std::string& text) {
    // Each CR LF becomes CR LF plus "> "; a lone CR or LF stays, e.g. "a\r\nb" gives "\r\n> a\r\n>
    // b".
    std::string out = "\r\n> ";
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n> ";
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string SaveFileName(const std::string& subject) {
    // Only the text after the last colon is kept, so "Re: Fwd: report.pdf" gives "report pdf"
    // after the dot is replaced and the ends trimmed.
    size_t colon = subject.rfind(':');
    std::string name = colon == std::string::npos ? subject : subject.substr(colon + 1);
    for (char& c : name)
        if (c == '"' || c == '*' || c == '.' || c == '/' || c == '<' || c == '>' || c == '\\') c = ' ';
    return Trim(name);
}

std::string SavedTextForm(const std::string& from, const std::string& to, const std::string& subject,
                          const std::string& text) {
    return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\n" + std::string(70, '-') +
           "\r\n" + text;
}

// The first page's lines start below four header rows and the bar, later pages at 100, and a page
// ends 100 above its bottom. E.g. a row height of 20 gives t 80, the bar from 195 to 200 and the
// first line at 225; on a page 1000 high with line height 20, lines at 225 to 865 fit, 33 of them,
// and the next starts page two. A page always takes at least one line, so an oversized line never
// leaves empty pages, and 0 lines still give one empty page.
PrintPlan PlanPrint(int lineCount, int headerRowHeight, int textLineHeight, int pageHeight) {
    PrintPlan plan;
    plan.headerRowHeight = headerRowHeight;
    const int t = 4 * headerRowHeight;
    plan.barTop = 115 + t;
    plan.barBottom = 120 + t;
    const int bottom = pageHeight - 100;
    const int step = std::max(1, textLineHeight);
    plan.pages.emplace_back();
    int y = 145 + t;
    for (int i = 0; i < lineCount; ++i) {
        if (y + step > bottom && !plan.pages.back().empty()) {
            plan.pages.emplace_back();
            y = 100;
        }
        plan.pages.back().push_back({y, i});
        y += step;
    }
    return plan;
}

}  // namespace telvo::notifier
