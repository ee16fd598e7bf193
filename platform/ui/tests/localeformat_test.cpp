// The user's date and time formats: the locale's short forms to the minute,
// and the suite's format strings writing exactly what Qt writes.
#include "platform/ui/localeformat.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace telvo::ui {
namespace {

TEST(LocaleFormat, ShortFormsToTheMinuteWrittenAlikeByQtAndTheSuite) {
    const QDateTime when(QDate(2026, 12, 16), QTime(3, 26, 45));
    const TDateTime value = EncodeDate(2026, 12, 16) + (3 * 3600 + 26 * 60 + 45) / 86400.0;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::French, QLocale::France),
                                  QLocale(QLocale::English, QLocale::UnitedKingdom)}) {
        const std::string name = locale.name().toStdString();
        const QString time = LocaleTimeFormat(locale);
        EXPECT_FALSE(time.contains('s')) << name << ": " << time.toStdString();
        EXPECT_EQ(LocaleDateTimeFormat(locale), LocaleDateFormat(locale) + ' ' + time);
        const FormatSettings fs = LocaleFormatSettings(locale);
        EXPECT_EQ(FormatDateTime("ddddd", value, fs), locale.toString(when.date(), LocaleDateFormat(locale)).toStdString())
            << name;
        EXPECT_EQ(FormatDateTime("t", value, fs), locale.toString(when.time(), time).toStdString()) << name;
        EXPECT_EQ(FormatDateTime("dddddd", value, fs),
                  locale.toString(when.date(), locale.dateFormat(QLocale::LongFormat)).toStdString())
            << name;
        EXPECT_EQ(LocaleUses24Hour(locale), !time.contains("AP", Qt::CaseInsensitive)) << name;
    }
    EXPECT_FALSE(LocaleUses24Hour(QLocale(QLocale::English, QLocale::UnitedStates)));
    EXPECT_TRUE(LocaleUses24Hour(QLocale(QLocale::German, QLocale::Germany)));
}

}  // namespace
}  // namespace telvo::ui
