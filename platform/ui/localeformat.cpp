/*
 * Turns a QLocale's date and time patterns into the strings the rest of the program uses.
 * SuitePattern rewrites a Qt pattern into the suite's letters with the text between fields quoted.
 * SplitPattern, RemoveFields and JoinPattern cut fields such as the year or the minutes out of a
 * pattern and rebuild a Qt pattern from what remains. LocaleFormatSettings gathers the suite
 * patterns, AM/PM words, month and day names and the decimal point into one FormatSettings.
 */
#include "platform/ui/localeformat.h"

#include <QRegularExpression>
#include <functional>
#include <vector>

namespace telvo::ui {

namespace {

// Seconds and the separator before them go; nothing else of the pattern.
QString WithoutSeconds(QString pattern) {
    // For "h:mm:ss AP" this removes ":ss", which leaves "h:mm AP".
    static const QRegularExpression seconds(QStringLiteral("[:.]?s{1,2}"));
    return pattern.remove(seconds).trimmed();
}

// A Qt date or time pattern in the suite's format strings: minutes are "n",
// AM/PM "ampm" (the locale's words) or "am/pm", everything else not a field
// quoted, so no separator is read as the suite's "/" or ":".
std::string SuitePattern(const QString& pattern) {
    std::string out;
    std::string literal;
    // Adjacent plain characters collect in `literal` and are written out as one quoted run, just
    // before the next field or at the end.
    auto flush = [&] {
        if (literal.empty()) return;
        out += '"' + literal + '"';
        literal.clear();
    };
    // Worked example: "dd.MM.yyyy" becomes dd"."mm"."yyyy.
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
            // An unclosed quote leaves j at the pattern's end, which ends the outer loop.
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
        // The run length counted above is replaced here, so "AP" or "ap" is taken as a single
        // marker and a lone "A" as one letter.
        case 'A': field = "ampm"; n = (i + 1 < pattern.size() && pattern[i + 1].toUpper() == 'P') ? 2 : 1; break;
        case 'a': field = "am/pm"; n = (i + 1 < pattern.size() && pattern[i + 1].toUpper() == 'P') ? 2 : 1; break;
        // `field` stays empty, so the zone letters are skipped and nothing is added for them.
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

// A Qt date or time pattern as fields and the plain text between them.
struct PatternPart {
    bool field;
    QString text;  // a field's letters; plain text unquoted
};

std::vector<PatternPart> SplitPattern(const QString& pattern) {
    static const QString fieldLetters = QStringLiteral("dMyhHmszaAt");
    std::vector<PatternPart> parts;
    auto text = [&](const QString& t) {
        if (t.isEmpty()) return;
        // Consecutive plain characters and quoted runs merge into one text part, so fields and
        // text alternate.
        if (parts.empty() || parts.back().field) parts.push_back({false, QString()});
        parts.back().text += t;
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == '\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {  // '' is a quote
                text(QStringLiteral("'"));
                i += 2;
                continue;
            }
            qsizetype j = i + 1;
            QString quoted;
            for (; j < pattern.size(); ++j) {
                if (pattern[j] != '\'') {
                    quoted += pattern[j];
                } else if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
                    quoted += '\'';
                    ++j;
                } else {
                    break;
                }
            }
            text(quoted);
            i = j + 1;
            continue;
        }
        if (!fieldLetters.contains(c)) {
            text(QString(c));
            ++i;
            continue;
        }
        qsizetype n = 1;
        // Unlike the other letters, "a" or "A" takes at most two letters, and only with a
        // following "p" or "P".
        if (c.toLower() == 'a') {
            if (i + 1 < pattern.size() && pattern[i + 1].toLower() == 'p') n = 2;  // AP, ap
        } else {
            while (i + n < pattern.size() && pattern[i + n] == c) ++n;
        }
        parts.push_back({true, pattern.mid(i, n)});
        i += n;
    }
    return parts;
}

QString JoinPattern(const std::vector<PatternPart>& parts) {
    QString out;
    for (const PatternPart& p : parts) {
        if (p.field) out += p.text;
        else if (!p.text.isEmpty()) out += '\'' + QString(p.text).replace(QStringLiteral("'"), QStringLiteral("''")) + '\'';
    }
    return out;
}

// Blanks and commas part two fields; other marks ("." after a day, "年"
// after a year) belong to the field before them.
bool IsSeparator(QChar c) { return c.isSpace() || (c.isPunct() && c != '.'); }

qsizetype SuffixLength(const QString& text) {
    qsizetype n = 0;
    while (n < text.size() && !IsSeparator(text[n])) ++n;
    return n;
}

// Takes out the field at `index` with the marks that belong to it and the
// separator that parted it from the others.
void RemoveField(std::vector<PatternPart>& parts, size_t index) {
    // `before` and `after` record whether any other field is left on either side of the removed
    // one.
    bool before = false, after = false;
    for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i].field && i != index) (i < index ? before : after) = true;
    if (index + 1 < parts.size() && !parts[index + 1].field) {
        QString& next = parts[index + 1].text;
        next.remove(0, SuffixLength(next));
        if (!after || !before) next.clear();  // trailing words, or the separator after a first field
    }
    if (!after) parts.resize(index + 1);
    // A trailing separator on the previous text goes only when a field precedes it. Its own
    // leading marks stay. Example: removing yyyy from "d. MMMM yyyy" clears the " " before it,
    // which leaves "d'. 'MMMM".
    if (before && index > 0 && !parts[index - 1].field) {
        QString& previous = parts[index - 1].text;
        previous.truncate(SuffixLength(previous));
    }
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(index));
}

void RemoveFields(std::vector<PatternPart>& parts, const std::function<bool(const QString&)>& match) {
    // RemoveField can shorten the vector by more than one part, so i is checked against the
    // current size before use.
    for (size_t i = parts.size(); i-- > 0;)
        if (i < parts.size() && parts[i].field && match(parts[i].text)) RemoveField(parts, i);
}

}  // namespace

QString LocaleDateFormat(const QLocale& locale) { return locale.dateFormat(QLocale::ShortFormat); }

QString LocaleTimeFormat(const QLocale& locale) { return WithoutSeconds(locale.timeFormat(QLocale::ShortFormat)); }

QString LocaleDateTimeFormat(const QLocale& locale) { return LocaleDateFormat(locale) + ' ' + LocaleTimeFormat(locale); }

bool LocaleUses24Hour(const QLocale& locale) {
    // The short time pattern counts as 24-hour when it holds no "a" or "A", in either the AP or
    // the ap form.
    return !LocaleTimeFormat(locale).contains(QLatin1Char('a'), Qt::CaseInsensitive);
}

QString LocaleHourFormat(const QLocale& locale) {
    std::vector<PatternPart> parts = SplitPattern(LocaleTimeFormat(locale));
    // "h:mm AP" splits into h, ":", mm, " ", AP. Removing mm clears the ":", which gives "h' 'AP".
    RemoveFields(parts, [](const QString& f) { return f[0] == 'm'; });
    return JoinPattern(parts).trimmed();
}

QString LocaleMonthDayFormat(bool longForm, const QLocale& locale) {
    std::vector<PatternPart> parts = SplitPattern(locale.dateFormat(QLocale::LongFormat));
    // The year comes out of the long date pattern in both forms. For "d. MMMM yyyy" this gives
    // "d'. 'MMMM".
    RemoveFields(parts, [](const QString& f) { return f[0] == 'y'; });
    if (!longForm) {
        // Only the short form drops the weekday and trades the full month name for the
        // abbreviation.
        RemoveFields(parts, [](const QString& f) { return f[0] == 'd' && f.size() >= 3; });  // the weekday
        for (PatternPart& p : parts)
            if (p.field && p.text == QStringLiteral("MMMM")) p.text = QStringLiteral("MMM");
    }
    return JoinPattern(parts);
}

FormatSettings LocaleFormatSettings(const QLocale& locale) {
    FormatSettings fs;
    fs.shortDateFormat = SuitePattern(LocaleDateFormat(locale));
    fs.longDateFormat = SuitePattern(locale.dateFormat(QLocale::LongFormat));
    fs.shortTimeFormat = SuitePattern(LocaleTimeFormat(locale));
    // The " t" time-zone field is stripped before conversion, since SuitePattern drops a "t" but
    // would keep the blank before it.
    fs.longTimeFormat = SuitePattern(locale.timeFormat(QLocale::LongFormat).remove(QStringLiteral(" t")).trimmed());
    fs.timeAMString = locale.amText().toStdString();
    fs.timePMString = locale.pmText().toStdString();
    for (int m = 1; m <= 12; ++m) {
        // Index 0 holds January.
        fs.shortMonthNames[m - 1] = locale.monthName(m, QLocale::ShortFormat).toStdString();
        fs.longMonthNames[m - 1] = locale.monthName(m, QLocale::LongFormat).toStdString();
    }
    for (int d = 1; d <= 7; ++d) {  // Qt counts from Monday, the suite from Sunday
        // Sunday is d = 7 and lands at index 0, while Monday is d = 1 and lands at index 1.
        fs.shortDayNames[d % 7] = locale.dayName(d, QLocale::ShortFormat).toStdString();
        fs.longDayNames[d % 7] = locale.dayName(d, QLocale::LongFormat).toStdString();
    }
    const std::string decimal = locale.decimalPoint().toStdString();
    // A decimal point that takes more than one byte in UTF-8 leaves decimalSeparator as
    // FormatSettings set it.
    if (decimal.size() == 1) fs.decimalSeparator = decimal[0];
    return fs;
}

}  // namespace telvo::ui
