// Resending a sent message from its source text or an ".eml" file, through
// the recording launcher: recipients, subject, body, signature and the
// attachments saved in a private mail folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/formats/tests/toolrun.h"
#include "organizer/mail.h"
#include "organizer/resend.h"
#include "test_env.h"

namespace telvo {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Resolves a file in the mail folder under the test data directory.
std::string Data(const std::string& name) { return std::string(TELVO_TEST_DATA_DIR) + "/mail/" + name; }

class ResendTest : public testing::Profile {
protected:
    // Expects exactly one launcher call of kind "mail" and returns that call's request.
    const platform::MailRequest& OnlyMail() {
        EXPECT_EQ(launcher->calls.size(), 1u);
        EXPECT_EQ(launcher->calls.at(0).kind, "mail");
        return launcher->calls.at(0).mail;
    }
};

TEST_F(ResendTest, MultipartMessageFromAFile) {
    // The second argument marks the first as a file path, and the third asks for the signature.
    // The signature's CR LF becomes LF and it follows a blank line, so "--\r\nAnn" ends the body
    // as "\n\n--\nAnn".
    ASSERT_TRUE(ResendMessage(Data("sent-multipart.eml"), true, true, "--\r\nAnn", Prompts()));
    const platform::MailRequest& mail = OnlyMail();
    EXPECT_EQ(mail.to, (Strings{"bo@example.org", "cy@example.org"}));
    EXPECT_EQ(mail.cc, (Strings{"dee@example.org", "eve@example.org"}));
    EXPECT_EQ(mail.subject, "Gr\xC3\xBC\xC3\x9F" "e from the trip");
    // The body's line ends are turned into LF.
    EXPECT_EQ(mail.body, "Hello Bo,\nthe photos are attached. Gr\xC3\xBC\xC3\x9F" "e\n\n--\nAnn");
    // The attachments, decoded, in a private folder; the signature part of
    // the old message is not one of them.
    ASSERT_EQ(mail.attachments.size(), 2u);
    EXPECT_EQ(fs::path(mail.attachments[0]).filename(), "report.pdf");
    EXPECT_EQ(Read(mail.attachments[0]), Read(Data("report.bin")));
    EXPECT_EQ(fs::path(mail.attachments[1]).filename(), "evil.txt");
    EXPECT_EQ(Read(mail.attachments[1]), "not outside");
    const fs::path folder = fs::path(mail.attachments[0]).parent_path();
    EXPECT_EQ(fs::path(mail.attachments[1]).parent_path(), folder);
    // The attachment folder is a direct child of the temp folder, and only its owner may read,
    // write or enter it.
    EXPECT_EQ(folder.parent_path().string() + "/", platform::TempFolder());
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(messages.empty());

    // Kept for the mail program until the next start sweeps them.
    SweepMailFolders();
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(ResendTest, DroppedSourceTextAndPlainText) {
    // A mail program hands over the source with its own line ends.
    std::string source = Read(Data("sent-multipart.eml"));
    // With false for the file flag, the string itself is the message source. With the signature
    // flag false, "ignored" is not added, so the body has no trailing blank line.
    ASSERT_TRUE(ResendMessage(source, false, false, "ignored", Prompts()));
    EXPECT_EQ(OnlyMail().body, "Hello Bo,\nthe photos are attached. Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(OnlyMail().attachments.size(), 2u);

    // Text that is no message becomes the body as it is.
    launcher->calls.clear();
    // Text that does not parse as a message goes into the body with CR LF turned into LF, and
    // there are no recipients.
    ASSERT_TRUE(ResendMessage("Note: buy milk\r\nand bread", false, false, "", Prompts()));
    EXPECT_EQ(OnlyMail().body, "Note: buy milk\nand bread");
    EXPECT_TRUE(OnlyMail().to.empty());
    launcher->calls.clear();
    // The signature is added after a blank line even when the text is not a message.
    ASSERT_TRUE(ResendMessage("just some words", false, true, "sig", Prompts()));
    EXPECT_EQ(OnlyMail().body, "just some words\n\nsig");
}

// A message as Python's e-mail package writes it: folded encoded-word
// subject, display names with commas, quoted-printable body, RFC 2231
// attachment names.
TEST_F(ResendTest, MessageWrittenByPythonsEmailPackage) {
    // The script is written under the profile root and run with /usr/bin/python3, so this test
    // needs that interpreter.
    Write(root + "make.py", R"(
import sys
from email.message import EmailMessage
from email.policy import SMTP
m = EmailMessage()
m['From'] = 'Ann Lee <ann@example.org>'
m['To'] = 'B\u00f6 Berg <bo@example.org>, cy@example.org'
m['Cc'] = '"Lee, Dee" <dee@example.org>'
m['Subject'] = 'Gr\u00fc\u00dfe \u2013 the photos of the trip, with a subject long enough to be folded twice over'
m.set_content('Hello B\u00f6,\nthe photos are attached.\n', charset='utf-8', cte='quoted-printable')
m.add_attachment(bytes(range(256)) * 4, maintype='application', subtype='octet-stream',
                 filename='\u00dcbersicht 2009.bin')
m.add_attachment('plain note\n', filename='note.txt')
open(sys.argv[1], 'wb').write(m.as_bytes(policy=SMTP))
)");
    // RunToFile must return 0. Otherwise the script's output is printed with the failure.
    ASSERT_EQ(arc::test::RunToFile({"/usr/bin/python3", root + "make.py", root + "sent.eml"}, root + "py.out"), 0)
        << Read(root + "py.out");
    ASSERT_TRUE(ResendMessage(root + "sent.eml", true, false, "", Prompts()));
    const platform::MailRequest& mail = OnlyMail();
    // Display names are dropped, and the comma inside the quoted name does not split the Cc
    // address.
    EXPECT_EQ(mail.to, (Strings{"bo@example.org", "cy@example.org"}));
    EXPECT_EQ(mail.cc, Strings{"dee@example.org"});
    EXPECT_EQ(mail.subject, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 the photos of the trip, with a subject long enough to "
                            "be folded twice over");
    // rfind with position 0 checks that the body starts with this text.
    EXPECT_EQ(mail.body.rfind("Hello B\xC3\xB6,\nthe photos are attached.", 0), 0u) << mail.body;
    ASSERT_EQ(mail.attachments.size(), 2u);
    EXPECT_EQ(fs::path(mail.attachments[0]).filename(), "\xC3\x9C" "bersicht 2009.bin");
    std::string bytes;
    // Builds the 1024 bytes the script wrote, 0 to 255 four times, so every byte value must
    // survive decoding.
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    EXPECT_EQ(Read(mail.attachments[0]), bytes);
    EXPECT_EQ(fs::path(mail.attachments[1]).filename(), "note.txt");
    // Attachments keep their CR LF, unlike the body.
    EXPECT_EQ(Read(mail.attachments[1]), "plain note\r\n");  // as the message carries it
}

TEST_F(ResendTest, HtmlOnlyMessageGivesItsText) {
    // Calls the parser directly, with a fresh mail folder for any attachments.
    const auto mail = ReadSentMail(Read(Data("sent-html-only.eml")), NewMailFolder());
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->subject, "Only HTML");
    EXPECT_EQ(mail->body, "Caf\xC3\xA9 at 5 pm\nBring & share\n");
    EXPECT_TRUE(mail->attachments.empty());
}

TEST_F(ResendTest, HeaderLineBreaksNeverReachTheComposer) {
    // The encoded subject carries an encoded CR LF followed by a Bcc line.
    const std::string source =
        "To: bo@example.org\r\n"
        "Subject: =?utf-8?q?one=0D=0ABcc:_all@example.org?=\r\n\r\nbody\r\n";
    ASSERT_TRUE(ResendMessage(source, false, false, "", Prompts()));
    // The decoded CR LF becomes a single space and the underscore a space, so the Bcc text stays
    // inside the subject and the recipients stay as given.
    EXPECT_EQ(OnlyMail().subject, "one Bcc: all@example.org");
    EXPECT_EQ(OnlyMail().to, Strings{"bo@example.org"});
}

TEST_F(ResendTest, NothingToResend) {
    // Blank text and a missing file both fail without launching anything. Each adds one entry to
    // messages, which gives the count of 2 below.
    EXPECT_FALSE(ResendMessage("  \r\n", false, false, "", Prompts()));
    EXPECT_FALSE(ResendMessage(root + "missing.eml", true, false, "", Prompts()));
    EXPECT_TRUE(launcher->calls.empty());
    EXPECT_EQ(messages.size(), 2u);
}

TEST(SafeAttachmentNames, StayInsideTheirFolder) {
    struct Case {
        const char* name;
        const char* safe;
    };
    const Case cases[] = {{"report.pdf", "report.pdf"}, {"../../etc/passwd", "passwd"},
                          {"..\\..\\boot.ini", "boot.ini"}, {"..", "attachment"},
                          {".", "attachment"}, {"", "attachment"},
                          {"a\x01" "b\x7F.txt", "ab.txt"}, {"dir/", "attachment"}};
    for (const Case& c : cases) EXPECT_EQ(SafeAttachmentName(c.name), c.safe) << c.name;
    // A 500-character name is cut to at most 200.
    EXPECT_LE(SafeAttachmentName(std::string(500, 'x')).size(), 200u);
}

}  // namespace
}  // namespace telvo
