// Opening and typing in large documents in TelvoEditor's window, offscreen,
// each open a whole process of its own:
//
//   editor_window_bench [LIMIT_S] [DIR]   makes a 200 MB text file and a 50 MB
//                                         RTF in DIR (a temporary folder by
//                                         default), the largest of each the
//                                         editor takes (a 60 MB text file, an
//                                         RTF of 970,000 characters), and text
//                                         files of 4 MiB and 60 MiB on one
//                                         line, then opens each
//   editor_window_bench --open FILE LIMIT_S
//                                         one open: what the first mode times
//
// One open: the window made on the file (the document read, or refused),
// the longest stall of the window's thread meanwhile (between ticks of a
// 10 ms timer), then Ctrl+End and ten typed keys, each timed from its post
// to its end, the peak memory, and a save as text beside it. Whatever takes longer than LIMIT_S is
// given up and reported as such. Figures: see README.md.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "notepad/ui/dialogs.h"
#include "notepad/ui/mainwindow.h"

namespace {

using namespace telvo::notepad;

long PeakMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
    return -1;
}

// No dialog is answered; what the window tells is kept.
class QuietDialogs : public EditorDialogs {
public:
    QStringList told;
    QString saveTo;  // the save dialog's answer
    QString OpenFile(QWidget*, const QString&, const QString&) override { return {}; }
    QString SaveFile(QWidget*, const QString&, const QString&, const QString&, const QString&) override {
        return saveTo;
    }
    QString OpenPicture(QWidget*, const QString&, const QString&) override { return {}; }
    Answer Ask(QWidget*, const QString&, const QString&) override { return Answer::Cancel; }
    bool Confirm(QWidget*, const QString&, const QString&) override { return false; }
    void Warn(QWidget*, const QString& text) override { told << text; }
    void ShowError(QWidget*, const QString& text) override { told << text; }
    bool Print(QWidget*, QPrinter&) override { return false; }
    std::optional<QFont> ChooseFont(QWidget*, const QFont&) override { return std::nullopt; }
    std::optional<QColor> ChooseColor(QWidget*, const QColor&) override { return std::nullopt; }
    bool ColorSetup(QWidget*, bool&, bool&) override { return false; }
};

// The longest gap between the window thread's 10 ms ticks.
class StallWatch : public QObject {
public:
    StallWatch() {
        clock_.start();
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] {
            longest_ = std::max(longest_, clock_.restart());
        });
        timer_.start();
    }
    qint64 Longest() {
        longest_ = std::max(longest_, clock_.elapsed());
        return longest_;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// Posts a key to the editor and runs the window's loop until it has been
// handled: the ms it took, or -1 past the limit.
qint64 Key(QWidget* editor, int key, Qt::KeyboardModifiers modifiers, const QString& text, qint64 limitMs) {
    class Marker : public QObject {
    public:
        bool reached = false;
        bool event(QEvent* e) override {
            if (e->type() != QEvent::User) return QObject::event(e);
            reached = true;
            return true;
        }
    } marker;
    QElapsedTimer t;
    t.start();
    QCoreApplication::postEvent(editor, new QKeyEvent(QEvent::KeyPress, key, modifiers, text));
    QCoreApplication::postEvent(editor, new QKeyEvent(QEvent::KeyRelease, key, modifiers, text));
    QCoreApplication::postEvent(&marker, new QEvent(QEvent::User));
    while (!marker.reached) {
        if (t.elapsed() > limitMs) return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return t.elapsed();
}

QString Ms(qint64 ms, qint64 limitMs) {
    return ms < 0 ? QString("over %1 s").arg(limitMs / 1000) : QString("%1 ms").arg(ms);
}

int Open(const QString& file, qint64 limitMs) {
    QuietDialogs dialogs;
    StallWatch stalls;
    QElapsedTimer t;
    t.start();
    TfrmEditorMain w(file, dialogs);
    const qint64 made = t.elapsed();
    w.show();
    QCoreApplication::processEvents();
    const qint64 stall = stalls.Longest();
    const bool refused = w.FDocumentPath != file || w.Editor->document()->isEmpty();
    std::printf("window %lld ms, longest stall %lld ms, %s, %d characters, %d blocks, peak %ld MiB\n", made, stall,
                refused ? "refused" : "opened", w.Editor->document()->characterCount(),
                w.Editor->document()->blockCount(), PeakMiB());
    for (const QString& text : dialogs.told) std::printf("  told: %s\n", qPrintable(QString(text).replace('\n', ' ')));
    if (refused) return 0;
    const qint64 end = Key(w.Editor, Qt::Key_End, Qt::ControlModifier, {}, limitMs);
    std::printf("Ctrl+End %s\n", qPrintable(Ms(end, limitMs)));
    if (end < 0) return 0;
    qint64 longest = 0, total = 0;
    for (int i = 0; i < 10; ++i) {
        const qint64 k = Key(w.Editor, Qt::Key_X, Qt::NoModifier, "x", limitMs);
        if (k < 0) {
            std::printf("key %d %s\n", i + 1, qPrintable(Ms(k, limitMs)));
            return 0;
        }
        longest = std::max(longest, k);
        total += k;
    }
    std::printf("10 keys: mean %.1f ms, longest %lld ms; longest stall of the window's thread %lld ms; peak %ld MiB\n",
                double(total) / 10, longest, stalls.Longest(), PeakMiB());
    // Saved as text beside it, which encodes the whole document.
    QTemporaryDir copy;
    dialogs.saveTo = QDir(copy.path()).filePath("copy.txt");
    t.restart();
    w.actSaveText->trigger();
    std::printf("saved as text in %lld ms, %lld bytes\n", t.elapsed(), QFileInfo(dialogs.saveTo).size());
    return 0;
}

// About bytes of plain text: lines of words, some of them not ASCII.
void MakeText(const QString& path, qint64 bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    const char* words[] = {"garden", "meeting", "spring", "tulips", "members", "hall", "seeds", "summer", "river",
                           "Z\xC3\xBCrich", "caf\xC3\xA9", "na\xC3\xAFve"};
    QByteArray chunk;
    for (qint64 written = 0, line = 0; written < bytes; ++line) {
        chunk.clear();
        for (int i = 0; i < 2000; ++i, ++line) {
            chunk += QByteArray::number(line) + ":";
            for (int w = 0; w < 11; ++w) chunk += QByteArray(" ") + words[(line * 7 + w * 3) % 12];
            chunk += "\n";
        }
        f.write(chunk);
        written += chunk.size();
    }
}

// About bytes of plain text on one line, with no line end: words, some of
// them not ASCII.
void MakeOneLine(const QString& path, qint64 bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    const char* words[] = {"garden ", "meeting ", "spring ", "Z\xC3\xBCrich ", "caf\xC3\xA9 ", "na\xC3\xAFve "};
    QByteArray chunk;
    for (qint64 written = 0, word = 0; written < bytes;) {
        chunk.clear();
        for (int i = 0; i < 10000 && written + chunk.size() < bytes; ++i, ++word) chunk += words[(word * 7) % 6];
        f.write(chunk);
        written += chunk.size();
    }
}

// About bytes of RTF: formatted paragraphs (bold, italic, coloured runs,
// three alignments, non-ASCII words).
void MakeRtf(const QString& path, qint64 bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times New Roman;}}"
            "{\\colortbl;\\red192\\green0\\blue0;\\red0\\green112\\blue192;}\n");
    const char* words[] = {"garden", "meeting", "spring", "tulips", "members", "hall", "seeds", "summer", "river",
                           "Z\\'fcrich", "caf\\'e9", "na\\'efve"};
    const char* align[] = {"\\ql", "\\qc", "\\qj"};
    QByteArray chunk;
    for (qint64 written = 0, para = 0; written < bytes;) {
        chunk.clear();
        for (int i = 0; i < 500; ++i, ++para) {
            chunk += QByteArray("\\pard") + align[para % 3] + "\\plain\\f" + QByteArray::number(para % 2) + "\\fs22 ";
            for (int w = 0; w < 24; ++w) {
                const char* word = words[(para * 7 + w * 3) % 12];
                switch ((para + w) % 9) {
                    case 0: chunk += QByteArray("{\\b ") + word + "} "; break;
                    case 1: chunk += QByteArray("{\\i\\cf1 ") + word + "} "; break;
                    case 2: chunk += QByteArray("{\\ul\\fs28 ") + word + "} "; break;
                    case 3: chunk += QByteArray("{\\cf2 ") + word + "} "; break;
                    default: chunk += QByteArray(word) + " ";
                }
            }
            chunk += "\\par\n";
        }
        f.write(chunk);
        written += chunk.size();
    }
    f.write("}\n");
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int one = 1;
    char* args[] = {argv[0], nullptr};
    QApplication app(one, args);
    if (argc == 4 && std::string(argv[1]) == "--open")
        return Open(QString::fromLocal8Bit(argv[2]), qint64(std::atoi(argv[3])) * 1000);
    const int limit = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    QTemporaryDir temp;
    const QString dir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
    const QString text = QDir(dir).filePath("large.txt"), rtf = QDir(dir).filePath("large.rtf");
    const QString nearText = QDir(dir).filePath("near.txt"), nearRtf = QDir(dir).filePath("near.rtf");
    const QString line60 = QDir(dir).filePath("line60.txt"), line4 = QDir(dir).filePath("line4.txt");
    if (!QFile::exists(text)) MakeText(text, qint64(200) << 20);
    if (!QFile::exists(rtf)) MakeRtf(rtf, qint64(50) << 20);
    if (!QFile::exists(nearText)) MakeText(nearText, qint64(60) << 20);
    if (!QFile::exists(line60)) MakeOneLine(line60, qint64(60) << 20);
    if (!QFile::exists(line4)) MakeOneLine(line4, qint64(4) << 20);
    // About 970,000 characters in 6,000 paragraphs.
    if (!QFile::exists(nearRtf)) MakeRtf(nearRtf, qint64(1500) << 10);
    for (const QString& file : {text, rtf, nearText, line60, line4, nearRtf}) {
        std::printf("%s, %lld bytes\n", qPrintable(QFileInfo(file).fileName()), QFileInfo(file).size());
        std::fflush(stdout);
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QString::fromLocal8Bit(argv[0]), {"--open", file, QString::number(limit)});
        // Given up some time after the limit: the process may hang where
        // nothing measures it.
        if (!p.waitForFinished(int(std::min<qint64>(qint64(limit) * 4000 + 600000, INT32_MAX)))) {
            p.kill();
            p.waitForFinished();
            std::printf("  ended by the bench after %lld s\n", t.elapsed() / 1000);
        }
        std::printf("  whole process %lld ms\n", t.elapsed());
        std::fflush(stdout);
    }
    return 0;
}
