// The customized event editor when the address book fails under it: the
// failure is said, the event's own values stay, and the editor stays open.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "calendar/dbstorage.h"
#include "calendar/tests/dbfixtures.h"
#include "calendar/ui/eventeditor.h"
#include "platform/ui/tests/ui_test_app.h"
#include "xbase/xbase.h"

namespace telvo::ui::scheduler {
namespace eventeditor_failures_test {

using namespace telvo::calendar;
using calendar::testing::At;
using calendar::testing::EventsTable;
using calendar::testing::Messages;

// One contact, "C3"; while broken every read fails as a damaged table's does.
struct FailingBook final : IContactBook {
    bool broken = false;
    std::string CurrentKey() override { return Read("C3"); }
    bool MoveTo(const std::string& key) override { return Read(key) == "C3"; }
    std::string Name() override { return Read("Cleo"); }
    std::string Surname() override { return Read("Ng"); }
    std::string Company() override { return Read("Orbit"); }
    std::string Read(const std::string& value) const {
        if (broken) throw xbase::Error("addrbook.dbf: read error");
        return value;
    }
};

struct BrokenBookFixture : ::testing::Test {
    EventsTable et;
    std::unique_ptr<TSchedulerDBStorage> store;
    FailingBook book;
    BrokenBookFixture() {
        test::ensureApp();
        et.Open();
        store = std::make_unique<TSchedulerDBStorage>(et.table);
        TSchedulerEvent* e = store->CreateEvent();
        e->SetCaption("Budget");
        e->SetStart(At(2026, 3, 3, 10));
        e->SetFinish(At(2026, 3, 3, 11));
        e->SetCustomFieldValueByName("Unique_id", Variant(std::string("C3")));
        e->SetCustomFieldValueByName("contact", Variant(std::string("Ng, Cleo")));
        e->SetCustomFieldValueByName("priority", Variant(std::string("Med")));
        e->SetCustomFieldValueByName("completed", Variant(true));
        e->Post();
    }
    std::string Field(const char* name) { return store->Events(0)->GetCustomFieldValueByName(name).ToString(); }
};

TEST_F(BrokenBookFixture, ALoadThatFailsIsSaidAndKeepsTheEventsValues) {
    Messages shown;
    book.broken = true;
    TSchedulerControlEvent copy(store->Events(0));
    CustomizedEventEditor editor(copy, &book);
    ASSERT_EQ(shown.seen.size(), 1u);
    EXPECT_EQ(shown.seen[0].text, "Can't load data\naddrbook.dbf: read error");
    EXPECT_EQ(shown.seen[0].kind, platform::MessageKind::Information);
    // The base values and the event's own custom values are loaded.
    EXPECT_EQ(editor.findChild<QComboBox*>("Subject2")->currentText(), "Budget");
    EXPECT_EQ(editor.findChild<QComboBox*>("ssComboPriority")->currentText(), "Med");
    EXPECT_TRUE(editor.findChild<QCheckBox*>("ssCompleted")->isChecked());
    // With the book back, OK saves them as they were.
    book.broken = false;
    editor.accept();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(Field("Unique_id"), "C3");
    EXPECT_EQ(Field("priority"), "Med");
    EXPECT_EQ(Field("completed"), "True");
}

TEST_F(BrokenBookFixture, APostThatFailsIsSaidAndTheEditorStaysOpen) {
    Messages shown;
    TSchedulerControlEvent copy(store->Events(0));
    CustomizedEventEditor editor(copy, &book);
    ASSERT_TRUE(shown.seen.empty());
    editor.findChild<QComboBox*>("Subject2")->setEditText("Budget review");
    const std::string before = calendar::testing::ReadAll(et.dir / "events.dbf");
    book.broken = true;
    editor.accept();
    ASSERT_EQ(shown.seen.size(), 1u);
    EXPECT_EQ(shown.seen[0].text, "Can't post data\naddrbook.dbf: read error");
    EXPECT_NE(editor.result(), QDialog::Accepted);
    EXPECT_EQ(calendar::testing::ReadAll(et.dir / "events.dbf"), before);
    EXPECT_EQ(store->Events(0)->Caption(), "Budget");
    // The values stay in the editor: OK again, with the book back, posts them.
    book.broken = false;
    editor.accept();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(store->Events(0)->Caption(), "Budget review");
    EXPECT_EQ(Field("contact"), "Ng, Cleo");
}

}  // namespace eventeditor_failures_test
}  // namespace telvo::ui::scheduler
