/*
 * Turns a QTextDocument into text that tests compare with EXPECT_EQ: plain paragraphs, runs with
 * their character formats, paragraph formats with list numbers, link runs and pictures.
 * GuiEnvironment creates a QGuiApplication before the first test, since fonts and image decoding
 * need one. FillSampleDocument builds a document through a single QTextCursor, and the round-trip
 * test compares these descriptions before and after writing and reading it. Pictures looks up each
 * image in the document's resources by the name in its image format.
 */
#pragma once
// Descriptions of a QTextDocument that tests compare as text, and a sample
// document with everything the writer writes.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>
#include <map>
#include <string>

#include "notepad/rtf/rtf.h"

namespace telvo::rtf::test {

// Fonts and image plugins want an application; made once, for every test.
inline void EnsureGuiApp() {
    // Returns early when any application already exists, so a main that made one, or a second
    // call, creates no other.
    if (QCoreApplication::instance()) return;
    // argc and argv are static because a Qt application keeps references to them for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "rtf_tests";
    static char* argv[] = {name, nullptr};
    // The application is never deleted and lasts until the process ends.
    new QGuiApplication(argc, argv);
}

// Makes the application before the first test (after main set the
// offscreen platform).
struct GuiEnvironment : ::testing::Environment {
    void SetUp() override { EnsureGuiApp(); }
};

// Paragraphs joined by "|", as UTF-8.
inline std::string ReadText(const QTextDocument& doc) {
    QStringList paragraphs;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) paragraphs << b.text();
    return paragraphs.join(u'|').toStdString();
}

inline std::string DescribeFormat(const QTextCharFormat& f) {
    // The family is the first of FontFamilies, or empty when unset. A size appears only when set
    // on the format itself, so inherited defaults are left out.
    QString d = f.property(QTextFormat::FontFamilies).toStringList().value(0);
    if (f.hasProperty(QTextFormat::FontPointSize)) d += QStringLiteral(" %1").arg(f.fontPointSize());
    // Bold is reported for any weight from DemiBold up, and only when a weight is set.
    if (f.hasProperty(QTextFormat::FontWeight) && f.fontWeight() >= QFont::DemiBold) d += " b";
    if (f.fontItalic()) d += " i";
    if (f.fontUnderline()) d += " u";
    if (f.fontStrikeOut()) d += " s";
    // Colours are reported only when a brush is set, as #rrggbb.
    if (f.foreground().style() != Qt::NoBrush) d += " fg" + f.foreground().color().name();
    if (f.background().style() != Qt::NoBrush) d += " bg" + f.background().color().name();
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) d += " sup";
    if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) d += " sub";
    return d.toStdString();
}

// Each fragment as [text|format], a line per paragraph.
inline std::string Describe(const QTextDocument& doc) {
    std::string out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            // Image fragments print only "[img]", without their format.
            if (f.charFormat().isImageFormat()) {
                out += "[img]";
                continue;
            }
            out += "[" + f.text().toStdString() + "|" + DescribeFormat(f.charFormat()) + "]";
        }
        out += "\n";
    }
    return out;
}

// Each paragraph as "text: alignment, margins, list".
inline std::string DescribeBlocks(const QTextDocument& doc) {
    std::string out;
    // Lists are numbered in the order they first appear, keyed by the QTextList pointer, so
    // paragraphs of one list share a number.
    std::map<const QTextList*, int> lists;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat f = b.blockFormat();
        const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
        out += b.text().toStdString() + ": ";
        // Alignment flags are tested in the order centre, right, justify; anything else is "left".
        out += a & Qt::AlignHCenter ? "centre" : a & Qt::AlignRight ? "right" : a & Qt::AlignJustify ? "justify" : "left";
        // Margins and indent are rounded and printed only when the rounded value is not zero.
        if (qRound(f.leftMargin())) out += " li" + std::to_string(qRound(f.leftMargin()));
        if (qRound(f.rightMargin())) out += " ri" + std::to_string(qRound(f.rightMargin()));
        if (qRound(f.textIndent())) out += " fi" + std::to_string(qRound(f.textIndent()));
        if (const QTextList* list = b.textList()) {
            static const std::map<int, const char*> styles = {
                {QTextListFormat::ListDisc, "disc"},          {QTextListFormat::ListDecimal, "decimal"},
                {QTextListFormat::ListLowerAlpha, "lower-alpha"}, {QTextListFormat::ListUpperAlpha, "upper-alpha"},
                {QTextListFormat::ListLowerRoman, "lower-roman"}, {QTextListFormat::ListUpperRoman, "upper-roman"}};
            const auto style = styles.find(list->format().style());
            // int(lists.size()) + 1 is computed before the insertion, so the first list gets 1.
            // emplace leaves an existing entry alone and returns its number.
            const int number = lists.emplace(list, int(lists.size()) + 1).first->second;
            out += std::string(" list-") + (style == styles.end() ? "other" : style->second) + "#" +
                   std::to_string(number);
            // A level is printed only for indent 2 and above.
            if (list->format().indent() > 1) out += " level" + std::to_string(list->format().indent());
        }
        out += "\n";
    }
    return out;
}

// Runs of one link target as "text=target;".
inline std::string Links(const QTextDocument& doc) {
    std::string out;
    QString text, href;
    // Emits the gathered text only when href is not empty. Text is cleared either way, so text
    // outside links is dropped.
    auto flush = [&] {
        if (!href.isEmpty()) out += (text + "=" + href + ";").toStdString();
        text.clear();
    };
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            const QString h = f.isAnchor() ? f.anchorHref() : QString();
            // A new run starts whenever the target changes, including from a link to no link.
            // Adjacent fragments with the same target, even across paragraphs, join into one entry
            // without a separator.
            if (h != href) {
                flush();
                href = h;
            }
            text += it.fragment().text();
        }
    // Emits a link that runs to the end of the document.
    flush();
    return out;
}

// Each picture as "kind WxH image wxh #colour-at-a-quarter;".
inline std::string Pictures(const QTextDocument& doc) {
    std::string out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat cf = it.fragment().charFormat();
            if (!cf.isImageFormat()) continue;
            const QTextImageFormat f = cf.toImageFormat();
            const QVariant r = doc.resource(QTextDocument::ImageResource, QUrl(f.name()));
            const QImage image = r.value<QImage>();
            // Consecutive images with one format form a single fragment of several characters, so
            // each character gets an entry.
            for (int i = 0; i < it.fragment().length(); ++i)
                out += f.property(kPictureKind).toString().toStdString() + " " + std::to_string(qRound(f.width())) +
                       "x" + std::to_string(qRound(f.height())) + " image " + std::to_string(image.width()) + "x" +
                       std::to_string(image.height()) + " " +
                       QColor(image.pixel(image.width() / 4, image.height() / 2)).name().toStdString() + ";";
        }
    return out;
}

// A format with one family and an explicit size, so DescribeFormat reports both.
inline QTextCharFormat Run(const char* family, qreal points) {
    QTextCharFormat f;
    f.setFontFamilies({family});
    f.setFontPointSize(points);
    return f;
}

// Styles, colours, alignments, sizes, indents, bullets, numbers, symbols,
// Greek and CJK text, a link, a picture: every thing the writer writes.
inline void FillSampleDocument(QTextDocument& doc) {
    doc.setDefaultFont(QFont("Arial", 10));
    QTextCursor c(&doc);
    auto paragraph = [&](Qt::Alignment a, qreal left = 0, qreal right = 0, qreal indent = 0) {
        // A new block is inserted except at the untouched first block, so the first call reuses
        // the document's initial paragraph.
        if (!c.block().text().isEmpty() || c.block().previous().isValid() || c.position() > 0)
            c.insertBlock(QTextBlockFormat());
        QTextBlockFormat bf;
        bf.setAlignment(a);
        if (left) bf.setLeftMargin(left);
        if (right) bf.setRightMargin(right);
        if (indent) bf.setTextIndent(indent);
        // The whole block format is replaced, so alignment and margins start fresh, and zero
        // values stay unset.
        c.setBlockFormat(bf);
    };
    const QTextCharFormat arial = Run("Arial", 10);
    paragraph(Qt::AlignLeft);
    c.insertText("Plain ", arial);
    QTextCharFormat f = arial;
    f.setFontWeight(QFont::Bold);
    c.insertText("bold", f);
    c.insertText(" ", arial);
    f = arial;
    f.setFontItalic(true);
    c.insertText("italic", f);
    c.insertText(" ", arial);
    f = arial;
    f.setFontUnderline(true);
    c.insertText("underlined", f);
    c.insertText(" ", arial);
    f = arial;
    f.setFontStrikeOut(true);
    c.insertText("struck", f);
    c.insertText(" ", arial);
    f = arial;
    f.setFontWeight(QFont::Bold);
    f.setFontItalic(true);
    f.setFontUnderline(true);
    c.insertText("all three", f);

    paragraph(Qt::AlignHCenter);
    f = Run("Times New Roman", 20);
    f.setForeground(QColor("#c00000"));
    c.insertText("Centred red title", f);

    paragraph(Qt::AlignRight, 0, 30);
    f = Run("Courier New", 8);
    f.setForeground(QColor("#0070c0"));
    f.setBackground(QColor("#ffff00"));
    c.insertText("Right, small, blue on yellow", f);

    paragraph(Qt::AlignJustify, 48, 0, -24);
    c.insertText("Justified text with a hanging indent, long enough to wrap over more than one line on a page "
                 "so that justification shows.",
                 arial);

    paragraph(Qt::AlignLeft);
    c.insertText("E = mc", arial);
    f = arial;
    f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    c.insertText("2", f);
    c.insertText(", H", arial);
    f = arial;
    f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    c.insertText("2", f);
    c.insertText(QString::fromUtf8("O\ttab\u2028line two"), arial);

    QTextListFormat bullets;
    bullets.setStyle(QTextListFormat::ListDisc);
    bullets.setIndent(1);
    paragraph(Qt::AlignLeft);
    // createList makes the current block the list's first item.
    QTextList* list = c.createList(bullets);
    c.insertText("First bullet", arial);
    paragraph(Qt::AlignLeft);
    // The block made by paragraph() has a plain format outside the list, so it is added
    // explicitly.
    list->add(c.block());
    c.insertText("Second bullet", arial);

    QTextListFormat numbers;
    numbers.setStyle(QTextListFormat::ListDecimal);
    numbers.setIndent(1);
    paragraph(Qt::AlignLeft);
    list = c.createList(numbers);
    c.insertText("Step one", arial);
    paragraph(Qt::AlignLeft);
    list->add(c.block());
    c.insertText("Step two", arial);

    paragraph(Qt::AlignLeft);
    c.insertText(QString::fromUtf8("Symbols ± ≠ ≤ ≥ ÷ × ∞ ∑ © ® ™ € £ ¥ ₣ $ "), arial);
    f = Run("Times New Roman", 12);
    c.insertText(QString::fromUtf8("Greek αβγδεζηθικ"), f);
    c.insertText(" ", arial);
    f = Run("Noto Sans CJK SC", 12);
    c.insertText(QString::fromUtf8("中文字符 日本語"), f);
    c.insertText(QString::fromUtf8(" emoji \xf0\x9f\x98\x80 braces {\\}"), arial);

    paragraph(Qt::AlignLeft);  // an empty paragraph
    // The empty paragraph gets a 14-point block character format, a format with no text to carry
    // it.
    c.setBlockCharFormat(Run("Arial", 14));
    paragraph(Qt::AlignLeft);
    c.insertText("Visit ", arial);
    f = arial;
    f.setAnchor(true);
    f.setAnchorHref("https://example.org/page?a=1&b=2");
    f.setFontUnderline(true);
    f.setForeground(QColor("#0000ff"));
    c.insertText("our site", f);
    c.insertText(" today.", arial);

    paragraph(Qt::AlignHCenter);
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(QColor("#00b050"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The image is registered under the new name. The format shows it at 48x32, twice its 24x16
    // pixels, and carries the PNG bytes, kind and pixel size as custom properties.
    const QString name = NewPictureName();
    doc.addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat picture;
    picture.setName(name);
    picture.setWidth(48);
    picture.setHeight(32);
    picture.setProperty(kPictureData, png);
    picture.setProperty(kPictureKind, QStringLiteral("pngblip"));
    picture.setProperty(kPicturePixels, image.size());
    c.insertImage(picture);
}

}  // namespace telvo::rtf::test
