// What the main window shows, decided without a window: tray pictures and
// hints, balloons, status images, the status bar, layouts and the texts of
// the preview's commands.

#include <gtest/gtest.h>

#include <QImage>

#include "common/text.h"
#include "notifier/mailview.h"
#include "notifier/preview.h"
#include "notifier/traymodel.h"
#include "notifier/utils.h"
#include "platform/ui/tests/ui_test_app.h"

namespace telvo::notifier {
namespace ui_face_test {

// Drawing with kRed gives the pixel QColor(255, 0, 0) in the tests below, so TColor keeps red in
// the low byte and blue in the high byte.
constexpr TColor kRed = 0x0000FF, kBlue = 0xFF0000;

// The fixture's accounts and options are the inputs Tray hands to UpdateTrayIcon; pop holds the
// images DrawPopImages draws, which the tests pick by popClosed, popError, popDisabled, popOpen
// and popBusy.
class Face : public ::testing::Test {
protected:
    void SetUp() override { telvo::ui::test::ensureApp(); }

    // Adds an enabled account with the given number of new messages, numbered from 1; zero gives
    // an account with an empty mail list. The account is returned so a test can set its error or
    // status.
    TAccountItemPtr Account(const std::string& name, const std::string& color, int messages) {
        auto a = std::make_shared<TAccountItem>();
        a->Name = name;
        a->Color = color;
        a->Enabled = true;
        a->Mail = std::make_shared<TMailItems>();
        for (int i = 1; i <= messages; ++i) {
            auto m = a->Mail->Add();
            m->MsgNum = i;
            m->New = true;
        }
        accounts.Items.push_back(a);
        return a;
    }
    TrayPicture Tray(bool autoCheck = true) {
        // "10:42" is the check time that follows "Checked: " in the hints, and "\r\n" joins the
        // hint's lines, as the expected hints show.
        TrayInputs in{accounts, options, autoCheck, "10:42", "\r\n", nullptr, pop, true};
        return UpdateTrayIcon(in);
    }

    TAccountList accounts;
    TOptionsRecord options;
    std::vector<QImage> pop = DrawPopImages();
};

// Up to 9 the count sits on an ellipse, so the bounds' corner stays as the
// new-mail image has it; from 10 on a rectangle fills the corner.
TEST_F(Face, CountIsOnAnEllipseUpToNineAndOnARectangleAbove) {
    // A transparent 16x16 image, so every opaque pixel in the result was painted by DrawTheIcon.
    const QImage blank = [] {
        QImage i(16, 16, QImage::Format_ARGB32);
        i.fill(Qt::transparent);
        return i;
    }();
    struct Case {
        int count;
        bool cornerFilled;
    };
    // 9 and 10 sit on either side of the switch from the ellipse to the rectangle.
    for (Case c : {Case{1, false}, Case{9, false}, Case{10, true}, Case{99, true}}) {
        SCOPED_TRACE(c.count);
        const QImage icon = DrawTheIcon(c.count, kRed, blank);
        // Pixel (3,1) is near the top-left corner; only the rectangle reaches it, so it is red
        // only for counts from 10 on.
        EXPECT_EQ(icon.pixelColor(3, 1) == QColor(255, 0, 0), c.cornerFilled);
        EXPECT_EQ(icon.pixelColor(7, 7).alpha(), 255);  // the disc's inside is painted
        EXPECT_EQ(icon.pixelColor(12, 1).alpha(), 0);   // right edge outside the bounds
    }
}

TEST_F(Face, TwoAccountsWithMailMixTheirColours) {
    Account("Work", "clRed", 6);
    Account("Home", "clBlue", 5);
    TrayPicture p = Tray();
    ASSERT_EQ(p.images.size(), 1u);
    EXPECT_EQ(p.totalNew, 11);
    // An even mix: each channel is 255 / 2 = 127 = 0x7F, even though the accounts hold 6 and 5
    // messages.
    EXPECT_EQ(p.images[0].pixelColor(3, 1), QColor(0x7F, 0, 0x7F));
    // 11 is 6 + 5; with more than one account the hint gives the number of accounts, not a name.
    EXPECT_EQ(p.hint, "11 messages in 2 accounts.\r\nChecked: 10:42");
    EXPECT_EQ(p.accountWithMail, 1);
}

TEST_F(Face, TrayHintsAndImages) {
    // no mail; one account; an error account's status replaces the hint
    TrayPicture none = Tray();
    EXPECT_EQ(none.hint, "No new mail\r\nChecked: 10:42");
    EXPECT_EQ(none.images[0], pop[popClosed]);

    Account("Work", "clRed", 1);
    EXPECT_EQ(Tray().hint, "1 message in Work\r\nChecked: 10:42");

    // The broken account has no mail, so the error alone decides the hint and the image.
    auto broken = Account("Home", "clBlue", 0);
    broken->Error = true;
    broken->Status = "Unable to connect";
    TrayPicture error = Tray();
    EXPECT_EQ(error.hint, "Unable to connect");
    EXPECT_EQ(error.images[0], pop[popError]);
    // With NoError set, an account's error no longer replaces the tray image.
    options.NoError = true;
    EXPECT_NE(Tray().images[0], pop[popError]);
}

TEST_F(Face, AutoCheckOffShowsTheDisabledImageOnly) {
    Account("Work", "clRed", 3);
    TrayPicture p = Tray(false);
    ASSERT_EQ(p.images.size(), 1u);
    EXPECT_EQ(p.images[0], pop[popDisabled]);
    EXPECT_EQ(p.hint, "TelvoPop AutoCheck disabled");
    // An interval of 0 means the single image does not cycle.
    EXPECT_EQ(p.intervalMs, 0);
}

TEST_F(Face, RotationAndAnimationLists) {
    Account("Work", "clRed", 2);
    Account("Empty", "clGreen", 0);
    Account("Home", "clBlue", 3);
    options.RotateIcon = true;
    TrayPicture rotate = Tray();
    ASSERT_EQ(rotate.images.size(), 2u);  // accounts without mail take no turn
    EXPECT_EQ(rotate.intervalMs, 1500);
    // Pixel (7,7) is inside the disc, so each rotating image is drawn in its own account's colour,
    // in account order.
    EXPECT_EQ(rotate.images[0].pixelColor(7, 7), QColor(255, 0, 0));
    EXPECT_EQ(rotate.images[1].pixelColor(7, 7), QColor(0, 0, 255));

    // Removing "Home" leaves "Work" as the only account with mail, next to "Empty".
    accounts.Items.pop_back();
    TrayPicture single = Tray();  // one image does not cycle
    EXPECT_EQ(single.images.size(), 1u);
    EXPECT_EQ(single.intervalMs, 0);
    options.Animated = true;
    TrayPicture animated = Tray();  // the count and the new-mail image
    ASSERT_EQ(animated.images.size(), 2u);
    EXPECT_EQ(animated.images[1], pop[popOpen]);
    EXPECT_EQ(animated.intervalMs, 1500);
}

// ciNone draws nothing, ciLightning shows the busy image, and ciStar shows one drawn image. The
// animated star cycles three frames every 100 ms and leaves the hint unchanged.
TEST_F(Face, CheckingIconKinds) {
    TAccountItem acc;
    acc.Color = "clTeal";
    EXPECT_TRUE(CheckingIcon(ciNone, acc, pop).images.empty());
    EXPECT_EQ(CheckingIcon(ciLightning, acc, pop).images, std::vector<QImage>{pop[popBusy]});
    EXPECT_EQ(CheckingIcon(ciStar, acc, pop).images.size(), 1u);
    TrayPicture animated = CheckingIcon(ciAnimatedStar, acc, pop);
    EXPECT_EQ(animated.images.size(), 3u);
    EXPECT_EQ(animated.intervalMs, 100);
    EXPECT_FALSE(animated.changeHint);
}

// Texts longer than 255 characters are cut to 250 and get " ..."; a text of exactly 255 stays
// whole, while 256 is already cut.
TEST(Balloon, LongTextsAreCutToTwoHundredFifty) {
    EXPECT_EQ(BalloonText(std::string(300, 'x')), std::string(250, 'x') + " ...");
    EXPECT_EQ(BalloonText(std::string(256, 'x')), std::string(250, 'x') + " ...");
    EXPECT_EQ(BalloonText(std::string(255, 'x')), std::string(255, 'x'));
    // characters, not bytes: 300 two-byte letters are cut after 250 letters
    std::string umlauts;
    // Each letter is two bytes, so 300 letters are 600 bytes and the cut after 250 letters falls
    // at byte 500; 255 letters (510 bytes) stay whole.
    for (int i = 0; i < 300; ++i) umlauts += "\xC3\xBC";
    EXPECT_EQ(BalloonText(umlauts), umlauts.substr(0, 500) + " ...");
    EXPECT_EQ(BalloonText(umlauts.substr(0, 2 * 255)), umlauts.substr(0, 510));

    // A title equal to the program's name stays as it is; any other title gets that name and " - "
    // in front.
    EXPECT_EQ(BalloonTitle("TelvoPop"), "TelvoPop");
    EXPECT_EQ(BalloonTitle("Mail Info"), "TelvoPop - Mail Info");
}

// Each case sets flags that would earn earlier images, so the expected image is the one that
// outranks them. For example, Ignored with New gives mIgnored, but Ignored with Protect gives
// mProtect.
TEST(StatusIcon, LaterStatesOverrideEarlierOnes) {
    struct Case {
        const char* name;
        std::function<void(TMailItem&)> set;
        int image;
    };
    const Case cases[] = {
        {"normal", [](TMailItem&) {}, mNormal},
        {"high", [](TMailItem& m) { m.Priority = mpHighest; }, mHigh},
        {"low", [](TMailItem& m) { m.Priority = mpLow; }, mLow},
        {"attachment", [](TMailItem& m) { m.HasAttachment = true; }, mAttachment},
        {"new", [](TMailItem& m) { m.New = true; }, mNew},
        {"new attachment", [](TMailItem& m) { m.New = m.HasAttachment = true; }, mNewAttach},
        {"protected", [](TMailItem& m) { m.Protect = true; }, mProtect},
        {"protected new", [](TMailItem& m) { m.Protect = m.New = true; }, mProtectNew},
        {"protected attachment", [](TMailItem& m) { m.Protect = m.HasAttachment = true; }, mProtectAttach},
        {"protected new attachment", [](TMailItem& m) { m.Protect = m.New = m.HasAttachment = true; },
         mProtectNewAttach},
        {"ignored", [](TMailItem& m) { m.Ignored = m.New = true; }, mIgnored},
        {"ignored but protected", [](TMailItem& m) { m.Ignored = m.Protect = true; }, mProtect},
        {"important", [](TMailItem& m) { m.Important = m.Protect = true; }, mImportant},
        {"spam", [](TMailItem& m) { m.Spam = m.Important = true; }, mSpam},
        {"to delete", [](TMailItem& m) { m.ToDelete = m.Spam = true; }, mToDelete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMailItem m;
        c.set(m);
        EXPECT_EQ(GetStatusIcon(m), c.image);
    }
    // The spam image constant must point at the same image index that GetStatusIcon returns for
    // spam.
    EXPECT_EQ(int(kSpamImage), int(mSpam));
}

// Work has size 7 and Home has size 5; in each account the first message is spam and the third was
// viewed, and only Home's second message is marked to delete.
TEST(StatusBar, PanelsForOneAccountOrAll) {
    TAccountList accounts;
    for (int a = 0; a < 2; ++a) {
        auto acc = std::make_shared<TAccountItem>();
        acc->Name = a ? "Home" : "Work";
        acc->Status = a ? "Checked: 9:00" : "Checked: 10:00";
        acc->Size = a ? 5 : 7;
        acc->Mail = std::make_shared<TMailItems>();
        for (int i = 0; i < 3; ++i) {
            auto m = acc->Mail->Add();
            m->Spam = i == 0;
            m->ToDelete = i == 1 && a == 1;
            m->Viewed = i == 2;
        }
        accounts.Items.push_back(acc);
    }
    struct Case {
        int num;
        bool hideViewed, single;
        const char* panels[5];
    };
    // Without single, the sums cover both accounts (Size 7 + 5 = 12) and only the first panel
    // follows num. With single, only account num counts, and hiding viewed messages drops Work's
    // third message: Total 2, Delete 0.
    const Case cases[] = {
        {0, false, false, {"Ready", "Total: 4", "Spam: 2", "Delete: 1", "Size: 12 KB"}},
        {1, false, false, {" Checked: 10:00", "Total: 4", "Spam: 2", "Delete: 1", "Size: 12 KB"}},
        {2, false, true, {" Checked: 9:00", "Total: 3", "Spam: 1", "Delete: 1", "Size: 5 KB"}},
        {1, true, true, {" Checked: 10:00", "Total: 2", "Spam: 1", "Delete: 0", "Size: 7 KB"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.num);
        StatusBarTexts t = ShowStatusBarTexts(accounts, c.num, c.hideViewed, c.single, 4, "KB", nullptr);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(t.panels[i], c.panels[i]) << i;
    }
}

TEST(Layouts, TableOfTheFivePageLayouts) {
    struct Case {
        const char* name;
        bool preview, previewBelow, junk, junkBelow;
    };
    const Case cases[] = {
        {"Horizontal", true, false, true, false},
        {"Vertical", true, true, true, false},
        {"Left", true, false, true, true},
        {"No Preview", false, false, true, false},
        {"EMail Window Only", false, false, false, false},
    };
    ASSERT_EQ(PageLayouts().size(), 5u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageLayout& l = LayoutFor(c.name);
        EXPECT_EQ(l.name, c.name);
        EXPECT_EQ(l.preview, c.preview);
        EXPECT_EQ(l.previewBelow, c.previewBelow);
        EXPECT_EQ(l.junk, c.junk);
        EXPECT_EQ(l.junkBelow, c.junkBelow);
    }
    // Names are matched without regard to case, and an unknown name falls back to "Horizontal".
    EXPECT_EQ(LayoutFor("no preview").name, "No Preview");
    EXPECT_EQ(LayoutFor("Diagonal").name, "Horizontal");
}

// A line holding only "." gets a space after it, bare LF line ends become CRLF, and the text ends
// with CRLF and the ".\r\n" end line.
TEST(PreviewTexts, RawTextEscapesADotLine) {
    EXPECT_EQ(PreviewRawText("Subject: x\r\n\r\nfirst\r\n.\r\nlast"),
              "Subject: x\r\n\r\nfirst\r\n. \r\nlast\r\n.\r\n");
    EXPECT_EQ(PreviewRawText("a\nb"), "a\r\nb\r\n.\r\n");
}

// "Re:" in any case and "re[2]:" are kept as they are; "Rex" has no colon after "Re", so it gets
// the prefix, and an empty subject becomes "Re: ".
TEST(PreviewTexts, ReplySubjectsAndSaveNames) {
    const std::pair<const char*, const char*> replies[] = {
        {"Hello", "Re: Hello"},   {"Re: Hello", "Re: Hello"}, {"RE: Hello", "RE: Hello"},
        {"re[2]: x", "re[2]: x"}, {"Rex", "Re: Rex"},         {"", "Re: "},
    };
    for (auto [in, out] : replies) EXPECT_EQ(ReplySubject(in), out) << in;
    const std::pair<const char*, const char*> names[] = {
        {"Fwd: a/b.c", "a b c"},
        {"Re: Fwd: \"quoted\" <x>*", "quoted   x"},
        {"plain", "plain"},
        {"back\\slash", "back slash"},
        {"../../etc/passwd", "etc passwd"},
    };
    for (auto [in, out] : names) EXPECT_EQ(SaveFileName(in), out) << in;
    // The quote starts with a line break, then each line of the original is prefixed with "> ".
    EXPECT_EQ(QuoteReply("one\r\ntwo"), "\r\n> one\r\n> two");
}

TEST(PreviewTexts, HtmlIsKnownByItsTagInAnyCase) {
    EXPECT_TRUE(IsHtmlBody("<HTML><body>x</body></HTML>"));
    EXPECT_TRUE(IsHtmlBody("<!doctype html><p>x"));
    // Bold tags alone do not make a body HTML; it takes an html or doctype tag.
    EXPECT_FALSE(IsHtmlBody("use <b>bold</b> here"));
}

// Three parts: quoted-printable ISO-8859-1 text, base64 UTF-8 HTML, and a base64 binary
// attachment.
TEST(PreviewMessageReading, DecodesTransferEncodingsAndCharsets) {
    const std::string raw =
        "From: Anna <anna@example.org>\r\nTo: me@example.org\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n"
        "Date: Mon, 2 Mar 2026 10:00:00 +0100\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
        "--b1\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        "Sch=F6ne Gr=FC=DFe\r\n"
        "--b1\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "PGh0bWw+PGI+aGk8L2I+PC9odG1sPg==\r\n"
        "--b1\r\nContent-Type: application/octet-stream; name=\"x.bin\"\r\n"
        "Content-Disposition: attachment; filename=\"x.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "AAEC\r\n--b1--\r\n";
    PreviewMessage m = ReadPreviewMessage(PreviewRawText(raw), false);
    EXPECT_EQ(m.header.Subject, "Gr\xC3\xBC\xC3\x9F" "e");
    ASSERT_EQ(m.parts.size(), 3u);
    EXPECT_TRUE(m.parts[0].text);
    // The ISO-8859-1 text comes out converted to UTF-8; each accented letter becomes two bytes.
    EXPECT_EQ(Trim(m.parts[0].content), "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(Trim(m.parts[1].content), "<html><b>hi</b></html>");
    EXPECT_FALSE(m.parts[2].text);
    EXPECT_EQ(m.parts[2].fileName, "x.bin");
    // The binary part keeps its decoded bytes, with no charset conversion.
    EXPECT_EQ(m.parts[2].content, std::string("\0\1\2", 3));
    // the text part and the HTML part make the body
    const std::string body = PreviewBody(m, 0, raw, nullptr);
    EXPECT_NE(body.find("Sch\xC3\xB6ne"), std::string::npos);
    EXPECT_NE(body.find("<html><b>hi</b></html>"), std::string::npos);

    // Read as header only, the message has no parts and no body.
    PreviewMessage header = ReadPreviewMessage(PreviewRawText(raw), true);
    EXPECT_TRUE(header.parts.empty());
    EXPECT_TRUE(header.body.empty());
}

// The end line that PreviewRawText appends is not part of the body, and a body without a final
// line break gains one.
TEST(PreviewMessageReading, TheEndMarkerIsNoLineOfTheBody) {
    const struct {
        std::string raw, body;
    } cases[] = {
        {"Subject: s\r\n\r\nhello\r\n", "hello\r\n"},
        {"Subject: s\r\n\r\nfirst\r\n.\r\nlast", "first\r\n. \r\nlast\r\n"},
        {"Subject: s\r\nContent-Type: text/plain\r\n\r\nbody", "body\r\n"},
    };
    for (const auto& c : cases) {
        const PreviewMessage m = ReadPreviewMessage(PreviewRawText(c.raw), false);
        EXPECT_EQ(PreviewBody(m, 0, c.raw, nullptr), c.body) << c.raw;
    }
}

TEST(PreviewMessageReading, TopLinesShowTheTextAfterTheHeader) {
    const std::string raw = "Subject: s\r\nFrom: a@b.c\r\n\r\nline 1\r\nline 2\r\n";
    PreviewMessage m = ReadPreviewMessage(PreviewRawText(raw), true);
    // With 20 passed and only two lines after the header, both lines come back.
    EXPECT_EQ(PreviewBody(m, 20, raw, nullptr), "line 1\r\nline 2\r\n");
}

// The plan must place each of the 100 lines exactly once, in order, with no line's y plus 30 below
// 1200 - 100.
TEST(PreviewPrint, LongTextsGoOnToFurtherPages) {
    PrintPlan plan = PlanPrint(100, 20, 30, 1200);
    ASSERT_GT(plan.pages.size(), 1u);
    int next = 0;
    for (const auto& page : plan.pages) {
        ASSERT_FALSE(page.empty());
        for (const PrintLine& l : page) {
            EXPECT_EQ(l.line, next++);  // every line once, in order
            EXPECT_LE(l.y + 30, 1200 - 100);
        }
    }
    EXPECT_EQ(next, 100);
    // The first page starts lower than the following ones: at 225 instead of 100.
    EXPECT_EQ(plan.pages[0].front().y, 145 + 80);
    EXPECT_EQ(plan.pages[1].front().y, 100);
    // Zero lines still give one page.
    EXPECT_EQ(PlanPrint(0, 20, 30, 1200).pages.size(), 1u);
}

}  // namespace ui_face_test
}  // namespace telvo::notifier
