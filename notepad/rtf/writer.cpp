// The writer: one pass to gather the fonts and colours, one to write the
// paragraphs. Every paragraph starts with \pard and ends with \par; every
// run starts with \plain and states its whole character format, so any
// reader, ours or another, needs no state carried between runs.

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>

#include "notepad/rtf/rtf.h"

namespace telvo::rtf {

namespace {

constexpr int kTwipsPerPixel = 15;
constexpr const char* kSymbolFont = "Symbol";

// The first entry of the family list wins; an empty result is mapped to the default family by
// FontIndex.
QString FamilyOf(const QTextCharFormat& f) {
    const QStringList families = f.property(QTextFormat::FontFamilies).toStringList();
    if (!families.isEmpty() && !families.first().isEmpty()) return families.first();
    return f.property(QTextFormat::FontFamily).toString();
}

// These three styles are written as a Symbol-font bullet; every other style is written as a
// numbered list.
bool IsBulleted(QTextListFormat::Style s) {
    return s == QTextListFormat::ListDisc || s == QTextListFormat::ListCircle || s == QTextListFormat::ListSquare;
}

// Paragraphs are written first so that every font and colour is known, then the tables are placed
// in front of them.
class Writer {
public:
    // A font sized in pixels reports no positive point size, so 12 points is used instead.
    explicit Writer(const QTextDocument& doc) : doc_(doc) {
        const QStringList families = doc.defaultFont().families();
        defaultFamily_ = families.isEmpty() ? doc.defaultFont().family() : families.first();
        if (defaultFamily_.isEmpty()) defaultFamily_ = QStringLiteral("Arial");
        const qreal size = doc.defaultFont().pointSizeF();
        defaultPoints_ = size > 0 ? size : 12;
    }

    QByteArray Run();

private:
    int FontIndex(const QString& family);
    int ColorIndex(const QColor& c);
    void Paragraph(const QTextBlock& block);
    void CharFormat(const QTextCharFormat& f);
    void Text(const QString& text);
    void Picture(const QTextImageFormat& f);
    void Word(const char* word, int param);
    void Word(const char* word);

    const QTextDocument& doc_;
    QString defaultFamily_;
    qreal defaultPoints_ = 12;
    // The position of a name here is its \f number; Run registers the default family first so it
    // is 0.
    QStringList fonts_;
    QList<QRgb> colors_;  // \colortbl entries after the automatic one
    QByteArray out_;
};

// An empty family maps to the default name; names are looked up linearly and appended once, so
// duplicates share an index.
int Writer::FontIndex(const QString& family) {
    const QString name = family.isEmpty() ? defaultFamily_ : family;
    qsizetype i = fonts_.indexOf(name);
    if (i < 0) {
        fonts_ << name;
        i = fonts_.size() - 1;
    }
    return int(i);
}

// Alpha is masked off, so colours that differ only in transparency share an entry. The +1 skips
// the automatic entry 0, so the first colour seen gets \cf1.
int Writer::ColorIndex(const QColor& c) {
    const QRgb rgb = c.rgb() & 0xFFFFFF;
    qsizetype i = colors_.indexOf(rgb);
    if (i < 0) {
        colors_ << rgb;
        i = colors_.size() - 1;
    }
    return int(i) + 1;
}

// No delimiter is written; the caller adds a space or the next control word. Word("fs", 24) writes
// "\fs24".
void Writer::Word(const char* word, int param) {
    out_ += '\\';
    out_ += word;
    out_ += QByteArray::number(param);
}

void Writer::Word(const char* word) {
    out_ += '\\';
    out_ += word;
}

// \plain clears whatever the previous run set, and the trailing space keeps text that starts with
// a letter or digit from being read into the last control word.
void Writer::CharFormat(const QTextCharFormat& f) {
    Word("plain");
    Word("f", FontIndex(FamilyOf(f)));
    const qreal points = f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0 ? f.fontPointSize() : defaultPoints_;
    // RTF sizes are in half points: 10.5 pt becomes \fs21.
    Word("fs", qRound(points * 2));
    // Bold is written only when a weight is set explicitly and is at least DemiBold.
    if (f.hasProperty(QTextFormat::FontWeight) && f.fontWeight() >= QFont::DemiBold) Word("b");
    if (f.fontItalic()) Word("i");
    if (f.fontUnderline()) Word("ul");
    if (f.fontStrikeOut()) Word("strike");
    if (f.foreground().style() != Qt::NoBrush) Word("cf", ColorIndex(f.foreground().color()));
    if (f.background().style() != Qt::NoBrush) Word("highlight", ColorIndex(f.background().color()));
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) Word("super");
    if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) Word("sub");
    out_ += ' ';
}

void Writer::Text(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out_ += '\\';
            out_ += char(u);
        } else if (u == u'\t') {
            out_ += "\\tab ";
        } else if (u == 0x2028 || u == 0x2029) {
            out_ += "\\line ";
        } else if (u < 0x20 || u == 0xFFFC) {
            // controls and objects other than pictures have no RTF form
        } else if (u < 0x80) {
            out_ += char(u);
        } else {
            Word("u", int(int16_t(u)));
            out_ += '?';
        }
    }
}

// Stored bytes and kind are used as they are. Without them, the document resource named by the
// format is re-encoded as PNG; if none can be loaded, nothing is written.
void Writer::Picture(const QTextImageFormat& f) {
    QByteArray data = f.property(kPictureData).toByteArray();
    QString kind = f.property(kPictureKind).toString();
    QSize pixels = f.property(kPicturePixels).toSize();
    QImage image;
    if (data.isEmpty() || kind.isEmpty()) {
        const QVariant resource = doc_.resource(QTextDocument::ImageResource, QUrl(f.name()));
        if (resource.userType() == QMetaType::QImage) image = resource.value<QImage>();
        else if (resource.userType() == QMetaType::QPixmap) image = resource.value<QPixmap>().toImage();
        else if (resource.userType() == QMetaType::QByteArray) image.loadFromData(resource.toByteArray());
        if (image.isNull()) return;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        kind = QStringLiteral("pngblip");
        pixels = image.size();
    } else if (!pixels.isValid() || pixels.isEmpty()) {
        image.loadFromData(data);
        pixels = image.size();
    }
    // A format size in pixels wins over the image's own size; 200 pixels becomes \picwgoal3000.
    const qreal w = f.width() > 0 ? f.width() : pixels.width();
    const qreal h = f.height() > 0 ? f.height() : pixels.height();
    out_ += "{";
    Word("pict");
    out_ += '\\';
    // The kind is the name of a control word, for example pngblip.
    out_ += kind.toLatin1();
    Word("picw", pixels.width());
    Word("pich", pixels.height());
    Word("picwgoal", qRound(w * kTwipsPerPixel));
    Word("pichgoal", qRound(h * kTwipsPerPixel));
    static constexpr char kHex[] = "0123456789abcdef";
    for (qsizetype i = 0; i < data.size(); ++i) {
        // A line break every 64 bytes (128 hex digits) keeps lines short; the tokenizer drops CR
        // and LF between tokens.
        if (i % 64 == 0) out_ += '\n';
        out_ += kHex[uchar(data[i]) >> 4];
        out_ += kHex[uchar(data[i]) & 15];
    }
    out_ += "}";
}

// Each paragraph resets its properties with \pard, writes any list marker, alignment and indents,
// then its runs, and ends with \par.
void Writer::Paragraph(const QTextBlock& block) {
    const QTextBlockFormat bf = block.blockFormat();
    Word("pard");
    int li = qRound(bf.leftMargin() * kTwipsPerPixel);
    int fi = qRound(bf.textIndent() * kTwipsPerPixel);
    if (QTextList* list = block.textList()) {
        // The marker hangs in the list's own indent, as the reader expects.
        const QTextListFormat lf = list->format();
        // Level 0 is treated as 1. With an indentWidth of 40 at level 2, the left indent grows by
        // 40 * 15 * 2 = 1200 twips.
        const int level = qMax(1, lf.indent());
        li += int(doc_.indentWidth() * kTwipsPerPixel) * level;
        // Any first-line indent that is not positive becomes a 360-twip hanging indent, so the
        // marker sits left of the text.
        if (fi <= 0) fi = -360;
        if (IsBulleted(lf.style())) {
            out_ += "{\\pntext";
            Word("f", FontIndex(kSymbolFont));
            out_ += "\\'b7\\tab}{\\*\\pn\\pnlvlblt";
            Word("pnf", FontIndex(kSymbolFont));
            out_ += "\\pnindent0{\\pntxtb\\'b7}}";
        } else {
            const char* style = "pndec";
            switch (lf.style()) {
                case QTextListFormat::ListLowerAlpha: style = "pnlcltr"; break;
                case QTextListFormat::ListUpperAlpha: style = "pnucltr"; break;
                case QTextListFormat::ListLowerRoman: style = "pnlcrm"; break;
                case QTextListFormat::ListUpperRoman: style = "pnucrm"; break;
                default: break;
            }
            // The marker text Qt shows for this item is written in font 0, the default family.
            out_ += "{\\pntext\\f0 ";
            Text(list->itemText(block));
            out_ += "\\tab}{\\*\\pn\\pnlvlbody\\pnf0\\pnindent0\\pnstart1";
            Word(style);
            out_ += "{\\pntxta .}}";
        }
        // \ilvl counts from 0, so level 1 writes none.
        if (level > 1) Word("ilvl", level - 1);
    }
    const Qt::Alignment a = bf.alignment() & Qt::AlignHorizontal_Mask;
    // Centre is tested before right and justify; left is the fallback.
    Word(a & Qt::AlignHCenter ? "qc" : a & (Qt::AlignRight | Qt::AlignTrailing) ? "qr" : a & Qt::AlignJustify ? "qj" : "ql");
    if (li) Word("li", li);
    if (const int ri = qRound(bf.rightMargin() * kTwipsPerPixel)) Word("ri", ri);
    if (fi) Word("fi", fi);

    // An empty block has no fragments, so its own character format is written to keep the empty
    // line's font and size.
    if (block.begin().atEnd()) CharFormat(block.charFormat());
    QString link;  // the HYPERLINK field open around the runs
    auto closeLink = [&] {
        if (link.isEmpty()) return;
        // Closes the inner group of the result, the \fldrslt group and the \field group.
        out_ += "}}}";
        link.clear();
    };
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat f = fragment.charFormat();
        const QString href = f.isAnchor() ? f.anchorHref() : QString();
        // Neighbouring fragments with the same address share one field; any change closes it and
        // may open another.
        if (href != link) {
            closeLink();
            if (!href.isEmpty()) {
                // Quotes and backslashes would end the address early.
                QString address = href;
                address.replace(u'"', QLatin1String("%22")).replace(u'\\', QLatin1String("%5C"));
                out_ += "{\\field{\\*\\fldinst{HYPERLINK \"";
                Text(address);
                out_ += "\"}}{\\fldrslt{";
                link = href;
            }
        }
        if (f.isImageFormat()) {
            // An image fragment of length n holds n object characters with one format, so the
            // picture is written n times.
            for (qsizetype i = 0; i < fragment.length(); ++i) Picture(f.toImageFormat());
            continue;
        }
        // LibreOffice reads \super and \sub as lasting past \plain: a
        // group ends them for every reader.
        const bool raised = f.verticalAlignment() == QTextCharFormat::AlignSuperScript ||
                            f.verticalAlignment() == QTextCharFormat::AlignSubScript;
        if (raised) out_ += '{';
        CharFormat(f);
        Text(fragment.text());
        if (raised) out_ += '}';
    }
    // A field still open is closed here, so it never spans \par.
    closeLink();
    Word("par");
    out_ += '\n';
}

// Paragraph appends to out_, so the body is written into the swapped-out buffer. out_ is empty
// again when the tables are built, and the body is appended after them.
QByteArray Writer::Run() {
    FontIndex(defaultFamily_);  // \deff0
    QByteArray body;
    std::swap(out_, body);
    for (QTextBlock b = doc_.begin(); b.isValid(); b = b.next()) Paragraph(b);
    std::swap(out_, body);

    out_ += "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl";
    for (qsizetype i = 0; i < fonts_.size(); ++i) {
        out_ += "{";
        Word("f", int(i));
        out_ += "\\fnil";
        Word("fcharset", fonts_[i] == QLatin1String(kSymbolFont) ? 2 : 0);
        out_ += ' ';
        // A semicolon ends a font-table entry, so it is removed from the name.
        Text(QString(fonts_[i]).remove(u';'));
        out_ += ";}";
    }
    // The leading semicolon is the automatic colour, entry 0, which is why ColorIndex adds 1.
    out_ += "}\n{\\colortbl ;";
    for (QRgb c : colors_) {
        Word("red", qRed(c));
        Word("green", qGreen(c));
        Word("blue", qBlue(c));
        out_ += ';';
    }
    out_ += "}\n\\uc1\n";
    out_ += body;
    out_ += "}\n";
    return out_;
}

}  // namespace

QByteArray Write(const QTextDocument& doc) {
    return Writer(doc).Run();
}

}  // namespace telvo::rtf
