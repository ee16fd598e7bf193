// The calendar's dialogs keep their place (and size) in a registry store
// of their own per test, and a place that left the screen comes back on it.

#include "calendar/ui/dialogmetrics.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include "calendar/tests/helpers.h"
#include "calendar/ui/recurrencedialog.h"
#include "platform/registry.h"
#include "platform/ui/tests/ui_test_app.h"

namespace telvo::ui::scheduler {
namespace dialogmetrics_test {

using namespace telvo::calendar;
using calendar::testing::At;

struct KeptStore {
    QTemporaryDir dir;
    platform::Registry registry{dir.filePath("registry.ini").toStdString()};
    KeptStore() {
        test::ensureApp();
        SetDialogMetricsStore(&registry);
    }
    ~KeptStore() { SetDialogMetricsStore(nullptr); }
};

struct DialogMetricsTest : ::testing::Test {
    KeptStore kept;
    calendar::testing::StoreFixture f;
    std::unique_ptr<TSchedulerControlEvent> copy = std::make_unique<TSchedulerControlEvent>(f.store.get());
    DialogMetricsTest() {
        copy->SetStart(At(2026, 3, 3, 10));
        copy->SetFinish(At(2026, 3, 3, 10, 30));
    }
};

TEST_F(DialogMetricsTest, RecurrenceDialogReopensWhereItWasClosed) {
    QSize size;
    {
        RecurrenceDialog d(*copy, {});
        d.resize(d.width() + 40, d.height() + 30);
        d.move(30, 20);
        size = d.size();
        d.reject();
    }
    RecurrenceDialog again(*copy, {});
    EXPECT_EQ(again.frameGeometry().topLeft(), QPoint(30, 20));
    EXPECT_EQ(again.size(), size);
}

TEST_F(DialogMetricsTest, SelectionDialogKeepsItsPlaceButSizesToItsText) {
    {
        RecurrenceSelectionDialog d("Lunch", SelectionKind::Open);
        d.move(45, 35);
        d.accept();
    }
    RecurrenceSelectionDialog longer(QString("Quarterly planning ").repeated(12), SelectionKind::Delete);
    RecurrenceSelectionDialog plain("Lunch", SelectionKind::Delete);
    EXPECT_EQ(plain.frameGeometry().topLeft(), QPoint(45, 35));
    EXPECT_GT(longer.height(), plain.height());  // the kept size does not win over the text
}

TEST_F(DialogMetricsTest, APlaceOffTheScreenComesBackOnIt) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QPoint far : {QPoint(area.right() + 4000, 10), QPoint(-3000, -3000)}) {
        kept.registry.WriteInteger(std::string(kDialogMetricsKey) + "\\TfmRecurrenceSelectionForm", "Left", far.x());
        kept.registry.WriteInteger(std::string(kDialogMetricsKey) + "\\TfmRecurrenceSelectionForm", "Top", far.y());
        RecurrenceSelectionDialog d("Lunch", SelectionKind::Open);
        EXPECT_TRUE(area.contains(d.frameGeometry())) << far.x();
    }
}

TEST_F(DialogMetricsTest, NothingIsKeptWithoutAStore) {
    SetDialogMetricsStore(nullptr);
    {
        RecurrenceSelectionDialog d("Lunch", SelectionKind::Open);
        d.move(45, 35);
        d.accept();
    }
    EXPECT_FALSE(kept.registry.KeyExists(std::string(kDialogMetricsKey) + "\\TfmRecurrenceSelectionForm"));
}

TEST_F(DialogMetricsTest, ColumnWidthsRoundTripAndBadBytesChangeNothing) {
    StoreColumnWidths("W", {290, 0, 120});
    EXPECT_EQ(RestoreColumnWidths("W"), (ColumnWidths{290, 0, 120}));
    EXPECT_EQ(kept.registry.ReadBinary(std::string(kDialogMetricsKey) + "\\W", "ColumnWidths").size(), 12u);
    const struct {
        std::string bytes;
        ColumnWidths expected;
    } cases[] = {
        {std::string("\x22\x01\0\0", 4), {}},  // too short
        {std::string("\xff\xff\xff\xff\x10\0\0\0\0\0\x01\0", 12), {0, 16, 0}},  // negative, out of reason
    };
    for (const auto& c : cases) {
        kept.registry.WriteBinary(std::string(kDialogMetricsKey) + "\\W", "ColumnWidths", c.bytes);
        EXPECT_EQ(RestoreColumnWidths("W"), c.expected);
    }
}

}  // namespace dialogmetrics_test
}  // namespace telvo::ui::scheduler
