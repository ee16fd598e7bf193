#include "platform/ui/localeformat.h"

#include <QRegularExpression>

namespace telvo::ui {

namespace {

// Seconds and the separator before them go; nothing else of the pattern.
QString WithoutSeconds(QString pattern) {
    static const QRegularExpression seconds(QStringLiteral("[:.]?s{1,2}"));
    return pattern.remove(seconds).trimmed();
}

// A Qt date or time pattern in the suite's format strings: minutes are "n",
// AM/PM "ampm" (the locale's words) or "am/pm", everything else not a field
// quoted, so no separator is read as the suite's "/" or ":".
std::string SuitePattern(const QString& pattern) {
    std::string out;
    std::string literal;
    auto flush = [&] {
        if (literal.empty()) return;
        out += '"' + literal + '"';
        literal.clear();
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        qsizetype n = 1;
        while (i + n < pattern.size() && pattern[i + n] == c) ++n;
        if (c == '\'') {
            // Quoted text; '' is a quote.
            qsizetype j = i + 1;
            for (; j < pattern.size(); ++j) {
                if (pattern[j] != '\'') {
                    literal += QString(pattern[j]).toStdString();
                } else if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
                    literal += '\'';
                    ++j;
                } else {
                    break;
                }
            }
            i = j + 1;
            continue;
        }
        std::string field;
        switch (c.unicode()) {
        case 'd': field = std::string(static_cast<size_t>(std::min<qsizetype>(n, 4)), 'd'); break;
        case 'M': field = std::string(static_cast<size_t>(std::min<qsizetype>(n, 4)), 'm'); break;
        case 'y': field = n >= 3 ? "yyyy" : "yy"; break;
        case 'h':
        case 'H': field = n >= 2 ? "hh" : "h"; break;
        case 'm': field = n >= 2 ? "nn" : "n"; break;
        case 's': field = n >= 2 ? "ss" : "s"; break;
        case 'z': field = n >= 3 ? "zzz" : "z"; break;
        case 'A': field = "ampm"; n = (i + 1 < pattern.size() && pattern[i + 1].toUpper() == 'P') ? 2 : 1; break;
        case 'a': field = "am/pm"; n = (i + 1 < pattern.size() && pattern[i + 1].toUpper() == 'P') ? 2 : 1; break;
        case 't': break;  // the time zone: the suite shows local times
        default: literal += QString(pattern.mid(i, n)).toStdString(); break;
        }
        if (!field.empty()) {
            flush();
            out += field;
        }
        i += n;
    }
    flush();
    return out;
}

}  // namespace

QString LocaleDateFormat(const QLocale& locale) { return locale.dateFormat(QLocale::ShortFormat); }

QString LocaleTimeFormat(const QLocale& locale) { return WithoutSeconds(locale.timeFormat(QLocale::ShortFormat)); }

QString LocaleDateTimeFormat(const QLocale& locale) { return LocaleDateFormat(locale) + ' ' + LocaleTimeFormat(locale); }

bool LocaleUses24Hour(const QLocale& locale) {
    return !LocaleTimeFormat(locale).contains(QLatin1Char('a'), Qt::CaseInsensitive);
}

FormatSettings LocaleFormatSettings(const QLocale& locale) {
    FormatSettings fs;
    fs.shortDateFormat = SuitePattern(LocaleDateFormat(locale));
    fs.longDateFormat = SuitePattern(locale.dateFormat(QLocale::LongFormat));
    fs.shortTimeFormat = SuitePattern(LocaleTimeFormat(locale));
    fs.longTimeFormat = SuitePattern(locale.timeFormat(QLocale::LongFormat).remove(QStringLiteral(" t")).trimmed());
    fs.timeAMString = locale.amText().toStdString();
    fs.timePMString = locale.pmText().toStdString();
    for (int m = 1; m <= 12; ++m) {
        fs.shortMonthNames[m - 1] = locale.monthName(m, QLocale::ShortFormat).toStdString();
        fs.longMonthNames[m - 1] = locale.monthName(m, QLocale::LongFormat).toStdString();
    }
    for (int d = 1; d <= 7; ++d) {  // Qt counts from Monday, the suite from Sunday
        fs.shortDayNames[d % 7] = locale.dayName(d, QLocale::ShortFormat).toStdString();
        fs.longDayNames[d % 7] = locale.dayName(d, QLocale::LongFormat).toStdString();
    }
    const std::string decimal = locale.decimalPoint().toStdString();
    if (decimal.size() == 1) fs.decimalSeparator = decimal[0];
    return fs;
}

}  // namespace telvo::ui
