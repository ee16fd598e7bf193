// Another program's drag of files, as Qt asks a source to behave: its files
// offered for a copy or a move (a move proposed unless Ctrl is held), the
// action the target answered printed, and the files removed on a move.
//
//   folder_drop_source [--move-only] X Y FILE...
//       a window at X,Y; prints "ready", then "dragging" at the press that
//       starts the drag and "result copy|move|link|none" when it ends; it
//       offers the data until its input ends, then quits. --move-only
//       offers a move and nothing else.
#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include <unistd.h>

#include <cstdio>

// Sanitizer builds: what the X11 platform's libraries keep until exit is
// theirs, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }

namespace {

const char* Name(Qt::DropAction action) {
    switch (action) {
        case Qt::CopyAction: return "copy";
        case Qt::MoveAction: return "move";
        case Qt::LinkAction: return "link";
        default: return "none";
    }
}

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class Source : public QWidget {
public:
    Source(QStringList files, Qt::DropActions offered) : files_(std::move(files)), offered_(offered) {}

protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& f : files_) urls << QUrl::fromLocalFile(f);
        data->setUrls(urls);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        Say("dragging");
        const Qt::DropAction done = drag->exec(offered_);
        if (done == Qt::MoveAction)
            for (const QString& f : files_) QFile::remove(f);
        std::printf("result %s\n", Name(done));
        std::fflush(stdout);
    }

private:
    QStringList files_;
    Qt::DropActions offered_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool moveOnly = args.size() > 1 && args[1] == "--move-only";
    if (moveOnly) args.removeAt(1);
    if (args.size() < 4) return 2;
    Source window(args.mid(3), moveOnly ? Qt::DropActions(Qt::MoveAction) : Qt::CopyAction | Qt::MoveAction);
    window.setWindowTitle("drag source");
    window.setGeometry(args[1].toInt(), args[2].toInt(), 160, 120);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 3;
    // The target may ask for the data after the drag has ended.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[64];
        if (::read(0, buf, sizeof buf) <= 0) QCoreApplication::quit();
    });
    Say("ready");
    return app.exec();
}
