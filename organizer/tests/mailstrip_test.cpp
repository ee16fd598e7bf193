// The mail strip's decisions without a window: what a resend drop carries,
// the text drag's refusals, and the "New email" address encoding.
#include <gtest/gtest.h>

#include "organizer/barrules.h"
#include "organizer/mailstrip.h"

namespace telvo {
namespace {

using Strings = std::vector<std::string>;

TEST(MailStrip, ResendDropChoice) {
    struct Case {
        Strings files;
        std::string message, text;
        ResendDrop kind;
        std::string value;
    };
    const Case cases[] = {
        {{"/m/Sent.EML"}, "", "file:///m/Sent.EML", ResendDrop::MessageFile, "/m/Sent.EML"},
        {{"/m/a.eml", "/m/b.eml"}, "", "", ResendDrop::Refused, ""},
        {{"/m/photo.jpg"}, "", "file:///m/photo.jpg", ResendDrop::Refused, ""},
        {{"/tmp/x.tmp"}, "To: a@b.c\r\n\r\nhi", "", ResendDrop::MessageText, "To: a@b.c\r\n\r\nhi"},
        {{}, "", "Subject: hi\n\nbody", ResendDrop::MessageText, "Subject: hi\n\nbody"},
        {{}, "", "  \n", ResendDrop::Nothing, ""},
    };
    for (const Case& c : cases) {
        const ResendChoice got = ChooseResendDrop(c.files, c.message, c.text);
        EXPECT_EQ(got.kind, c.kind) << c.text;
        EXPECT_EQ(got.value, c.value) << c.text;
    }
}

TEST(MailStrip, TextDragRefusals) {
    EXPECT_EQ(TextDragRefusal({}), "No file selected.");
    EXPECT_EQ(TextDragRefusal({"/n/a.txt", "/n/b.txt"}), "Please select only 1 text file");
    EXPECT_EQ(TextDragRefusal({"/n/a.rtf"}), "Please select a text file");
    EXPECT_EQ(TextDragRefusal({"/n/txt"}), "Please select a text file");
    EXPECT_EQ(TextDragRefusal({"/n/A.TXT"}), "");
    EXPECT_EQ(ShownDropText({"one", "two"}), "one\ntwo");
}

// Every byte of the signature that is not unreserved is encoded, so no
// character of it can end the body or start another field of the address.
TEST(MailStrip, NewEmailAddressEncoding) {
    struct Case {
        const char* signature;
        const char* body;
    };
    const Case cases[] = {
        {"Jo", "Jo"},
        {"a&cc=x@y.z", "a%26cc%3Dx%40y.z"},
        {"#1 ?x", "%231%20%3Fx"},
        {"100% +1", "100%25%20%2B1"},
        {"line\r\nnext\nlast", "line%0Anext%0Alast"},
        {"cr\ronly", "cr%0Donly"},
        {"Gr\xC3\xBC\xC3\x9F" "e", "Gr%C3%BC%C3%9Fe"},
        {"a/b:c;d,e", "a%2Fb%3Ac%3Bd%2Ce"},
        {"keep-_.~", "keep-_.~"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bar::NewEmailAddress(true, c.signature), std::string("mailto:?body=%0A%0A%0A%0A") + c.body)
            << c.signature;
    EXPECT_EQ(bar::NewEmailAddress(false, "ignored"), "mailto:?body=");
}

}  // namespace
}  // namespace telvo
