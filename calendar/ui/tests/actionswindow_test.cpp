// The actions windows on real "aactions" and "tactions" tables: drops,
// refusals, "Go" and the edit dialog through the services the organizer
// passes in, and the rows as python3-dbf reads them.

#include "calendar/ui/actionswindow.h"

#include <gtest/gtest.h>

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QUrl>
#include <cstdlib>

#include "calendar/tests/dbfixtures.h"
#include "platform/ui/adapters/xbase_source.h"
#include "platform/ui/grid.h"
#include "platform/ui/tests/ui_test_app.h"
#include "xbase/xbase.h"

namespace telvo::ui::scheduler {
namespace actionswindow_test {

using calendar::ActionUrlKind;
using calendar::testing::TempFolder;

// An empty actions table of a fresh data folder, open on its owner tag.
struct ActionsTable {
    TempFolder dir;
    std::string alias;
    xbase::Table table;
    explicit ActionsTable(ActionOwner owner) : alias(owner == ActionOwner::Event ? "aactions" : "tactions") {
        for (const auto& t : xbase::PristineTables())
            if (t.alias == alias) xbase::Table::Create(dir / (alias + ".dbf"), t.def);
        table.Open(dir.path.string(), alias);
        table.SetTag(owner == ActionOwner::Event ? "eventID" : "taskID");
    }
};

struct Recorded {
    std::vector<std::string> runs;
    std::vector<platform::MessageRequest> messages;
    platform::MessageAnswer answer = platform::MessageAnswer::Ok;
    int ids = 0;
    Recorded() {
        platform::setMessageHook([this](const platform::MessageRequest& r) {
            messages.push_back(r);
            return answer;
        });
    }
    ~Recorded() { platform::setMessageHook(nullptr); }
    ActionServices Services() {
        ActionServices s;
        s.run = [this](const std::string& url) { runs.push_back(url); };
        s.newUniqueId = [this] { return "2612150000000" + std::to_string(10000 + ++ids); };
        return s;
    }
};

const char* kOwners[] = {"EVENTID", "TASKID"};

TEST(ActionsWindow, ThreeDroppedFilesBecomeActionsOfTheOwner) {
    test::ensureApp();
    for (ActionOwner owner : {ActionOwner::Event, ActionOwner::Task}) {
        SCOPED_TRACE(owner == ActionOwner::Event ? "event" : "task");
        ActionsTable t(owner);
        Recorded rec;
        ActionsWindow w(owner, t.table, rec.Services());
        w.SetOwnerID("{OTHER}");
        EXPECT_EQ(w.AddLines({"/home/ann/elsewhere.txt"}), 1);
        w.SetOwnerID("{A1}");
        EXPECT_TRUE(w.VisibleRows().empty());

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile("/home/ann/Plan.odt"), QUrl::fromLocalFile("/home/ann/My Notes.txt"),
                      QUrl::fromLocalFile("/home/ann/\u00c9t\u00e9 2026.pdf")});
        EXPECT_EQ(w.DropData(&data), 3);
        EXPECT_EQ(w.VisibleRows().size(), 3u);
        EXPECT_TRUE(rec.messages.empty());
        w.SetOwnerID("{OTHER}");
        EXPECT_EQ(w.VisibleRows().size(), 1u);

        if (std::system("/usr/bin/python3 -c 'import dbf' 2>/dev/null") != 0) {
            ADD_FAILURE() << "python3-dbf is not installed";
            continue;
        }
        calendar::testing::WriteAll(t.dir / "read.py", R"(
import dbf, sys
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_WRITE)  # the code page is set only so
t.codepage = dbf.CodePage('utf8')
for r in t:
    print(repr([r[sys.argv[2].lower()].rstrip(), r.unique_id.rstrip(), r.desc.rstrip(), r.url.rstrip(), r.completed]))
)");
        int rc = 0;
        const std::string out = calendar::testing::Run("/usr/bin/python3 " + t.dir / "read.py" + " " + t.dir / (t.alias + ".dbf") + " " +
                                        kOwners[owner == ActionOwner::Task] + " 2>&1",
                                    rc);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_EQ(out,
                  "['{OTHER}', '261215000000010001', 'elsewhere', '/home/ann/elsewhere.txt', False]\n"
                  "['{A1}', '261215000000010002', 'Plan', '/home/ann/Plan.odt', False]\n"
                  "['{A1}', '261215000000010003', 'My Notes', '/home/ann/My Notes.txt', False]\n"
                  "['{A1}', '261215000000010004', '\u00c9t\u00e9 2026', '/home/ann/\u00c9t\u00e9 2026.pdf', False]\n");
    }
}

TEST(ActionsWindow, OverLongLinesAreRefusedByNameAndNeverCut) {
    test::ensureApp();
    ActionsTable t(ActionOwner::Task);
    Recorded rec;
    ActionsWindow w(ActionOwner::Task, t.table, rec.Services());
    w.SetOwnerID("{T1}");
    const std::string tooLong = "http://example.org/" + std::string(142, 'x');  // 161 bytes
    QMimeData data;
    data.setText(QString::fromStdString("dial:123\n" + tooLong + "\n"));
    EXPECT_EQ(w.DropData(&data), 1);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_NE(rec.messages[0].text.find(tooLong), std::string::npos);
    ASSERT_EQ(w.VisibleRows().size(), 1u);
    EXPECT_EQ(w.source().valueAt(w.VisibleRows()[0], w.source().fieldIndex("URL")).toString(), "dial:123");

    // A typed address is refused the same way, the stored one kept.
    const int row = w.VisibleRows()[0];
    const QModelIndex cell = w.grid()->gridModel()->indexOfSourceRow(row, 2);
    QAbstractItemDelegate* delegate = w.grid()->itemDelegateForColumn(2);
    ASSERT_NE(delegate, nullptr);
    QLineEdit typed;
    typed.setText(QString::fromStdString(tooLong));
    rec.messages.clear();
    delegate->setModelData(&typed, w.grid()->gridModel(), cell);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_NE(rec.messages[0].text.find(tooLong), std::string::npos);
    EXPECT_EQ(w.source().valueAt(row, w.source().fieldIndex("URL")).toString(), "dial:123");
    typed.setText("dial:456");
    delegate->setModelData(&typed, w.grid()->gridModel(), cell);
    EXPECT_EQ(w.source().valueAt(row, w.source().fieldIndex("URL")).toString(), "dial:456");
    rec.messages.clear();

    // HTML from a browser loses its tags.
    QMimeData html;
    html.setHtml("<a href=\"http://x.org/a.html\">http://x.org/a.html</a>");
    EXPECT_EQ(w.DropData(&html), 1);
    EXPECT_EQ(w.VisibleRows().size(), 2u);

    // Without an owner nothing is added.
    w.SetOwnerID("");
    rec.messages.clear();
    EXPECT_EQ(w.AddLines({"dial:1"}), 0);
    EXPECT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(w.source().recordCount(), 2);
}

TEST(ActionsWindow, GoAndTheEditDialogGoThroughTheServices) {
    test::ensureApp();
    ActionsTable t(ActionOwner::Task);
    Recorded rec;
    ActionServices services = rec.Services();
    std::vector<std::pair<ActionUrlKind, QString>> opened;
    QString typed;
    bool accept = true;
    services.runEditDialog = [&](ActionEditDialog& d) {
        opened.emplace_back(d.Kind(), d.Field(d.Kind())->text());
        if (!typed.isEmpty()) d.Field(d.Kind())->setText(typed);
        return accept;
    };
    ActionsWindow w(ActionOwner::Task, t.table, services);
    w.SetOwnerID("{T1}");
    ASSERT_EQ(w.AddLines({"dial:123", "https://example.org/a"}), 2);
    const auto rows = w.VisibleRows();
    ASSERT_EQ(rows.size(), 2u);
    const int url = w.source().fieldIndex("URL");
    auto rowOf = [&](const QString& value) {
        for (int r : w.VisibleRows())
            if (w.source().valueAt(r, url).toString() == value) return r;
        return -1;
    };
    // The "Go" link of a row hands its address on.
    emit w.grid()->linkClicked(rowOf("https://example.org/a"), 4);
    emit w.grid()->linkClicked(rowOf("dial:123"), 4);
    EXPECT_EQ(rec.runs, (std::vector<std::string>{"https://example.org/a", "dial:123"}));
    // Both buttons of every row say what they do; the other cells keep
    // their own hints.
    w.show();
    for (int row : rows) {
        const QModelIndex at = w.grid()->gridModel()->indexOfSourceRow(row);
        auto centre = [&](int column) { return w.grid()->visualRect(at.siblingAtColumn(column)).center(); };
        EXPECT_EQ(w.ButtonHint(centre(3)), "Click here to edit the url");
        EXPECT_EQ(w.ButtonHint(centre(4)), "Click here to test the action");
        EXPECT_EQ(w.ButtonHint(centre(2)), "");
        QHelpEvent help(QEvent::ToolTip, centre(4), w.grid()->viewport()->mapToGlobal(centre(4)));
        QApplication::sendEvent(w.grid()->viewport(), &help);
        EXPECT_EQ(QToolTip::text(), "Click here to test the action");
        QToolTip::hideText();
    }
    w.hide();

    // The secure address opens on the file page; a number alone on the
    // dial page, and the edited number goes back with its prefix.
    emit w.grid()->linkClicked(rowOf("https://example.org/a"), 3);
    typed = "555 0100";
    emit w.grid()->linkClicked(rowOf("dial:123"), 3);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], std::make_pair(ActionUrlKind::FileOrApplication, QString("https://example.org/a")));
    EXPECT_EQ(opened[1], std::make_pair(ActionUrlKind::Dial, QString("123")));
    EXPECT_NE(rowOf("dial:555 0100"), -1);
    // Cancel writes nothing.
    accept = false;
    typed = "999";
    w.EditUrl(rowOf("dial:555 0100"));
    EXPECT_NE(rowOf("dial:555 0100"), -1);
}

TEST(ActionsWindow, TheMemoIsKeptWithItsAction) {
    test::ensureApp();
    ActionsTable t(ActionOwner::Event);
    Recorded rec;
    ActionsWindow w(ActionOwner::Event, t.table, rec.Services());
    w.SetOwnerID("{E1}");
    ASSERT_EQ(w.AddLines({"/a/one.txt", "/a/two.txt"}), 2);
    w.SetOwnerID("{E1}");
    auto* memo = w.findChild<QPlainTextEdit*>("Memo");
    ASSERT_NE(memo, nullptr);
    memo->insertPlainText("call back first");
    // Another owner, a new action (rows move) and Exit each keep it.
    w.SetOwnerID("{E2}");
    w.NewAction();
    w.SetOwnerID("{E1}");
    const int comment = w.source().fieldIndex("COMMENT");
    int found = 0;
    for (int r = 0; r < w.source().recordCount(); ++r)
        found += w.source().valueAt(r, comment).toString() == "call back first";
    EXPECT_EQ(found, 1);
    EXPECT_EQ(memo->toPlainText(), w.source().valueAt(w.VisibleRows().front(), comment).toString());
    memo->clear();
    memo->insertPlainText("changed");
    w.Exit();
    EXPECT_EQ(w.source().valueAt(w.VisibleRows().front(), comment).toString(), "changed");
    EXPECT_EQ(rec.messages.size(), 0u);
}

TEST(ActionEditDialog, OnlyTheChosenKindsTabShows) {
    test::ensureApp();
    ActionEditDialog d;
    d.SetUrl("email:ann@example.org");
    EXPECT_EQ(d.Kind(), ActionUrlKind::Email);
    EXPECT_EQ(d.Field(ActionUrlKind::Email)->text(), "ann@example.org");
    auto* tabs = d.findChild<QTabWidget*>("PageControl1");
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < tabs->count(); ++i) EXPECT_EQ(tabs->isTabVisible(i), i == 4) << i;
    d.ShowKindPage(ActionUrlKind::Skype);
    d.Field(ActionUrlKind::Skype)->setText("echo123");
    EXPECT_EQ(d.Url(), "skype:echo123");
}

TEST(ActionsWindow, NewActionAndDeleteAfterTheQuestion) {
    test::ensureApp();
    ActionsTable t(ActionOwner::Event);
    Recorded rec;
    ActionsWindow w(ActionOwner::Event, t.table, rec.Services());
    w.SetOwnerID("{E1}");
    w.DeleteSelected();
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].text, "Please select actions to delete.");

    w.NewAction();
    w.NewAction();
    ASSERT_EQ(w.VisibleRows().size(), 2u);
    const int row = w.grid()->focusedSourceRow();
    ASSERT_GE(row, 0);
    EXPECT_EQ(w.source().valueAt(row, w.source().fieldIndex("EVENTID")).toString(), "{E1}");
    EXPECT_EQ(w.source().valueAt(row, w.source().fieldIndex("COMPLETED")).toBool(), false);
    EXPECT_FALSE(w.source().valueAt(row, w.source().fieldIndex("UNIQUE_ID")).toString().isEmpty());

    rec.messages.clear();
    rec.answer = platform::MessageAnswer::Cancel;
    w.DeleteSelected();
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].text,
              "Accepting this option will delete 1 entries\nand all data associated with them\n\nDelete selected entries?");
    EXPECT_EQ(w.VisibleRows().size(), 2u);
    rec.answer = platform::MessageAnswer::Ok;
    w.DeleteSelected();
    EXPECT_EQ(w.VisibleRows().size(), 1u);
    EXPECT_EQ(w.source().recordCount(), 1);
}

}  // namespace actionswindow_test
}  // namespace telvo::ui::scheduler
