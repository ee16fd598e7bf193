// Opening a 5 MB RTF document made by LibreOffice: our reader, the full
// layout and one painted page, as a whole process, against
// `soffice --headless --convert-to txt` of the same file.
//
//   editor_bench [RUNS]          makes the document, then alternates the two
//   editor_bench --render FILE   one open and render (what the first mode times)
//
// Figures: see README.md.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "notepad/rtf/rtf.h"
#include "notepad/rtf/tests/peers.h"

namespace {

// Reads the peak resident memory the same way as in the other benchmarks: the number after
// "VmHWM:" in KiB, or -1 if the line is absent.
long PeakKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// One timer runs through all phases, so each phase is the difference of two readings; the file
// read and the parse count as "read". Returns 2 if the file cannot be opened, 1 if the reader
// reports damage, else 0.
int Render(const char* path) {
    QElapsedTimer t;
    t.start();
    QFile in(QString::fromLocal8Bit(path));
    if (!in.open(QIODevice::ReadOnly)) return 2;
    const QByteArray bytes = in.readAll();
    QTextDocument doc;
    const telvo::rtf::ReadResult r = telvo::rtf::Read(bytes, doc);
    const qint64 read = t.elapsed();
    // A page of A4 at 96 pixels an inch; pageCount lays the whole document out.
    const QSizeF page(794, 1123);
    doc.setPageSize(page);
    const int pages = doc.pageCount();
    const qint64 laid = t.elapsed();
    // Only the first page is painted, since drawContents clips to the page rectangle at the
    // origin.
    QImage image(page.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    doc.drawContents(&p, QRectF(QPointF(0, 0), page));
    p.end();
    std::printf("read %lld ms, layout %lld ms, paint %lld ms, %d pages, %d characters, %s, peak %ld KiB\n", read,
                laid - read, t.elapsed() - laid, pages, doc.characterCount(), r.ok() ? "ok" : "damaged", PeakKiB());
    return r.ok() ? 0 : 1;
}

// A flat ODT of formatted paragraphs and four pictures: about 5 MB of RTF once
// LibreOffice converted it.
QByteArray MakeFodt(const QString& dir) {
    QByteArray pictures;
    // The fixed seed makes the pictures the same on every run; the blue channel stays within 96 to
    // 111.
    QRandomGenerator rng(7);
    for (int i = 0; i < 4; ++i) {
        QImage img(240, 180, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                img.setPixel(x, y, qRgb((x * 3 + i * 60) & 0xFF, (y * 2) & 0xFF, int(rng.bounded(16)) + 96));
        const QString file = QDir(dir).filePath(QString("p%1.png").arg(i));
        img.save(file);
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        // Each picture's frame ends with a newline, so the frames can later be picked out one by
        // one by splitting on '\n'.
        pictures += QByteArray("<text:p><draw:frame draw:name=\"p") + QByteArray::number(i) +
                    "\" text:anchor-type=\"as-char\" svg:width=\"12cm\" svg:height=\"9cm\"><draw:image>"
                    "<office:binary-data>" + f.readAll().toBase64() + "</office:binary-data></draw:image></draw:frame></text:p>\n";
    }
    QByteArray body;
    const char* words[] = {"garden", "meeting", "spring", "tulips", "members", "hall", "seeds", "summer", "river", "Zürich", "café", "naïve"};
    int picture = 0;
    // 3900 paragraphs of 24 words, cycling through the styles P0 to P2; a word gets span style T0
    // to T3 when (para + w) % 9 is below 4, which is 4 words in every 9.
    for (int para = 0; para < 3900; ++para) {
        body += "<text:p text:style-name=\"P" + QByteArray::number(para % 3) + "\">";
        for (int w = 0; w < 24; ++w) {
            const QByteArray word = words[(para * 7 + w * 3) % 12];
            const int style = (para + w) % 9;
            if (style < 4)
                body += "<text:span text:style-name=\"T" + QByteArray::number(style) + "\">" + word + "</text:span> ";
            else
                body += word + " ";
        }
        body += "</text:p>\n";
        // Matches at paragraphs 400, 1350, 2300 and 3250, all below 3900, so each of the four
        // pictures goes in once; the split yields a fifth, empty part that is never used.
        if (para % 950 == 400 && picture < 4) {
            body += pictures.split('\n')[picture++] + "\n";
        }
    }
    // The style names declared here are exactly those used in the body: P0 to P2 and T0 to T3.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
           "office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.text\">"
           "<office:automatic-styles>"
           "<style:style style:name=\"P0\" style:family=\"paragraph\"><style:paragraph-properties fo:text-align=\"start\"/>"
           "<style:text-properties fo:font-size=\"11pt\" style:font-name=\"Liberation Serif\"/></style:style>"
           "<style:style style:name=\"P1\" style:family=\"paragraph\"><style:paragraph-properties fo:text-align=\"center\"/></style:style>"
           "<style:style style:name=\"P2\" style:family=\"paragraph\"><style:paragraph-properties fo:text-align=\"justify\" fo:margin-left=\"1cm\"/></style:style>"
           "<style:style style:name=\"T0\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style>"
           "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties fo:font-style=\"italic\" fo:color=\"#c00000\"/></style:style>"
           "<style:style style:name=\"T2\" style:family=\"text\"><style:text-properties style:text-underline-style=\"solid\" "
           "style:text-underline-width=\"auto\" style:text-underline-color=\"font-color\" fo:font-size=\"14pt\"/></style:style>"
           "<style:style style:name=\"T3\" style:family=\"text\"><style:text-properties fo:color=\"#0070c0\" fo:background-color=\"#ffff00\"/></style:style>"
           "</office:automatic-styles><office:body><office:text>\n" +
           body + "</office:text></office:body></office:document>\n";
}

// Sorts its own copy and takes the element at size / 2: for four values the third smallest, and 0
// when there are none.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // The child mode: the offscreen platform is set before the application object is made, so no
    // display is needed, and Qt sees only the program name.
    if (argc == 3 && std::string(argv[1]) == "--render") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        int one = 1;
        char* args[] = {argv[0], nullptr};
        QGuiApplication app(one, args);
        return Render(argv[2]);
    }
    int one = 1;
    char* args[] = {argv[0], nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(one, args);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir dir;
    using telvo::rtf::peers::Soffice;
    const Soffice soffice(dir.filePath("profile"));
    QFile fodt(dir.filePath("doc.fodt"));
    fodt.open(QIODevice::WriteOnly);
    fodt.write(MakeFodt(dir.path()));
    fodt.close();
    QDir().mkpath(dir.filePath("rtf"));
    // The later steps expect LibreOffice's output at rtf/doc.rtf; a missing file also has size 0
    // and ends the run with 1.
    soffice.Convert({fodt.fileName()}, "rtf", dir.filePath("rtf"));
    const QString rtf = dir.filePath("rtf/doc.rtf");
    std::printf("document: %lld bytes of RTF made by LibreOffice\n", QFileInfo(rtf).size());
    if (QFileInfo(rtf).size() == 0) return 1;
    QDir().mkpath(dir.filePath("txt"));
    soffice.Convert({rtf}, "txt:Text (encoded):UTF8", dir.filePath("txt"));  // warm the profile and the page cache

    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        // Our side is timed as a whole process, this same program started with --render, so
        // process start and Qt setup count just as they do for soffice; each child gets up to
        // 300000 ms.
        p.start(QString::fromLocal8Bit(argv[0]), {"--render", rtf});
        p.waitForFinished(300000);
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
        // Echoes the one line that Render printed in the child.
        std::printf("ours %8.1f ms  (%s)\n", ours.back(), p.readAllStandardOutput().trimmed().constData());
        t.restart();
        // The two are alternated within each run, so any drift in the machine's speed falls on
        // both.
        const auto o = soffice.Convert({rtf}, "txt:Text (encoded):UTF8", dir.filePath("txt"));
        theirs.push_back(double(t.nsecsElapsed()) / 1e6);
        std::printf("soffice %8.1f ms (exit %d)\n", theirs.back(), o.exitCode);
    }
    // The ratio divides by at least 1 ms; medians of 400 and 2000 ms print 5.0x.
    std::printf("medians of %d: ours %.1f ms, soffice --convert-to txt %.1f ms (%.1fx)\n", runs, Median(ours),
                Median(theirs), Median(theirs) / std::max(1.0, Median(ours)));
    return 0;
}
