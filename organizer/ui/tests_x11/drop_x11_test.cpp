// Files dragged onto a folder gadget at a real X server (Xvfb, no window
// manager), from a separate Qt program that removes its files when it is
// told of a move, as Qt asks sources to, and from the gadget's own list:
// every answer the source gets is a copy, a move is the gadget's own, and
// the original goes only once the copy is whole. xdotool drives the pointer.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDrag>
#include <QFileSystemModel>
#include <QMouseEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "organizer/ui/dialogs.h"
#include "organizer/ui/gadgets/notes.h"
#include "organizer/ui/program.h"
#include "organizer/ui/telvobar.h"
#include "organizer/ui/tests/bar_env.h"
#include "platform/ui/navbar.h"
#include "platform/ui/tests/xserver_env.h"

namespace telvo::ui {
namespace {

namespace fs = std::filesystem;
using gadgets::FolderGadget;
using gadgets::NotesGadget;

// Counts the drag positions a widget is shown (the first is an enter) and
// the moves of a pressed mouse over it.
class DragPositions : public QObject {
public:
    int count = 0, pressedMoves = 0;
    std::function<void()> onPosition;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
            ++count;
            if (onPosition) onPosition();
        }
        if (e->type() == QEvent::MouseMove && static_cast<QMouseEvent*>(e)->buttons()) ++pressedMoves;
        return false;
    }
};

// The other program: a window at 20,20 that drags its files when pressed.
class DragSource {
public:
    explicit DragSource(const std::vector<std::string>& files, bool moveOnly = false) {
        QStringList args{"20", "20"};
        if (moveOnly) args.prepend("--move-only");
        for (const std::string& f : files) args << QString::fromStdString(f);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                         [this] { said_ += process_.readAllStandardOutput(); });
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QCoreApplication::applicationDirPath() + "/folder_drop_source", args);
    }
    ~DragSource() {
        process_.closeWriteChannel();
        if (!QTest::qWaitFor([this] { return process_.state() == QProcess::NotRunning; }, 60000)) process_.kill();
        process_.waitForFinished(5000);
    }
    bool WaitFor(const QString& line) {
        return QTest::qWaitFor([&] { return said_.split('\n').contains(line); }, 60000);
    }
    // What the drag's end told it ("copy", "move"), once it has ended.
    std::string Result() {
        QString result;
        const bool ended = QTest::qWaitFor(
            [&] {
                for (const QString& line : said_.split('\n'))
                    if (line.startsWith("result ")) result = line.mid(7);
                return !result.isEmpty();
            },
            60000);
        return ended ? result.toStdString() : "no end of the drag";
    }

private:
    QProcess process_;
    QString said_;
};

class FolderDropX11 : public test::BarProfile {
protected:
    void SetUp() override {
        if (!telvo::testing::HaveXServer()) GTEST_SKIP() << "no Xvfb";
        if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "no xdotool";
        BarProfile::SetUp();
        // The dragged files on another file system where there is one, so a
        // move is a copy that takes its time.
        char tmpl[] = "/dev/shm/telvo-drop-XXXXXX";
        if (fs::is_directory("/dev/shm") && ::mkdtemp(tmpl)) out = std::string(tmpl) + "/";
        else out = root + "outside/";
        fs::create_directories(out);
        ProgramOptions options;
        options.splash = false;
        options.bar.timers = false;
        program = std::make_unique<TelvoProgram>(options);
        ASSERT_TRUE(program->Start());
        TelvoBar& bar = *program->Bar();
        bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
        bar.Manager()->NewPage("Work");
        bar.Pages()->setActiveGroup(1);
        ASSERT_TRUE(bar.AddGadget("Notes"));
        NavStack* page = bar.PageBar(1);
        notes = dynamic_cast<NotesGadget*>(bar.GadgetAt(1, page->groupCount() - 1));
        ASSERT_NE(notes, nullptr);
        // Active, as a press on its list makes it: the list stays put then.
        page->setActiveGroup(page->groupCount() - 1);
        folder = notes->CurrentFolder().toStdString() + "/";
        fs::create_directories(folder);
        notes->View()->viewport()->installEventFilter(&positions);
        ASSERT_TRUE(Settled());
    }
    void TearDown() override {
        program.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::error_code ec;
        if (!out.empty()) fs::remove_all(out, ec);
        BarProfile::TearDown();
    }
    static void Xdotool(const QStringList& args) {
        EXPECT_EQ(QProcess::execute("/usr/bin/xdotool", args), 0) << args.join(' ').toStdString();
    }
    // The list laid out, no longer moved by what the bar still had to do:
    // the same place before and after a turn of the event loop.
    bool Settled() {
        QAbstractItemView* view = notes->View();
        QRect last;
        return QTest::qWaitFor(
            [&] {
                view->doItemsLayout();
                const QRect now(view->viewport()->mapToGlobal(QPoint()), view->viewport()->size());
                const bool same = now == last;
                last = now;
                return same;
            },
            30000);
    }
    static QStringList At(QPoint p) { return {"mousemove", QString::number(p.x()), QString::number(p.y())}; }
    // A point of the list's empty space, on the screen, as laid out now.
    QPoint EmptySpace() const {
        QWidget* viewport = notes->View()->viewport();
        return viewport->mapToGlobal(QPoint(viewport->width() / 2, viewport->height() - 6));
    }
    // Drags the source's files onto the list's empty space with key held
    // (none: the source proposes a move), and lets go once the list has
    // answered; false when the drag never got there. A refusal is answered
    // for the whole list, so no second position follows it.
    bool DragOntoList(DragSource& source, const char* key = nullptr, bool refused = false) {
        if (!source.WaitFor("ready")) return false;
        if (key) Xdotool({"keydown", key});
        Xdotool(At({100, 80}));
        Xdotool({"mousedown", "1"});
        if (!source.WaitFor("dragging")) return false;
        // Two positions: the source sends the second only once it has the
        // list's answer to the first, so it holds an answer at the release.
        bool reached = true;
        for (const QPoint step : {QPoint(0, 0), QPoint(0, -12)}) {
            if (refused && step != QPoint(0, 0)) break;
            const int before = positions.count;
            Xdotool(At(EmptySpace() + step));
            reached = reached && QTest::qWaitFor([&] { return positions.count > before; }, 60000);
        }
        Xdotool({"mouseup", "1"});
        if (key) Xdotool({"keyup", key});
        return reached;
    }

    std::unique_ptr<TelvoProgram> program;
    NotesGadget* notes = nullptr;
    std::string folder, out;
    DragPositions positions;
};

// Another program's drag: told of a copy however it was dropped; a move
// (proposed unless Ctrl is held) leaves the file in the folder only, a copy
// in both places, and a note dropped on the folder it lives in stays.
TEST_F(FolderDropX11, AnotherProgramIsToldOfACopyAndAMoveIsTheGadgetsOwn) {
    Write(folder + "own.rtf", "{\\rtf1 own}");
    struct Case {
        const char* name;
        const char* key;
        bool inFolder;   // the file dragged is one of the folder's notes
        bool kept;       // still where it was dragged from
    };
    for (const Case& c : {Case{"moved.txt", nullptr, false, false}, Case{"copied.txt", "ctrl", false, true},
                          Case{"own.rtf", nullptr, true, true}}) {
        const std::string from = (c.inFolder ? folder : out) + c.name;
        const std::string text = c.inFolder ? "{\\rtf1 own}" : std::string(2 << 20, 'x') + c.name;
        if (!c.inFolder) Write(from, text);
        QSignalSpy done(notes, &FolderGadget::dropFinished);
        DragSource source({from});
        ASSERT_TRUE(DragOntoList(source, c.key)) << c.name;
        EXPECT_EQ(source.Result(), "copy") << c.name;
        ASSERT_TRUE(done.count() > 0 || done.wait(60000)) << c.name;
        EXPECT_TRUE(Read(folder + c.name) == text) << c.name;
        EXPECT_EQ(fs::exists(from), c.kept) << c.name;
    }
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// A source that offers a move and nothing else is refused: no answer
// would keep its file, which stays where it was.
TEST_F(FolderDropX11, ASourceOfferingOnlyAMoveIsRefused) {
    Write(out + "only.txt", "only");
    DragSource source({out + "only.txt"}, true);
    ASSERT_TRUE(DragOntoList(source, nullptr, true));
    EXPECT_EQ(source.Result(), "none");
    EXPECT_FALSE(notes->Dropping());
    EXPECT_EQ(Read(out + "only.txt"), "only");
    EXPECT_FALSE(fs::exists(folder + "only.txt"));
    EXPECT_TRUE(messages.empty()) << messages.front();
}

// The list's own drag of a note onto the list, Shift held for a move: the
// drag is told of a copy too, and the note stays as it was.
TEST_F(FolderDropX11, ANoteDraggedOntoItsOwnListStays) {
    const std::string note = folder + "own.rtf";
    Write(note, "{\\rtf1 own}");
    QFileSystemModel* model = notes->Model();
    QAbstractItemView* view = notes->View();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->index(QString::fromStdString(note)).isValid(); }, 30000));
    ASSERT_TRUE(Settled());
    const QPoint item =
        view->viewport()->mapToGlobal(view->visualRect(model->index(QString::fromStdString(note))).center());
    const QPoint empty = EmptySpace();
    Xdotool({"keydown", "shift"});
    Xdotool(At(item));
    Xdotool({"mousedown", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return notes->Selected() == QStringList{QString::fromStdString(note)}; }, 30000));
    // One move readies the drag, the next starts it; from then on the
    // drag's own loop turns, and each step follows what it awaits.
    Xdotool(At(item + QPoint(0, 20)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return positions.pressedMoves > 0; }, 30000));
    std::vector<int> told;  // the drag's cursor once the list has answered: its action
    bool started = false, released = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (started || view->findChildren<QDrag*>().isEmpty()) return;
        started = true;
        QProcess::startDetached("/usr/bin/xdotool", At(empty + QPoint(0, -12)));
    });
    positions.onPosition = [&] {
        if (released) return;
        released = true;
        QTimer::singleShot(0, [&] {
            if (const QCursor* c = QGuiApplication::overrideCursor()) told.push_back(c->shape());
            QProcess::startDetached("/usr/bin/xdotool", {"mouseup", "1", "keyup", "shift"});
        });
    };
    watch.start(0);
    QSignalSpy done(notes, &FolderGadget::dropFinished);
    QProcess::startDetached("/usr/bin/xdotool", At(empty));
    ASSERT_TRUE(done.wait(60000));
    watch.stop();
    positions.onPosition = nullptr;
    EXPECT_TRUE(started && released);
    EXPECT_EQ(told, std::vector<int>{Qt::DragCopyCursor});
    EXPECT_EQ(Read(note), "{\\rtf1 own}");
    EXPECT_TRUE(messages.empty()) << messages.front();
}

}  // namespace
}  // namespace telvo::ui
