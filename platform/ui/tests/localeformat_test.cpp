// The user's date and time formats: the locale's short forms to the minute,
// and the suite's format strings writing exactly what Qt writes.
#include "platform/ui/localeformat.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace telvo::ui {
namespace {

TEST(LocaleFormat, ShortFormsToTheMinuteWrittenAlikeByQtAndTheSuite) {
    const QDateTime when(QDate(2026, 12, 16), QTime(3, 26, 45));
    // The same instant as a TDateTime: whole days from EncodeDate plus the fraction of a day,
    // 12405 s / 86400 ≈ 0.1436.
    const TDateTime value = EncodeDate(2026, 12, 16) + (3 * 3600 + 26 * 60 + 45) / 86400.0;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::French, QLocale::France),
                                  QLocale(QLocale::English, QLocale::UnitedKingdom)}) {
        const std::string name = locale.name().toStdString();
        const QString time = LocaleTimeFormat(locale);
        // Short time forms stop at the minute, so no locale's pattern may contain a seconds field
        // and the 45 seconds must never be written.
        EXPECT_FALSE(time.contains('s')) << name << ": " << time.toStdString();
        EXPECT_EQ(LocaleDateTimeFormat(locale), LocaleDateFormat(locale) + ' ' + time);
        const FormatSettings fs = LocaleFormatSettings(locale);
        // In the suite's format strings, ddddd is the short date, t the short time and dddddd the
        // long date; each must match Qt's rendering with the same locale pattern character for
        // character.
        EXPECT_EQ(FormatDateTime("ddddd", value, fs), locale.toString(when.date(), LocaleDateFormat(locale)).toStdString())
            << name;
        EXPECT_EQ(FormatDateTime("t", value, fs), locale.toString(when.time(), time).toStdString()) << name;
        EXPECT_EQ(FormatDateTime("dddddd", value, fs),
                  locale.toString(when.date(), locale.dateFormat(QLocale::LongFormat)).toStdString())
            << name;
        // 24-hour use is decided by whether an AP marker (either case) appears in the time
        // pattern; the two checks after the loop pin one locale each way.
        EXPECT_EQ(LocaleUses24Hour(locale), !time.contains("AP", Qt::CaseInsensitive)) << name;
    }
    EXPECT_FALSE(LocaleUses24Hour(QLocale(QLocale::English, QLocale::UnitedStates)));
    EXPECT_TRUE(LocaleUses24Hour(QLocale(QLocale::German, QLocale::Germany)));
}

// A day without its year and an hour without its minutes, each in the
// locale's own order, words and marks, whichever end of the pattern the
// year or the weekday takes.
TEST(LocaleFormat, DayWithoutYearAndHourWithoutMinutes) {
    // The expected text for each locale: the long day with its weekday, the short day, and the
    // hour, none with a year or minutes.
    struct Case {
        QLocale locale;
        const char *longDay, *shortDay, *hour;
    };
    const Case cases[] = {
        {QLocale::c(), "Thursday, 17 December", "17 Dec", "13"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "Thursday, December 17", "Dec 17", "1 PM"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "Thursday, 17 December", "17 Dec", "13"},
        {QLocale(QLocale::German, QLocale::Germany), "Donnerstag, 17. Dezember", "17. Dez.", "13"},
        {QLocale(QLocale::Spanish, QLocale::Spain), "jueves, 17 de diciembre", "17 de dic", "13"},
        {QLocale(QLocale::Russian, QLocale::Russia), "четверг, 17 декабря", "17 дек.", "13"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "12月17日木曜日", "12月17日", "13"},
        {QLocale(QLocale::Korean, QLocale::SouthKorea), "12월 17일 목요일", "12월 17일", "오후 1"},
        {QLocale(QLocale::Hungarian, QLocale::Hungary), "december 17., csütörtök", "dec. 17.", "13"},
        {QLocale(QLocale::Turkish, QLocale::Turkey), "17 Aralık Perşembe", "17 Ara", "13"},
    };
    // 17 December 2026 is the Thursday that the weekday words in the table name.
    const QDate day(2026, 12, 17);
    for (const Case& c : cases) {
        const std::string name = c.locale.name().toStdString();
        // true asks for the long form with the weekday and false for the short form; the year must
        // be gone from both, whichever end of the pattern it stood at.
        EXPECT_EQ(c.locale.toString(day, LocaleMonthDayFormat(true, c.locale)).toStdString(), c.longDay) << name;
        EXPECT_EQ(c.locale.toString(day, LocaleMonthDayFormat(false, c.locale)).toStdString(), c.shortDay) << name;
        // 13:00 exercises the 12-hour case: the US and Korean locales give 1 with their day-half
        // word, and the rest give 13.
        EXPECT_EQ(c.locale.toString(QTime(13, 0), LocaleHourFormat(c.locale)).toStdString(), c.hour) << name;
    }
}

}  // namespace
}  // namespace telvo::ui
