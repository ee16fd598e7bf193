#include "common/charset.h"

#include <gtest/gtest.h>
#include <iconv.h>

using namespace telvo;

namespace {

// utf8 in codePage, as iconv writes it.
std::string Encode(const char* codePage, const std::string& utf8) {
    const iconv_t cd = iconv_open(codePage, "UTF-8");
    EXPECT_NE(cd, iconv_t(-1)) << codePage;
    if (cd == iconv_t(-1)) return {};
    std::string in = utf8, out(utf8.size() * 2 + 16, '\0');
    char* from = in.data();
    char* to = out.data();
    size_t left = in.size(), room = out.size();
    EXPECT_NE(iconv(cd, &from, &left, &to, &room), size_t(-1)) << codePage;
    iconv_close(cd);
    out.resize(out.size() - room);
    return out;
}

}  // namespace

// Non-Latin text names its code page, the Windows one where the detector
// names a standard it extends; Latin text and nothing name none.
TEST(Charset, DetectCodePage) {
    struct Case {
        const char* codePage;
        std::string text;
        const char* detected;
    } cases[] = {
        {"CP1253", "Άλλη σημείωση για τον πελάτη Γιώργο Παπαδόπουλο", "WINDOWS-1253"},
        {"CP1255", "הערה על הלקוח דוד כהן מתל אביב", "WINDOWS-1255"},
        {"CP1251", "Встреча с Александром Шевченко в четверг", "WINDOWS-1251"},
        {"CP932", "山田太郎さんの住所と電話番号のメモ", "CP932"},
        {"CP949", "서울특별시 강남구 김철수 사무실 전화번호", "CP949"},
        {"CP1252", "Café crème à la française, Grüße aus Köln", ""},
        {"CP1252", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string bytes = Encode(c.codePage, c.text);
        EXPECT_EQ(DetectCodePage(bytes), c.detected);
        std::string back;
        if (*c.detected) {
            ASSERT_TRUE(CodePageToUtf8(bytes, c.detected, back));
            EXPECT_EQ(back, c.text);
        }
    }
}

TEST(Charset, CodePageToUtf8RefusesWhatItCannotRead) {
    std::string out = "kept";
    EXPECT_FALSE(CodePageToUtf8("abc", "NO-SUCH-CODE-PAGE", out));
    EXPECT_FALSE(CodePageToUtf8("\xAA", "WINDOWS-1253", out));  // a hole of the code page
    EXPECT_FALSE(CodePageToUtf8("\x82", "SHIFT_JIS", out));     // a lead byte without its trail
    EXPECT_EQ(out, "kept");
}
