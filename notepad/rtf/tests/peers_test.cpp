// Our RTF against two other programs. Documents we write are converted by
// LibreOffice to text and to flat ODT, and read by pandoc: the same text and
// the same formatting come back. Documents they write (from a flat ODT and a
// Markdown fixture) are read by us with the same checks. Each peer runs once
// over every document of the suite.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>
#include <QXmlStreamReader>
#include <functional>
#include <memory>

#include "notepad/rtf/rtf.h"
#include "notepad/rtf/tests/peers.h"
#include "notepad/rtf/tests/rtf_test_util.h"

namespace telvo::rtf {
namespace {

const auto* const kGui = ::testing::AddGlobalTestEnvironment(new test::GuiEnvironment);

// --- one description for every side -------------------------------------------
//
// A paragraph is "shape: [text|format][text|format]..." with maximal runs, so
// that two descriptions are equal exactly when text and formatting are.

struct Format {
    // Every field is a string or a flag, so both sides can describe a run in the same terms; size
    // holds points as QString::number prints them, and fg and bg hold "#rrggbb" in lower case.
    QString font;
    QString size;  // points
    bool b = false, i = false, u = false, s = false;
    QString fg, bg, vpos, link, image;
    // A picture's key is its shown size alone, so no other field of a picture is compared. Other
    // keys always begin with font and size, and then list only the marks that are set. For
    // example, bold 10-point Arial in dark red gives "Arial 10 b fg#c00000".
    QString Key() const {
        if (!image.isEmpty()) return "img " + image;
        QStringList k{font, size};
        if (b) k << "b";
        if (i) k << "i";
        if (u) k << "u";
        if (s) k << "s";
        if (!fg.isEmpty()) k << "fg" + fg;
        if (!bg.isEmpty()) k << "bg" + bg;
        if (!vpos.isEmpty()) k << vpos;
        if (!link.isEmpty()) k << "link=" + link;
        return k.join(' ');
    }
};

// shape comes from Shape(); runs hold pairs of text and Format::Key().
struct Paragraph {
    QString shape;
    QList<std::pair<QString, QString>> runs;  // text, key
    // Empty text is dropped, and text whose key equals the last run's key joins that run.
    // Add("a","k") then Add("b","k") gives one run [ab|k], so equal paragraphs always have equal
    // runs.
    void Add(const QString& text, const QString& key) {
        if (text.isEmpty()) return;
        if (!runs.isEmpty() && runs.last().second == key) runs.last().first += text;
        else runs.append({text, key});
    }
};

// One line per paragraph, so a failed EXPECT_EQ shows which paragraph differs.
std::string Show(const QList<Paragraph>& paragraphs) {
    QString out;
    for (const Paragraph& p : paragraphs) {
        out += p.shape + ":";
        for (const auto& [text, key] : p.runs) out += " [" + text + "|" + key + "]";
        out += "\n";
    }
    return out.toStdString();
}

// A list paragraph returns before its margins are added, so margins are never compared for list
// items. For example, Shape("left", 48, 30, -24, "") gives "left li48 ri30 fi-24", and zero
// margins leave nothing.
QString Shape(const QString& align, int li, int ri, int fi, const QString& list) {
    QString s = align;
    if (!list.isEmpty()) return s + " " + list;
    if (li) s += QStringLiteral(" li%1").arg(li);
    if (ri) s += QStringLiteral(" ri%1").arg(ri);
    if (fi) s += QStringLiteral(" fi%1").arg(fi);
    return s;
}

// Disc, circle and square are bullets; every other style, such as decimal or the letter and roman
// styles, counts as a number.
QString ListKind(QTextListFormat::Style style) {
    switch (style) {
        case QTextListFormat::ListDisc:
        case QTextListFormat::ListCircle:
        case QTextListFormat::ListSquare: return "bullet";
        default: return "number";
    }
}

// Our side: what a QTextDocument holds, with the writer's rule that text
// without a font or size is in the document's.
QList<Paragraph> FromDocument(const QTextDocument& doc) {
    QList<Paragraph> out;
    // The first family is used when the font has a list of them, otherwise family().
    const QString defaultFont = doc.defaultFont().families().value(0, doc.defaultFont().family());
    // A default font set in pixels has no point size (pointSizeF() is not above 0), so 12 is used
    // as the size.
    const qreal defaultSize = doc.defaultFont().pointSizeF() > 0 ? doc.defaultFont().pointSizeF() : 12;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat bf = b.blockFormat();
        // Only the horizontal bits are kept. The checks test centre, then right, then justify, and
        // anything else is "left".
        const Qt::Alignment a = bf.alignment() & Qt::AlignHorizontal_Mask;
        Paragraph p;
        // Margins and indent are rounded to whole numbers so they compare with what Pixels() gives
        // on the ODT side.
        p.shape = Shape(a & Qt::AlignHCenter ? "centre" : a & Qt::AlignRight ? "right" : a & Qt::AlignJustify ? "justify" : "left",
                        qRound(bf.leftMargin()), qRound(bf.rightMargin()), qRound(bf.textIndent()),
                        b.textList() ? ListKind(b.textList()->format().style()) : QString());
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            Format k;
            // A picture is one fragment whose text is U+FFFC; it is keyed by its shown width and
            // height, rounded.
            if (f.isImageFormat()) {
                k.image = QStringLiteral("%1x%2").arg(qRound(f.toImageFormat().width())).arg(qRound(f.toImageFormat().height()));
                p.Add(it.fragment().text(), k.Key());
                continue;
            }
            // A format without font families or a point size takes the document's, as the writer
            // does.
            k.font = f.property(QTextFormat::FontFamilies).toStringList().value(0, defaultFont);
            k.size = QString::number(f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : defaultSize);
            // Bold needs an explicit weight of at least DemiBold (600), matching the ODT side's
            // test of weight >= 600.
            k.b = f.hasProperty(QTextFormat::FontWeight) && f.fontWeight() >= QFont::DemiBold;
            k.i = f.fontItalic();
            k.u = f.fontUnderline();
            k.s = f.fontStrikeOut();
            // Qt::NoBrush means no colour was set, which leaves the field empty, as an absent
            // fo:color does on the ODT side.
            if (f.foreground().style() != Qt::NoBrush) k.fg = f.foreground().color().name();
            if (f.background().style() != Qt::NoBrush) k.bg = f.background().color().name();
            if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) k.vpos = "sup";
            if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) k.vpos = "sub";
            if (f.isAnchor()) k.link = f.anchorHref();
            p.Add(it.fragment().text(), k.Key());
        }
        out << p;
    }
    return out;
}

// Converts an ODF length to pixels at 96 per inch; a number with no unit is taken as pixels. For
// example, "0.5in" gives 48, "1.27cm" gives 48 and "-18pt" gives -24. An empty or unparsable
// length gives 0, so Shape() leaves it out.
int Pixels(const QString& length) {
    static const QRegularExpression re(R"(^(-?[0-9.]+)(in|cm|mm|pt|px)?$)");
    const auto m = re.match(length.trimmed());
    if (!m.hasMatch()) return 0;
    const double v = m.captured(1).toDouble();
    const QString unit = m.captured(2);
    const double px = unit == "in" ? v * 96 : unit == "cm" ? v * 96 / 2.54 : unit == "mm" ? v * 96 / 25.4
                      : unit == "pt" ? v * 96 / 72 : v;
    return qRound(px);
}

// The other side: a flat ODT document. Styles are followed from the span
// through the paragraph's automatic style; named styles set nothing that the
// checks look at.
class FlatOdt {
public:
    // A single pass, in which font faces and styles must come before office:text, because Body()
    // looks them up as it meets each paragraph.
    explicit FlatOdt(const QByteArray& xml) {
        QXmlStreamReader r(xml);
        while (!r.atEnd()) {
            r.readNext();
            if (!r.isStartElement()) continue;
            const QString n = r.qualifiedName().toString();
            if (n == "style:font-face") {
                // Quotes are removed from the family, so "'Times New Roman'" maps to Times New
                // Roman.
                fonts_[Attr(r, "style:name")] = Attr(r, "svg:font-family").remove(u'\'');
            } else if (n == "style:style") {
                // style_ names the style being read, and the properties elements that follow it
                // are filed under it until the next style:style.
                style_ = Attr(r, "style:name");
                styles_[style_].list = Attr(r, "style:list-style-name");
            } else if (n == "style:text-properties" && !style_.isEmpty()) {
                // Every attribute is kept under its qualified name, so FormatOf() can look up
                // whichever it needs.
                for (const auto& a : r.attributes()) styles_[style_].text[a.qualifiedName().toString()] = a.value().toString();
            } else if (n == "style:paragraph-properties" && !style_.isEmpty()) {
                for (const auto& a : r.attributes()) styles_[style_].para[a.qualifiedName().toString()] = a.value().toString();
            } else if (n == "text:list-style") {
                // listStyle_ stays set so that the level styles after it are filed under it.
                listStyle_ = Attr(r, "style:name");
            } else if ((n == "text:list-level-style-bullet" || n == "text:list-level-style-number") &&
                       Attr(r, "text:level") == "1") {
                // Only level 1 decides whether a list style counts as bullet or number.
                lists_[listStyle_] = n.endsWith("bullet") ? "bullet" : "number";
            } else if (n == "office:text") {
                // Cleared so that properties met after the body are not added to the last style
                // that was read.
                style_.clear();
                Body(r);
            }
        }
    }
    const QList<Paragraph>& paragraphs() const { return paragraphs_; }

private:
    // text and para map qualified attribute names to values; list is the list style that a
    // paragraph style names.
    struct Style {
        QMap<QString, QString> text, para;
        QString list;
    };
    // Matches by qualified name, so the prefix must be the one the file uses; an absent attribute
    // gives an empty string.
    static QString Attr(const QXmlStreamReader& r, const char* name) {
        for (const auto& a : r.attributes())
            if (a.qualifiedName() == QLatin1String(name)) return a.value().toString();
        return {};
    }

    // The text properties of the chain's styles are merged in order, so a later (inner) span's
    // value replaces an outer one. An unknown style name adds nothing.
    Format FormatOf(const QStringList& styleChain, const QString& link) const {
        QMap<QString, QString> t;
        for (const QString& name : styleChain) {
            const Style style = styles_.value(name);
            for (auto it = style.text.begin(); it != style.text.end(); ++it) t[it.key()] = it.value();
        }
        Format f;
        // The font-name is mapped through the font faces, and the raw name is used when no face
        // matches.
        f.font = fonts_.value(t.value("style:font-name"), t.value("style:font-name"));
        f.size = QString::number(t.value("fo:font-size").remove("pt").toDouble());
        const QString weight = t.value("fo:font-weight");
        f.b = weight == "bold" || weight.toInt() >= 600;
        f.i = t.value("fo:font-style") == "italic" || t.value("fo:font-style") == "oblique";
        // An absent underline or line-through style counts as "none", so only a set, non-none
        // style marks the run.
        f.u = !t.value("style:text-underline-style", "none").startsWith("none");
        f.s = !t.value("style:text-line-through-style", "none").startsWith("none");
        f.fg = t.value("fo:color").toLower();
        f.bg = t.value("fo:background-color") == "transparent" ? QString() : t.value("fo:background-color").toLower();
        const QString pos = t.value("style:text-position");
        // "super 58%", or a leading positive percentage such as "33% 58%", counts as superscript;
        // "0% 100%" does not. The next line lets "sub …" or a negative percentage such as "-33%
        // 58%" set subscript.
        if (pos.startsWith("super") || (!pos.isEmpty() && pos[0].isDigit() && pos.split(' ')[0] != "0%")) f.vpos = "sup";
        if (pos.startsWith("sub") || pos.startsWith('-')) f.vpos = "sub";
        f.link = link;
        return f;
    }

    // Inside office:text.
    void Body(QXmlStreamReader& r) {
        // A nested text:list without a style name takes the style of the list that encloses it;
        // each end element pops one entry.
        QStringList lists;  // the list styles of the open text:list elements
        bool inRow = false, firstCell = true;
        Paragraph row;
        while (!r.atEnd()) {
            r.readNext();
            const QString n = r.qualifiedName().toString();
            if (r.isEndElement()) {
                if (n == "office:text") return;
                if (n == "text:list") lists.removeLast();
                // A table row becomes one paragraph, and it is stored when the row ends, as the
                // reader turns rows into tab-separated lines.
                if (n == "table:table-row") {
                    paragraphs_ << row;
                    inRow = false;
                }
                continue;
            }
            if (!r.isStartElement()) continue;
            if (n == "text:list") {
                const QString s = Attr(r, "text:style-name");
                lists << (s.isEmpty() && !lists.isEmpty() ? lists.last() : s);
            } else if (n == "table:table-row") {
                inRow = true;
                firstCell = true;
                row = Paragraph{};
            } else if (n == "text:p" || n == "text:h") {
                const QString styleName = Attr(r, "text:style-name");
                const Style style = styles_.value(styleName);
                // The innermost open list's style decides the kind. If that style is not a known
                // list style, the paragraph style's list is tried, but only inside a list, so
                // paragraphs outside any list never get a kind.
                QString list = lists.isEmpty() ? QString() : lists_.value(lists.last());
                if (list.isEmpty() && !style.list.isEmpty() && !lists.isEmpty()) list = lists_.value(style.list);
                const QString align = style.para.value("fo:text-align");
                Paragraph p;
                // Both "end" and "right" count as right; "start" or no alignment counts as left.
                p.shape = Shape(align == "center" ? "centre" : align == "end" || align == "right" ? "right"
                                : align == "justify" ? "justify" : "left",
                                Pixels(style.para.value("fo:margin-left")), Pixels(style.para.value("fo:margin-right")),
                                Pixels(style.para.value("fo:text-indent")), list);
                // In a row, the first cell's paragraph gives the row its shape, and every
                // paragraph after it in the row starts with a tab.
                if (inRow) {
                    if (firstCell) row.shape = p.shape;
                    Inline(r, n, {styleName}, {}, row, firstCell ? QString() : QStringLiteral("\t"));
                    firstCell = false;
                } else {
                    Inline(r, n, {styleName}, {}, p, {});
                    paragraphs_ << p;
                }
            }
        }
    }

    // The content of a paragraph or span up to its end element. prefix goes
    // before the first text (a tab between table cells).
    void Inline(QXmlStreamReader& r, const QString& end, QStringList chain, const QString& link, Paragraph& p,
                QString prefix) {
        // Each piece of text takes the format of the current chain and link. The prefix goes only
        // before the first non-empty text, and is then cleared.
        auto add = [&](QString text) {
            if (text.isEmpty()) return;
            p.Add(prefix + text, FormatOf(chain, link).Key());
            prefix.clear();
        };
        while (!r.atEnd()) {
            r.readNext();
            const QString n = r.qualifiedName().toString();
            // Returns at the end element that matches; a nested element of the same name is
            // consumed by its own recursive call.
            if (r.isEndElement() && n == end) return;
            if (r.isCharacters()) {
                // Runs of XML whitespace shrink to one space, as in ODF text; explicit spaces come
                // from text:s.
                static const QRegularExpression blanks("[ \t\r\n]+");
                add(r.text().toString().replace(blanks, " "));
            } else if (r.isStartElement()) {
                if (n == "text:span") {
                    QStringList inner = chain;
                    inner << Attr(r, "text:style-name");
                    // The inner call receives the prefix and places it before its own first text,
                    // so it is cleared here to avoid placing it twice.
                    Inline(r, n, inner, link, p, prefix);
                    prefix.clear();
                } else if (n == "text:a") {
                    Inline(r, n, chain, Attr(r, "xlink:href"), p, prefix);
                    prefix.clear();
                } else if (n == "text:s") {
                    // text:c is the number of spaces; an absent or zero count gives one space.
                    add(QString(qMax(1, Attr(r, "text:c").toInt()), u' '));
                } else if (n == "text:tab") {
                    add("\t");
                } else if (n == "text:line-break") {
                    // A line break becomes U+2028, the character a QTextDocument block holds for a
                    // line break.
                    add(QString(QChar(0x2028)));
                } else if (n == "draw:frame") {
                    // A frame becomes one U+FFFC keyed by its svg size in pixels.
                    // skipCurrentElement() passes over the frame's content, so no text inside it
                    // is read.
                    Format f;
                    f.image = QStringLiteral("%1x%2").arg(Pixels(Attr(r, "svg:width"))).arg(Pixels(Attr(r, "svg:height")));
                    p.Add(prefix + QChar(0xFFFC), f.Key());
                    prefix.clear();
                    r.skipCurrentElement();
                }
            }
        }
    }

    // fonts_ maps face names to families, styles_ maps style names to their properties, and lists_
    // maps list style names to "bullet" or "number".
    QMap<QString, QString> fonts_;
    QMap<QString, Style> styles_;
    QMap<QString, QString> lists_;
    QString style_, listStyle_;
    QList<Paragraph> paragraphs_;
};

// --- pandoc's reading ---------------------------------------------------------
//
// Text without blanks and, for each mark, the characters under it. Blanks
// are left out because pandoc's RTF reader drops the blank after a \u
// character's fallback; characters past U+FFFF, which it cannot pair, too.

QString Bare(const QString& s) {
    // Drops blanks, U+FFFC, U+FFFD, surrogate halves and U+2028. For example, "a b😀c" gives "abc".
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.isSpace() || c == QChar(0xFFFC) || c == QChar(0xFFFD) || c.isSurrogate() || c == QChar(0x2028)) continue;
        out += c;
    }
    return out;
}

// text is the paragraph's bare text. marks holds, for each kept mark name, the bare characters
// under that mark, joined in order.
struct Marked {
    QString text;
    QMap<QString, QString> marks;
};

// Marks with no characters are left out of the listing.
std::string Show(const QList<Marked>& paragraphs) {
    QString out;
    for (const Marked& p : paragraphs) {
        out += p.text;
        for (auto it = p.marks.begin(); it != p.marks.end(); ++it)
            if (!it.value().isEmpty()) out += " " + it.key() + ":" + it.value();
        out += "\n";
    }
    return out.toStdString();
}

// Whether pandoc's reading is ours, but for characters right after a
// non-ASCII one: pandoc 2.17 takes the character after a \uN? fallback for
// part of the fallback.
bool SameButAfterNonAscii(const QString& ours, const QString& theirs) {
    // Walks ours while matching theirs in order. A character of ours that theirs lacks is allowed
    // only when the character before it is non-ASCII. ours "é!x" against theirs "éx" passes, but
    // "a!x" against "ax" fails. Any character of theirs left over also fails.
    qsizetype j = 0;
    for (qsizetype i = 0; i < ours.size(); ++i) {
        if (j < theirs.size() && theirs[j] == ours[i]) {
            ++j;
            continue;
        }
        if (i == 0 || ours[i - 1].unicode() < 0x80) return false;
    }
    return j == theirs.size();
}

// Both sides put every kept mark in as a key, so comparing the keys checks that the same marks
// were asked for. The text under each mark is then compared with the same allowance as the
// paragraph text.
bool PandocAgrees(const QList<Marked>& theirs, const QList<Marked>& ours) {
    if (theirs.size() != ours.size()) return false;
    for (qsizetype p = 0; p < ours.size(); ++p) {
        if (!SameButAfterNonAscii(ours[p].text, theirs[p].text) || ours[p].marks.keys() != theirs[p].marks.keys())
            return false;
        for (const QString& k : ours[p].marks.keys())
            if (!SameButAfterNonAscii(ours[p].marks[k], theirs[p].marks[k])) return false;
    }
    return true;
}

// Builds Marked paragraphs from pandoc's JSON document tree. Only the block and inline kinds
// handled below add anything.
class PandocJson {
public:
    // linkMark: what a link counts as ("u" where links are underlined).
    PandocJson(const QByteArray& json, const QStringList& kept, QString linkMark) : kept_(kept), link_(linkMark) {
        // The document's top-level block list.
        Blocks(QJsonDocument::fromJson(json).object().value("blocks").toArray(), {});
    }
    const QList<Marked>& paragraphs() const { return out_; }

private:
    void Blocks(const QJsonArray& blocks, const QString& label) {
        for (const QJsonValue& v : blocks) {
            const QJsonObject b = v.toObject();
            const QString t = b.value("t").toString();
            // Each paragraph or header starts a Marked whose text begins with the label, with
            // every kept mark put in empty. A Header's content is [level, attributes, inlines],
            // hence index 2.
            if (t == "Para" || t == "Plain" || t == "Header") {
                out_ << Marked{label, {}};
                for (const QString& m : kept_) out_.last().marks[m];
                Inlines(t == "Header" ? b.value("c").toArray()[2].toArray() : b.value("c").toArray(), {});
            } else if (t == "BulletList") {
                // Each bullet item is a list of blocks, read with the label "•".
                for (const QJsonValue& item : b.value("c").toArray()) Blocks(item.toArray(), QString::fromUtf8("•"));
            } else if (t == "Div" || t == "BlockQuote") {
                // The content blocks are the last element of a Div's or BlockQuote's content.
                Blocks(b.value("c").toArray().last().toArray(), label);
            }
        }
    }
    void Inlines(const QJsonArray& inlines, const QStringList& active) {
        // Maps pandoc's inline kinds to the mark names used on our side.
        static const QMap<QString, QString> kinds = {{"Strong", "b"}, {"Emph", "i"}, {"Underline", "u"},
                                                     {"Strikeout", "s"}, {"Superscript", "sup"}, {"Subscript", "sub"}};
        for (const QJsonValue& v : inlines) {
            const QJsonObject i = v.toObject();
            const QString t = i.value("t").toString();
            // Code's content is [attributes, text], hence index 1. Text is added to the paragraph
            // and to each active mark that is kept; marks that are not kept are ignored.
            if (t == "Str" || t == "Code") {
                const QString text = Bare(t == "Code" ? i.value("c").toArray()[1].toString() : i.value("c").toString());
                out_.last().text += text;
                for (const QString& m : active)
                    if (out_.last().marks.contains(m)) out_.last().marks[m] += text;
            } else if (kinds.contains(t)) {
                // Nesting adds a mark, so text that is bold inside italic counts under both.
                Inlines(i.value("c").toArray(), active + QStringList{kinds[t]});
            } else if (t == "Link") {
                // A Link's content is [attributes, inlines, target]. Its inlines count under the
                // link mark given to the constructor.
                Inlines(i.value("c").toArray()[1].toArray(), active + QStringList{link_});
            } else if (t == "Span") {
                Inlines(i.value("c").toArray()[1].toArray(), active);
            }
        }
    }
    // kept_ holds the mark names compared, link_ the name a link counts as, and out_ the
    // paragraphs in order.
    QStringList kept_;
    QString link_;
    QList<Marked> out_;
};

// Our side in pandoc's terms. A bullet item starts with bulletLabel and a numbered item with its
// item text (for example "1."). Blocks whose bare text is empty are left out.
QList<Marked> MarkedFromDocument(const QTextDocument& doc, const QStringList& kept, const QString& bulletLabel) {
    QList<Marked> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        Marked m;
        if (QTextList* list = b.textList())
            m.text = ListKind(list->format().style()) == "bullet" ? bulletLabel : list->itemText(b);
        for (const QString& k : kept) m.marks[k];
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            const QString text = Bare(it.fragment().text());
            m.text += text;
            // Only marks in kept collect text; others are ignored.
            auto mark = [&](const char* k, bool on) {
                if (on && m.marks.contains(k)) m.marks[k] += text;
            };
            mark("b", f.hasProperty(QTextFormat::FontWeight) && f.fontWeight() >= QFont::DemiBold);
            mark("i", f.fontItalic());
            mark("u", f.fontUnderline());
            mark("s", f.fontStrikeOut());
            mark("sup", f.verticalAlignment() == QTextCharFormat::AlignSuperScript);
            mark("sub", f.verticalAlignment() == QTextCharFormat::AlignSubScript);
            mark("link", f.isAnchor());
        }
        if (!m.text.isEmpty()) out << m;
    }
    return out;
}

// --- the documents we write ----------------------------------------------------

QString PictureHtml(QTextDocument& doc, QSize pixels, QColor colour, QSize shown) {
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(colour);
    const QString name = NewPictureName();
    doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
    return QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\">").arg(name).arg(shown.width()).arg(shown.height());
}

// html gets the document so that a sample can add resources such as pictures.
struct Sample {
    const char* name;
    std::function<QString(QTextDocument&)> html;
};

// Each sample covers one area of the writer, and the tests address each sample's files by its
// name.
const Sample kSamples[] = {
    {"styles", [](QTextDocument&) {
         return "<p>Plain <b>bold</b> <i>italic</i> <u>underlined</u> <s>struck</s> <b><i><u>all three</u></i></b></p>";
     }},
    {"colours", [](QTextDocument&) {
         return "<p><span style=\"color:#c00000\">dark red</span> and "
                "<span style=\"color:#0070c0; background-color:#ffff00\">blue on yellow</span> and "
                "<span style=\"color:#000000\">black</span></p>";
     }},
    {"alignments", [](QTextDocument&) {
         return "<p align=left>Left</p><p align=center>Centre</p><p align=right>Right</p>"
                "<p align=justify>Justified text that is long enough to wrap over two lines of a page, so that the "
                "justification can be seen by anyone who looks at it.</p>";
     }},
    {"sizes", [](QTextDocument&) {
         return "<p><span style=\"font-family:'Courier New'; font-size:8pt\">eight</span> "
                "<span style=\"font-family:'Times New Roman'; font-size:12pt\">twelve</span> "
                "<span style=\"font-size:20pt\">twenty</span> <span style=\"font-size:36pt\">thirty-six</span></p>";
     }},
    {"bullets", [](QTextDocument&) {
         return "<ul><li>one</li><li>two</li><li>three</li></ul><p>between</p><ol><li>first</li><li>second</li></ol>";
     }},
    {"symbols", [](QTextDocument&) {
         return QString::fromUtf8("<p>± ≠ ≤ ≥ ÷ × ∞ ∑ α β γ δ ε ζ η θ ι κ © ® ™ € $ £ ¥ ₣ and \\ { }</p>");
     }},
    {"scripts", [](QTextDocument&) {
         return QString::fromUtf8("<p>Ελληνικά κείμενα, русский текст, 中文文本, 日本語のテキスト, 한국어 and 😀 too</p>");
     }},
    {"picture", [](QTextDocument& doc) {
         return "<p align=center>before " + PictureHtml(doc, {24, 16}, QColor("#00b050"), {48, 32}) + " after</p>";
     }},
    {"mixed", [](QTextDocument&) {
         return "<p style=\"margin-left:48px; margin-right:30px; text-indent:-24px\">An indented paragraph with a "
                "hanging first line, long enough to wrap.</p>"
                "<p>E = mc<sup>2</sup>, H<sub>2</sub>O<br>second line with a "
                "<a href=\"https://example.org/x?a=1&amp;b=2\">link</a> in it</p><p></p><p>after an empty one</p>";
     }},
};

// Each test runs as a process of its own: what a test needs is made on
// first use, so each peer starts once for all the documents it handles.
class RtfPeers : public ::testing::Test {
protected:
    void SetUp() override {
        // Both peers are needed, since the tests use one or both of them.
        if (!peers::Have("soffice") || !peers::Have("pandoc")) GTEST_SKIP() << "soffice or pandoc missing";
        // dir_ is static, so the documents are made and written once for the process.
        if (!dir_) {
            dir_ = std::make_unique<QTemporaryDir>();
            const QDir d(dir_->path());
            // ours holds our RTF, txt and fodt hold LibreOffice's conversions of it, and back
            // holds LibreOffice's RTF of the fixture.
            for (const char* sub : {"ours", "txt", "fodt", "back"}) d.mkpath(sub);
            for (const Sample& s : kSamples) {
                auto doc = std::make_shared<QTextDocument>();
                // Set before setHtml(), so text without its own font is in Arial 10, which
                // FromDocument() then reports as the default.
                doc->setDefaultFont(QFont("Arial", 10));
                doc->setHtml(s.html(*doc));
                const QString file = d.filePath(QString("ours/%1.rtf").arg(s.name));
                QFile f(file);
                f.open(QIODevice::WriteOnly);
                f.write(Write(*doc));
                files_ << file;
                // The documents are kept so that each test compares the peer's output with the
                // document that was written.
                documents_[s.name] = doc;
            }
        }
    }
    // Releases the shared state after the suite. Resetting the QTemporaryDir removes its folder.
    static void TearDownTestSuite() {
        documents_.clear();
        files_.clear();
        dir_.reset();
    }
    static QString Path(const QString& relative) { return QDir(dir_->path()).filePath(relative); }
    // An unreadable or missing file gives an empty array, so a missing conversion shows up as a
    // text mismatch.
    static QByteArray ReadFile(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static peers::Output Soffice(const QStringList& files, const QString& format, const QString& out) {
        // A new Soffice object writes its profile again under "profile" on each call.
        return peers::Soffice(Path("profile")).Convert(files, format, Path(out));
    }
    // pandoc is quick to start: one process per input, all at once.
    static QList<QByteArray> Pandoc(const QList<QStringList>& argLists) {
        std::vector<std::unique_ptr<QProcess>> running;
        for (const QStringList& args : argLists) {
            running.push_back(std::make_unique<QProcess>());
            running.back()->start("pandoc", args);
        }
        QList<QByteArray> out;
        for (auto& p : running) {
            p->waitForFinished(120000);
            out << p->readAllStandardOutput();
        }
        return out;
    }
    static QString Data(const char* name) { return QString(TELVO_TEST_DATA_DIR) + "/" + name; }

    static inline std::unique_ptr<QTemporaryDir> dir_;
    static inline QStringList files_;
    static inline std::map<std::string, std::shared_ptr<QTextDocument>> documents_;
};

TEST_F(RtfPeers, LibreOfficeReadsOurTextBack) {
    // One soffice run converts every written file to UTF-8 text.
    const peers::Output txt = Soffice(files_, "txt:Text (encoded):UTF8", "txt");
    ASSERT_EQ(txt.exitCode, 0) << txt.err.toStdString();
    for (const Sample& s : kSamples) {
        const QTextDocument& doc = *documents_[s.name];
        QStringList expected;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            // Pictures give no text and line breaks become newlines. A list item starts with four
            // spaces and "•" or its number, such as "    1. first".
            QString line = b.text().remove(QChar(0xFFFC)).replace(QChar(0x2028), u'\n');
            if (QTextList* list = b.textList())
                line.prepend(ListKind(list->format().style()) == "bullet" ? QString::fromUtf8("    • ")
                                                                          : "    " + list->itemText(b) + " ");
            expected << line;
        }
        QString got = QString::fromUtf8(ReadFile(Path(QString("txt/%1.txt").arg(s.name))));
        // A byte order mark is removed, and so is one final newline.
        got.remove(QChar(0xFEFF));
        if (got.endsWith(u'\n')) got.chop(1);
        EXPECT_EQ(got.toStdString(), expected.join(u'\n').toStdString()) << s.name;
    }
}

TEST_F(RtfPeers, LibreOfficeReadsOurFormattingBack) {
    const peers::Output fodt = Soffice(files_, "fodt", "fodt");
    ASSERT_EQ(fodt.exitCode, 0) << fodt.err.toStdString();
    for (const Sample& s : kSamples) {
        // LibreOffice's flat ODT of each document must describe the same paragraphs, runs and
        // shapes as the document itself.
        const FlatOdt odt(ReadFile(Path(QString("fodt/%1.fodt").arg(s.name))));
        EXPECT_EQ(Show(odt.paragraphs()), Show(FromDocument(*documents_[s.name]))) << s.name;
    }
}

TEST_F(RtfPeers, PandocReadsOurTextAndEmphasisBack) {
    // No link mark here: pandoc's link text counts as underlined ("u"), which ours carries as an
    // underline.
    const QStringList marks = {"b", "i", "u", "s", "sup", "sub"};
    QList<QStringList> runs;
    for (const QString& file : files_) runs << QStringList{"-f", "rtf", "-t", "json", file};
    const QList<QByteArray> json = Pandoc(runs);
    for (size_t i = 0; i < std::size(kSamples); ++i) {
        const Sample& s = kSamples[i];
        const PandocJson pandoc(json.value(qsizetype(i)), marks, "u");
        // pandoc keeps the list marker that \pntext gives older readers.
        const QList<Marked> ours = MarkedFromDocument(*documents_[s.name], marks, QString::fromUtf8("·"));
        EXPECT_TRUE(PandocAgrees(pandoc.paragraphs(), ours))
            << s.name << "\npandoc:\n" << Show(pandoc.paragraphs()) << "ours:\n" << Show(ours);
    }
}

TEST_F(RtfPeers, WeReadLibreOfficesRtf) {
    // LibreOffice writes RTF from the fixture, and reading it must give the paragraphs that the
    // fixture itself describes.
    const peers::Output back = Soffice({Data("reverse.fodt")}, "rtf", "back");
    ASSERT_EQ(back.exitCode, 0) << back.err.toStdString();
    const QByteArray rtf = ReadFile(Path("back/reverse.rtf"));
    QTextDocument doc;
    ASSERT_TRUE(Read(rtf, doc).ok());
    const FlatOdt fixture(ReadFile(Data("reverse.fodt")));
    const QList<Paragraph> ours = FromDocument(doc);
    EXPECT_EQ(Show(ours), Show(fixture.paragraphs()));
    // Written by us and read again, it stays the same.
    QTextDocument again;
    // Our writer's output, read again, must give the same description and the same pictures.
    ASSERT_TRUE(Read(Write(doc), again).ok());
    EXPECT_EQ(Show(FromDocument(again)), Show(ours));
    EXPECT_EQ(test::Pictures(again), test::Pictures(doc));
}

TEST_F(RtfPeers, WeReadPandocsRtf) {
    // There is no underline mark here; links are compared as their own mark on both sides.
    const QStringList marks = {"b", "i", "s", "sup", "sub", "link"};
    // The two pandoc runs go at once: a standalone RTF document from the Markdown, and the
    // Markdown's own document tree to compare with.
    const QList<QByteArray> out = Pandoc({{"-s", "-t", "rtf", Data("reverse.md")}, {"-f", "markdown", "-t", "json", Data("reverse.md")}});
    ASSERT_FALSE(out.value(0).isEmpty());
    QTextDocument doc;
    ASSERT_TRUE(Read(out.value(0), doc).ok());
    const PandocJson markdown(out.value(1), marks, "link");
    // Our reading of pandoc's RTF must give the same bare text and marks, paragraph by paragraph,
    // as pandoc's tree of the Markdown.
    EXPECT_EQ(Show(MarkedFromDocument(doc, marks, {})), Show(markdown.paragraphs()));
}

}  // namespace
}  // namespace telvo::rtf
