/*
 * Turns the source of a sent message into a new mail for the composer. ReadSentMail first decides
 * whether the text has headers at all, then parses it with GMime, collects the To and Cc addresses
 * and walks the MIME tree with Walk. Walk keeps the first plain text part as the body and the
 * first unnamed HTML part as a fallback, and writes every other part into the attachment folder.
 * HtmlText reduces that HTML to text when there is no plain part. ResendMessage runs the whole
 * chain (size check, new folder, reading, signature, composer) and turns any failure into a
 * prompt.
 */
#include "resend.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/text.h"
#include "mail.h"
#include "platform/folders.h"
#include "platform/gmime.h"

namespace telvo {

namespace {

using platform::GObjectRef;
using platform::InitGMime;

// GMime getters may return null; this maps null to an empty string so callers can simply test
// empty().
std::string Str(const char* s) { return s ? std::string(s) : std::string(); }

// A first line of the form "Name: value" (or an mbox "From " line).
bool LooksLikeHeaders(const std::string& text) {
    // Only the first line is checked. Everything before its first colon must be printable ASCII
    // with no blank. "Subject: hi" passes, "Dear Ann: hi" fails on the blank, and ":x" fails
    // because the colon is at 0.
    const size_t end = text.find_first_of("\r\n");
    const std::string first = text.substr(0, end);
    if (first.rfind("From ", 0) == 0) return true;
    const size_t colon = first.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(first[i]);
        if (c <= 0x20 || c >= 0x7F) return false;
    }
    return true;
}

// Appends each mailbox address in list order and descends into groups for their members. Mailboxes
// with an empty address are skipped, and a null list adds nothing.
void CollectAddresses(InternetAddressList* list, std::vector<std::string>& out) {
    if (!list) return;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* ia = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
            const std::string addr = Str(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia)));
            if (!addr.empty()) out.push_back(addr);
        } else if (INTERNET_ADDRESS_IS_GROUP(ia)) {
            CollectAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), out);
        }
    }
}

// CRLF is replaced before a lone CR. Done the other way round, "\r\n" would become "\n\n".
// Example: "a\r\nb\rc" gives "a\nb\nc".
std::string Lf(std::string text) {
    text = StringReplaceAll(text, "\r\n", "\n");
    return StringReplaceAll(text, "\r", "\n");
}

// Plain text of an HTML body, for messages that carry no text part.
std::string HtmlText(const std::string& html) {
    // Tags are dropped, and script and style contents are skipped up to their closing tag. Closing
    // block tags and br add a line break, six named entities are decoded, and raw line breaks
    // become a single space. A '<' with no later '>' ends the scan, so the rest is lost.
    std::string out;
    size_t i = 0;
    // Searches the rest of the HTML case-insensitively for the closing tag. When it is missing, i
    // jumps to the end, so everything after the opening tag is dropped.
    auto skipTo = [&](const char* closing) {
        const std::string lower = LowerCase(html.substr(i));
        const size_t at = lower.find(closing);
        i = at == std::string::npos ? html.size() : i + at + std::strlen(closing);
    };
    while (i < html.size()) {
        const char c = html[i];
        if (c == '<') {
            const size_t end = html.find('>', i);
            if (end == std::string::npos) break;
            // The tag text without its brackets, lower-cased. The prefix tests below therefore
            // match "<BR>", "<br/>" and "<br class=x>" alike.
            const std::string tag = LowerCase(html.substr(i + 1, end - i - 1));
            i = end + 1;
            auto starts = [&](const char* t) { return tag.rfind(t, 0) == 0; };
            if (starts("script")) skipTo("</script>");
            else if (starts("style")) skipTo("</style>");
            else if (starts("br") || starts("/p") || starts("/div") || starts("/tr") || starts("/li") ||
                     (tag.size() >= 3 && tag[0] == '/' && tag[1] == 'h' && tag[2] >= '1' && tag[2] <= '6'))
                out += '\n';
            continue;
        }
        // Only the listed entities are decoded. Any other '&' falls through and is copied as an
        // ordinary character.
        if (c == '&') {
            static const std::pair<const char*, const char*> entities[] = {
                {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
            bool done = false;
            for (const auto& [name, text] : entities)
                if (html.compare(i, std::strlen(name), name) == 0) {
                    out += text;
                    i += std::strlen(name);
                    done = true;
                    break;
                }
            if (done) continue;
        }
        // A line break in the source becomes a blank only when the output does not already end in
        // a blank or a newline. Example: "a\r\nb" gives "a b", and a break at the very start adds
        // nothing.
        if (c != '\r' && c != '\n') out += c;
        else if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
        ++i;
    }
    return out;
}

// O_EXCL makes the call fail rather than overwrite an existing file, and 0600 keeps the file to
// its owner. An interrupted write is retried, while a zero-byte write counts as failure. A file
// left incomplete, or one whose close fails, is removed.
bool WriteNewFile(const std::string& path, const std::string& data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(path.c_str());
    return ok;
}

// Copies the bytes collected by a memory stream into a string; a stream with no byte array gives
// an empty string.
std::string StreamBytes(GMimeStream* stream) {
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->data), bytes->len) : std::string();
}

// State shared across the recursive walk of one message. haveBody is kept apart from body so that
// an empty plain part still counts as the body. Once failed is set, no further part is visited.
struct Walk {
    std::string folder;
    std::string body, html;
    bool haveBody = false;
    std::vector<std::string> attachments;
    bool failed = false;

    // The path comes from UniqueFileIn for the folder and the part's name. It is added to
    // attachments only after the file was fully written.
    void Save(const std::string& name, const std::string& data) {
        const std::string path = UniqueFileIn(folder, name);
        if (!WriteNewFile(path, data)) {
            failed = true;
            return;
        }
        attachments.push_back(path);
    }

    void Object(GMimeObject* obj) {
        // Multiparts are walked depth-first in part order, so attachments keep the order in which
        // they appear in the message.
        if (!obj || failed) return;
        if (GMIME_IS_MULTIPART(obj)) {
            GMimeMultipart* mp = GMIME_MULTIPART(obj);
            const int n = g_mime_multipart_get_count(mp);
            for (int i = 0; i < n; ++i) Object(g_mime_multipart_get_part(mp, i));
            return;
        }
        // An attached message is not walked into. It is saved whole as an .eml named after its
        // trimmed subject, or "message.eml" when it has none.
        if (GMIME_IS_MESSAGE_PART(obj)) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(obj));
            if (!inner) return;
            GObjectRef<GMimeStream> mem(g_mime_stream_mem_new());
            g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, mem.p);
            std::string subject = Trim(Str(g_mime_message_get_subject(inner)));
            Save((subject.empty() ? std::string("message") : subject) + ".eml", StreamBytes(mem.p));
            return;
        }
        if (!GMIME_IS_PART(obj)) return;
        GMimePart* part = GMIME_PART(obj);
        GMimeContentType* type = g_mime_object_get_content_type(obj);
        const std::string media = LowerCase(Str(g_mime_content_type_get_media_type(type)));
        const std::string sub = LowerCase(Str(g_mime_content_type_get_media_subtype(type)));
        // A signature belongs to the old message; resent it would not verify.
        if (media == "application" && (sub == "pgp-signature" || sub == "pkcs7-signature" ||
                                       sub == "x-pkcs7-signature"))
            return;
        // Only an explicit "attachment" disposition keeps a text part out of the body; parts with
        // no disposition count as inline.
        const char* disposition = g_mime_object_get_disposition(obj);
        const bool attachment = disposition && SameText(disposition, "attachment");
        const std::string fileName = Str(g_mime_part_get_filename(part));
        // Only the first inline plain part becomes the body, and only the first inline HTML part
        // without a file name becomes the HTML. Any later text part falls through and is saved as
        // an attachment.
        if (!attachment && media == "text" && (sub == "plain" || sub == "html") && GMIME_IS_TEXT_PART(obj)) {
            // GMime returns a newly allocated string here, which is copied and then released with
            // g_free.
            char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(obj));
            const std::string t = Str(text);
            g_free(text);
            if (sub == "plain" && !haveBody) {
                body = t;
                haveBody = true;
                return;
            }
            if (sub == "html" && html.empty() && fileName.empty()) {
                html = t;
                return;
            }
        }
        GMimeDataWrapper* content = g_mime_part_get_content(part);
        if (!content) return;
        GObjectRef<GMimeStream> mem(g_mime_stream_mem_new());
        g_mime_data_wrapper_write_to_stream(content, mem.p);
        std::string name = fileName;
        // An unnamed part is named from its subtype: image/png becomes "attachment.png", and a
        // part with no subtype becomes "attachment.bin".
        if (name.empty()) name = "attachment." + (sub.empty() ? std::string("bin") : sub);
        Save(name, StreamBytes(mem.p));
    }
};

}  // namespace

// Three cases fall back to the whole source as the body: a first line that does not look like a
// header, a parse failure, and a parsed message with none of the usual mail headers. Source that
// is empty or only whitespace gives nullopt.
std::optional<platform::MailRequest> ReadSentMail(const std::string& source,
                                                  const std::string& attachmentFolder) {
    if (Trim(source).empty()) return std::nullopt;
    platform::MailRequest mail;
    if (!LooksLikeHeaders(source)) {
        mail.body = Lf(source);
        return mail;
    }
    InitGMime();
    std::string text = source;
    // An mbox separator line is no header.
    if (text.rfind("From ", 0) == 0) {
        const size_t eol = text.find('\n');
        text = eol == std::string::npos ? std::string() : text.substr(eol + 1);
    }
    GObjectRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
    GObjectRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
    g_mime_parser_set_format(parser.p, GMIME_FORMAT_MESSAGE);
    GObjectRef<GMimeMessage> message(g_mime_parser_construct_message(parser.p, nullptr));
    if (!message.p) {
        // The fallback body is the original source, including any mbox separator line.
        mail.body = Lf(source);
        return mail;
    }
    GMimeObject* top = GMIME_OBJECT(message.p);
    bool mailHeaders = false;
    // Text such as "Note: call Ann" parses as a message with a single "Note" header. Because none
    // of these names is present, it is kept as a plain body instead.
    for (const char* h : {"From", "To", "Cc", "Subject", "Date", "Message-ID", "MIME-Version", "Content-Type"})
        if (g_mime_object_get_header(top, h)) mailHeaders = true;
    if (!mailHeaders) {
        mail.body = Lf(source);
        return mail;
    }
    CollectAddresses(g_mime_message_get_addresses(message.p, GMIME_ADDRESS_TYPE_TO), mail.to);
    CollectAddresses(g_mime_message_get_addresses(message.p, GMIME_ADDRESS_TYPE_CC), mail.cc);
    mail.subject = Str(g_mime_message_get_subject(message.p));
    Walk walk;
    walk.folder = attachmentFolder;
    walk.Object(g_mime_message_get_mime_part(message.p));
    // One failed save rejects the whole mail. Files already written stay in the folder.
    if (walk.failed) return std::nullopt;
    // The plain body is preferred. Otherwise the HTML is turned into text, and a mail with neither
    // gets an empty body.
    mail.body = Lf(walk.haveBody ? walk.body : HtmlText(walk.html));
    mail.attachments = walk.attachments;
    return mail;
}

// Makes sure the body ends in a line break and then adds one empty line. "Hi" with "Sig" gives
// "Hi\n\nSig", and an empty body gives "\nSig".
void AppendSignature(std::string& body, const std::string& signature) {
    if (!body.empty() && body.back() != '\n') body += '\n';
    body += '\n';
    body += Lf(signature);
}

bool ResendMessage(const std::string& sourceOrPath, bool fromFile, bool addSignature,
                   const std::string& signature, const UserPrompts& prompts) {
    std::string source = sourceOrPath;
    try {
        if (fromFile) {
            struct stat st {};
            // The size limit is checked only when stat succeeds. Otherwise the read is still
            // tried, and any exception from it reaches the catch below.
            if (::stat(sourceOrPath.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) > kMaxDroppedMessage) {
                prompts.Tell(platform::MessageKind::Information, sourceOrPath + " is too large to be resent.");
                return false;
            }
            source = platform::ReadFile(sourceOrPath);
        }
        // The folder is made before reading because ReadSentMail writes attachments into it while
        // parsing.
        const std::string folder = NewMailFolder();
        auto mail = ReadSentMail(source, folder);
        if (!mail) {
            prompts.Tell(platform::MessageKind::Information,
                         "The dropped message could not be read, or its attachments could not be saved.");
            return false;
        }
        if (addSignature) AppendSignature(mail->body, signature);
        return SendToComposer(*mail, prompts);
    } catch (const std::exception& e) {
        prompts.Tell(platform::MessageKind::Error, e.what());
        return false;
    }
}

}  // namespace telvo
