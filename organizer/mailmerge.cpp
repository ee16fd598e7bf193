/*
 * Fills merge fields in a merge file's text for each contact and sends one composed message per
 * contact through SendToComposer. MergeContacts reads the file with ReadMergeFile, checks every
 * address, asks before opening many messages, and then builds each body with MergeText. MergeText
 * normalises line ends and passes lines holding both marks to FillMergeFields, which uses
 * FieldValue to map each field name to a contact value.
 */
#include "mailmerge.h"

#include <stdexcept>

#include "common/text.h"
#include "mail.h"
#include "platform/folders.h"

namespace telvo {

namespace {

constexpr std::string_view kOpen = "\xC2\xAB";   // «
constexpr std::string_view kClose = "\xC2\xBB";  // »

// Names match without regard to case and contact values are trimmed; known reports whether the
// name was recognised, so an unknown field can be copied through unchanged.
std::string FieldValue(const std::string& name, const MergeContact& c, TDateTime today, bool& known) {
    known = true;
    if (SameText(name, "FirstName")) return Trim(c.firstName);
    if (SameText(name, "LastName")) return Trim(c.lastName);
    if (SameText(name, "Email")) return Trim(c.email);
    if (SameText(name, "Title")) return Trim(c.title);
    if (SameText(name, "Company")) return Trim(c.company);
    if (SameText(name, "Date")) return FormatDateTime("d mmmm yyyy", today);
    known = false;
    return {};
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

std::string FillMergeFields(const std::string& line, const MergeContact& contact, TDateTime today) {
    std::string out;
    size_t at = 0;
    while (at < line.size()) {
        const size_t open = line.find(kOpen, at);
        if (open == std::string::npos) break;
        const size_t nameStart = open + kOpen.size();
        const size_t close = line.find(kClose, nameStart);
        // A « with no » after it stops the scan, and the rest of the line is copied as it is.
        if (close == std::string::npos) break;
        // A second « before the », as in "««FirstName»", starts the field.
        const size_t inner = line.rfind(kOpen, close);
        // Example: in "««FirstName»", open is 0 and inner is 2, so start is 2; the first « is
        // copied as text and only "«FirstName»" is replaced.
        const size_t start = inner != std::string::npos && inner >= open ? inner : open;
        const std::string name = line.substr(start + kOpen.size(), close - start - kOpen.size());
        bool known = false;
        const std::string value = FieldValue(name, contact, today, known);
        // Text between fields is copied from the original line and scanning resumes after the »,
        // so a filled value is never searched for fields again.
        out.append(line, at, start - at);
        if (known)
            out += value;
        else
            out.append(line, start, close + kClose.size() - start);
        at = close + kClose.size();
    }
    out.append(line, at, std::string::npos);
    return out;
}

std::string MergeText(const std::string& fileText, const MergeContact* contact, TDateTime today) {
    if (fileText.empty()) return {};
    // Example: "a\r\nb\rc\n" becomes lines a, b and c, and the output "a\nb\nc\n".
    std::string text = StringReplaceAll(fileText, "\r\n", "\n");
    text = StringReplaceAll(text, "\r", "\n");
    std::vector<std::string> lines = SplitString(text, '\n');
    // The file's last line break ends a line; it does not start another.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string out;
    for (const std::string& line : lines) {
        const bool fill = contact && line.find(kOpen) != std::string::npos && line.find(kClose) != std::string::npos;
        out += fill ? FillMergeFields(line, *contact, today) : line;
        out += '\n';
    }
    return out;
}

std::string ReadMergeFile(const std::string& path) {
    std::string bytes = platform::ReadFile(path);
    // A leading byte order mark is removed before the UTF-8 test, so it never reaches the merged
    // text.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    return IsValidUtf8(bytes) ? bytes : Cp1252ToUtf8(bytes);
}

int MergeContacts(const std::vector<MergeContact>& contacts, const MergeSettings& s, const UserPrompts& prompts) {
    std::string fileText;
    if (!Trim(s.mergeFile).empty()) {
        if (!platform::FileExists(s.mergeFile)) {
            prompts.Tell(platform::MessageKind::Information, s.mergeFile + " does not exist.");
            return 0;
        }
        try {
            fileText = ReadMergeFile(s.mergeFile);
        } catch (const std::exception& e) {
            prompts.Tell(platform::MessageKind::Error, e.what());
            return 0;
        }
    }
    // Every address is checked before any message is sent, so one bad address stops the whole
    // merge.
    for (const MergeContact& c : contacts)
        if (HasLineBreak(c.email)) {
            const std::string who = Trim(c.displayName).empty() ? std::string("a contact") : Trim(c.displayName);
            prompts.Tell(platform::MessageKind::Warning,
                         "The e-mail address of " + who + " holds a line break. No messages were created.");
            return 0;
        }
    // Example: 11 contacts prompt a question first, while 10 open without asking.
    if (contacts.size() > kMergeAskAbove) {
        platform::MessageRequest ask;
        ask.kind = platform::MessageKind::Confirmation;
        ask.text = std::to_string(contacts.size()) +
                   " messages will open in your mail program, one for each contact. Open them?";
        if (prompts.Ask(ask) != platform::MessageAnswer::Yes) return 0;
    }
    // When wanted, the signature follows the body after four line breaks.
    const std::string signature = s.addSignature ? "\n\n\n\n" + s.signature : std::string();
    auto send = [&](const MergeContact* c) {
        platform::MailRequest mail;
        if (c && !Trim(c->email).empty()) mail.to.push_back(Trim(c->email));
        mail.body = MergeText(fileText, c, s.today) + signature;
        return SendToComposer(mail, prompts);
    };
    // With no contacts, one message without a recipient is composed, counted as 1 if it is handed
    // on.
    if (contacts.empty()) return send(nullptr) ? 1 : 0;
    int sent = 0;
    for (const MergeContact& c : contacts) {
        // Example: with 12 contacts confirmed and the fifth hand-off failing, 4 is returned.
        if (!send(&c)) break;  // the user was told; the rest would fail alike
        ++sent;
    }
    return sent;
}

}  // namespace telvo
