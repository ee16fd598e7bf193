/*
 * Reads mail headers and bodies through GMime into ParsedMessage fields. ParseMessage joins header
 * and body into one text, has GMime build a message from a memory stream, then reads sender,
 * recipients, subject, date, identifier, priority and an attachment hint from it. ProcessMessage
 * first splits fetched text with SplitHeaderBody; ParseMailDate reads a lone date header. The
 * entries that call GMime call InitGMime first.
 */
#include "notifier/message.h"

#include "common/text.h"
#include "notifier/utils.h"
#include "platform/gmime.h"

namespace telvo::notifier {

namespace {

using platform::GObjectRef;
using platform::InitGMime;

// Turns GMime's null strings into empty strings, so an absent header reads as "".
std::string Str(const char* s) { return s ? std::string(s) : std::string(); }

// Mailbox entries add their address, and their name when names is given, keeping both vectors the
// same length; groups are walked recursively, so their members appear in place of the group.
void CollectAddresses(InternetAddressList* list, std::vector<std::string>& addrs,
                      std::vector<std::string>* names) {
    if (!list) return;
    int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* ia = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
            addrs.push_back(Str(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia))));
            if (names) names->push_back(Str(internet_address_get_name(ia)));
        } else if (INTERNET_ADDRESS_IS_GROUP(ia)) {
            CollectAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)),
                             addrs, names);
        }
    }
}

std::string ListText(InternetAddressList* list) {
    if (!list || internet_address_list_length(list) == 0) return {};
    // The returned string is allocated and must be freed with g_free; FALSE asks for unencoded
    // text, for display.
    char* s = internet_address_list_to_string(list, nullptr, FALSE);
    std::string out = Str(s);
    g_free(s);
    return out;
}

TMessagePriority PriorityOf(GMimeObject* obj) {
    std::string x = Trim(Str(g_mime_object_get_header(obj, "X-Priority")));
    // X-Priority is read by its first digit: "1 (Highest)" gives priority value 0 and "5" gives 4.
    if (!x.empty() && x[0] >= '1' && x[0] <= '5') return TMessagePriority(x[0] - '1');
    // Without a usable X-Priority, X-MSMail-Priority is read, then Importance; only "high" and
    // "low" move away from normal.
    std::string ms = Trim(Str(g_mime_object_get_header(obj, "X-MSMail-Priority")));
    if (ms.empty()) ms = Trim(Str(g_mime_object_get_header(obj, "Importance")));
    if (SameText(ms, "high")) return mpHigh;
    if (SameText(ms, "low")) return mpLow;
    return mpNormal;
}

TDateTime FromGDateTime(GDateTime* dt) {
    if (!dt) return 0;
    gint64 unix = g_date_time_to_unix(dt);
    if (unix == 0) return 0;  // GMime's "unreadable" answer is the epoch
    return UtcToLocal(UnixToDateTime(unix));
}

}  // namespace

TDateTime ParseMailDate(const std::string& text) {
    InitGMime();
    // Blank text returns 0 without calling GMime.
    if (Trim(text).empty()) return 0;
    GDateTime* dt = g_mime_utils_header_decode_date(text.c_str());
    TDateTime r = FromGDateTime(dt);
    if (dt) g_date_time_unref(dt);
    return r;
}

void SplitHeaderBody(const std::string& text, bool withBody, std::string& header,
                     std::string& body) {
    body.clear();
    // A CRLF blank line is looked for first, and a bare "\n\n" only when there is none; skip is
    // that separator's length.
    auto p = text.find("\r\n\r\n");
    size_t skip = 4;
    if (p == std::string::npos) {
        p = text.find("\n\n");
        skip = 2;
    }
    if (withBody && p != std::string::npos) {
        // The header keeps its closing separator before RemoveBlankLines; without withBody or
        // without a separator the whole text is header and body stays empty.
        header = RemoveBlankLines(text.substr(0, p + skip));
        body = text.substr(p + skip);
    } else {
        header = RemoveBlankLines(text);
    }
}

ParsedMessage ParseMessage(const std::string& header, const std::string& body) {
    InitGMime();
    ParsedMessage m;
    m.Header = header;
    m.Body = body;
    std::string text = header;
    // A line end is ensured after the header, then an empty line added, so GMime sees where the
    // header ends even for an empty body.
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    text += "\r\n" + body;

    GObjectRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
    GObjectRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
    g_mime_parser_set_format(parser.p, GMIME_FORMAT_MESSAGE);
    // A null message means GMime could not read a header, reported as MessageParseError.
    GObjectRef<GMimeMessage> msg(g_mime_parser_construct_message(parser.p, nullptr));
    if (!msg.p) throw MessageParseError("Unable to parse the message header");
    GMimeObject* obj = GMIME_OBJECT(msg.p);

    InternetAddressList* from = g_mime_message_get_from(msg.p);
    std::vector<std::string> addrs, names;
    CollectAddresses(from, addrs, &names);
    // Sender address and name come from the first mailbox, groups expanded; FromText falls back to
    // the raw From header when GMime lists nothing.
    if (!addrs.empty()) {
        m.FromAddress = addrs[0];
        m.FromName = Trim(names[0]);
    }
    m.FromText = ListText(from);
    if (m.FromText.empty()) m.FromText = Trim(Str(g_mime_object_get_header(obj, "From")));

    std::vector<std::string> to;
    CollectAddresses(g_mime_message_get_to(msg.p), to, nullptr);
    m.MailTo = JoinStrings(to, ", ");
    m.ToRaw = Str(g_mime_object_get_header(obj, "To"));
    std::vector<std::string> cc;
    CollectAddresses(g_mime_message_get_cc(msg.p), cc, nullptr);
    m.CC = JoinStrings(cc, ", ");
    std::vector<std::string> reply;
    CollectAddresses(g_mime_message_get_reply_to(msg.p), reply, nullptr);
    // Only the first Reply-To address is kept.
    if (!reply.empty()) m.ReplyTo = reply[0];

    m.Subject = Str(g_mime_message_get_subject(msg.p));
    m.RawDate = Trim(Str(g_mime_object_get_header(obj, "Date")));
    // An unreadable date gives 0 through FromGDateTime, while RawDate still keeps the header text.
    m.Date = FromGDateTime(g_mime_message_get_date(msg.p));
    m.MessageID = Trim(Str(g_mime_object_get_header(obj, "Message-ID")));
    m.Priority = PriorityOf(obj);
    std::string ct;
    if (GMimeObject* part = g_mime_message_get_mime_part(msg.p)) {
        if (GMimeContentType* type = g_mime_object_get_content_type(part)) {
            char* mt = g_mime_content_type_get_mime_type(type);
            ct = LowerCase(Str(mt));
            g_free(mt);
        }
    }
    // Only a top-level multipart/mixed or multipart/related type, lowercased first, counts as
    // having an attachment.
    m.HasAttachment = ct.find("multipart/mixed") != std::string::npos ||
                      ct.find("multipart/related") != std::string::npos;
    return m;
}

ParsedMessage ProcessMessage(const std::string& text, bool headerOnly,
                             const std::function<void(int)>& progress) {
    std::string header, body;
    SplitHeaderBody(text, true, header, body);
    // The body is dropped after splitting, so GMime parses the header alone and Body stays empty.
    if (headerOnly) body.clear();
    ParsedMessage m = ParseMessage(header, body);
    // Progress receives the text's size, capped at the largest int.
    if (progress) progress(int(text.size() > 0x7FFFFFFF ? 0x7FFFFFFF : text.size()));
    return m;
}

}  // namespace telvo::notifier
