#include "platform/ui/editors.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateEdit>
#include <QImage>
#include <QTemporaryFile>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>

#include "common/datetime.h"
#include "organizer/memdata.h"
#include "organizer/ui/memdata_source.h"
#include "platform/ui/tests/ui_test_app.h"

namespace telvo::ui {
namespace {

QByteArray pngBytes(QColor c, int w = 4, int h = 3) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

// Two settings records, as a settings table holds them.
class EditorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureApp();
        table_ = std::make_unique<TMemData>(std::vector<FieldDef>{
            {"Path", FieldType::String, 200}, {"Reminder", FieldType::Integer, 0}, {"Due", FieldType::DateTime, 0},
            {"Start", FieldType::String, 5}, {"Color", FieldType::Integer, 0}, {"ColorText", FieldType::String, 12},
            {"Fontname", FieldType::String, 64}, {"Picture", FieldType::Graphic, 0}, {"Notes", FieldType::Memo, 0},
            {"Rate", FieldType::Float, 0}});
        table_->Open();
        const QStringList fonts = QFontComboBox().count() > 1 ? QStringList{QFontComboBox().itemText(0), QFontComboBox().itemText(1)} : QStringList{};
        for (int i = 0; i < 2; ++i) {
            table_->Append();
            table_->SetString("Path", i == 0 ? "/home/ann/notes" : "/srv/shared");
            table_->SetInteger("Reminder", i == 0 ? 15 : 30);
            table_->SetFloat("Due", EncodeDateTime(2026, 12, 14 + i, 9, 30, 0));
            table_->SetString("Start", i == 0 ? "08:00" : "13:45");
            table_->SetInteger("Color", i == 0 ? 0x0000FF : 0x808000);  // red; teal (red in the lowest byte)
            table_->SetString("ColorText", "255");
            if (fonts.size() == 2) table_->SetString("Fontname", fonts[i].toStdString());
            table_->SetString("Picture", pngBytes(i == 0 ? Qt::red : Qt::blue).toStdString());
            table_->SetString("Notes", i == 0 ? "first line\nsecond <b>line</b>" : "other");
            table_->SetFloat("Rate", i == 0 ? 1.5 : 2.25);
            table_->Post();
        }
        table_->First();
        source_ = std::make_unique<MemDataSource>(*table_);
    }
    void TearDown() override { source_.reset(); }

    std::unique_ptr<TMemData> table_;
    std::unique_ptr<MemDataSource> source_;
};

// One editor: how it shows a value, how a user changes it, what the field
// then holds.
struct EditorCase {
    const char* name;
    const char* field;
    std::function<QWidget*(DataSource&, const char*)> make;
    std::function<QVariant(QWidget*)> shown;
    std::function<void(QWidget*)> userChange;
    QVariant first, second, changed;  // shown on record 0, on record 1, stored after the change
};

template <typename E>
std::function<QWidget*(DataSource&, const char*)> maker(std::function<void(E*)> setup = {}) {
    return [setup](DataSource& ds, const char* field) {
        auto* e = new E;
        if (setup) setup(e);
        EXPECT_TRUE(e->bind(ds, field));
        return e;
    };
}

TEST_F(EditorsTest, EachEditorEditsPostsAndCancels) {
    QFontComboBox probe;
    ASSERT_GT(probe.count(), 2);
    const QString font0 = probe.itemText(0), font1 = probe.itemText(1), font2 = probe.itemText(2);
    const QByteArray green = pngBytes(Qt::green);
    const EditorCase cases[] = {
        {"button edit", "Path", maker<ButtonEdit>([](ButtonEdit* e) { e->addButton("..."); }),
         [](QWidget* w) { return QVariant(static_cast<ButtonEdit*>(w)->text()); },
         [](QWidget* w) { QTest::keyClicks(static_cast<ButtonEdit*>(w)->lineEdit(), "/x"); },
         QString("/home/ann/notes"), QString("/srv/shared"), QString("/home/ann/notes/x")},
        {"spin", "Reminder", maker<SpinEdit>(), [](QWidget* w) { return QVariant(static_cast<SpinEdit*>(w)->value()); },
         [](QWidget* w) { static_cast<SpinEdit*>(w)->stepBy(5); }, 15.0, 30.0, 20LL},
        {"spin with decimals", "Rate", maker<SpinEdit>([](SpinEdit* e) { e->setDecimals(2); }),
         [](QWidget* w) { return QVariant(static_cast<SpinEdit*>(w)->value()); },
         [](QWidget* w) { static_cast<SpinEdit*>(w)->setValue(3.75); }, 1.5, 2.25, 3.75},
        {"date keeps the time", "Due", maker<DateEdit>(),
         [](QWidget* w) { return QVariant(*static_cast<DateEdit*>(w)->date()); },
         [](QWidget* w) { static_cast<DateEdit*>(w)->dateEdit()->setDate(QDate(2027, 3, 1)); }, QDate(2026, 12, 14),
         QDate(2026, 12, 15), QDateTime(QDate(2027, 3, 1), QTime(9, 30), Qt::UTC)},
        {"time keeps the date", "Due", maker<TimeEdit>(),
         [](QWidget* w) { return QVariant(static_cast<TimeEdit*>(w)->time()); },
         [](QWidget* w) { static_cast<TimeEdit*>(w)->setTime(QTime(17, 5)); }, QTime(9, 30), QTime(9, 30),
         QDateTime(QDate(2026, 12, 14), QTime(17, 5), Qt::UTC)},
        {"time as text", "Start", maker<TimeEdit>(), [](QWidget* w) { return QVariant(static_cast<TimeEdit*>(w)->time()); },
         [](QWidget* w) { static_cast<TimeEdit*>(w)->setTime(QTime(6, 40)); }, QTime(8, 0), QTime(13, 45), QString("06:40")},
        {"colour", "Color", maker<ColorBox>(), [](QWidget* w) { return QVariant(static_cast<ColorBox*>(w)->color()); },
         [](QWidget* w) {
             auto* box = static_cast<ColorBox*>(w);
             const int navy = box->findText("Navy");
             box->setCurrentIndex(navy);
             emit box->activated(navy);
         },
         QColor(Qt::red), QColor(0x00, 0x80, 0x80), static_cast<qlonglong>(0x800000)},
        {"colour as text", "ColorText", maker<ColorBox>(), [](QWidget* w) { return QVariant(static_cast<ColorBox*>(w)->color()); },
         [](QWidget* w) {
             auto* box = static_cast<ColorBox*>(w);
             const int lime = box->findText("Lime");
             box->setCurrentIndex(lime);
             emit box->activated(lime);
         },
         QColor(Qt::red), QColor(Qt::red), QString("65280")},
        {"font name", "Fontname", maker<FontNameBox>(),
         [](QWidget* w) { return QVariant(static_cast<FontNameBox*>(w)->currentFont().family()); },
         [font2](QWidget* w) { static_cast<FontNameBox*>(w)->setCurrentFont(QFont(font2)); }, font0, font1, font2},
        {"image", "Picture", maker<ImageEdit>(), [](QWidget* w) { return QVariant(static_cast<ImageEdit*>(w)->imageData()); },
         [green](QWidget* w) { static_cast<ImageEdit*>(w)->setImageData(green); }, pngBytes(Qt::red),
         pngBytes(Qt::blue), green},
        {"memo", "Notes", maker<MemoEdit>(), [](QWidget* w) { return QVariant(static_cast<MemoEdit*>(w)->toPlainText()); },
         [](QWidget* w) { static_cast<MemoEdit*>(w)->appendPlainText("third"); },
         QString("first line\nsecond <b>line</b>"), QString("other"), QString("first line\nsecond <b>line</b>\nthird")},
    };
    for (const EditorCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::unique_ptr<QWidget> w(c.make(*source_, c.field));
        const int field = source_->fieldIndex(c.field);
        const QVariant stored = source_->value(field);
        EXPECT_EQ(c.shown(w.get()), c.first);

        c.userChange(w.get());
        EXPECT_EQ(source_->state(), DataState::Edit);
        EXPECT_EQ(source_->value(field), c.changed);
        source_->cancel();
        EXPECT_EQ(source_->value(field), stored);
        EXPECT_EQ(c.shown(w.get()), c.first);

        c.userChange(w.get());
        source_->post();
        EXPECT_EQ(source_->state(), DataState::Browse);
        EXPECT_EQ(source_->valueAt(0, field), c.changed);

        source_->moveTo(1);
        EXPECT_EQ(c.shown(w.get()), c.second);
        EXPECT_EQ(source_->state(), DataState::Browse);  // showing is no change
        w.reset();
        TearDown();
    }
}

TEST_F(EditorsTest, TodayButtonUsesTheInjectedToday) {
    DateEdit e;
    e.setTodayProvider([] { return QDate(2026, 2, 28); });
    ASSERT_TRUE(e.bind(*source_, "Due"));
    e.todayButton()->click();
    EXPECT_EQ(source_->value(source_->fieldIndex("Due")), QDateTime(QDate(2026, 2, 28), QTime(9, 30), Qt::UTC));
    source_->cancel();
    // An empty field shows an empty box.
    source_->edit();
    source_->setValue(source_->fieldIndex("Due"), QVariant());
    EXPECT_FALSE(e.date().has_value());
    EXPECT_EQ(e.dateEdit()->text().trimmed(), "");
}

TEST_F(EditorsTest, TwentyFourHourSwitchChangesOnlyTheDisplay) {
    TimeEdit e;
    ASSERT_TRUE(e.bind(*source_, "Start"));
    source_->moveTo(1);
    EXPECT_EQ(e.text(), "13:45");
    e.set24Hour(false);
    EXPECT_FALSE(e.is24Hour());
    EXPECT_EQ(e.text(), "1:45 PM");
    EXPECT_EQ(e.time(), QTime(13, 45));
    EXPECT_EQ(source_->state(), DataState::Browse);
}

TEST_F(EditorsTest, CustomColourIsAskedForAndListed) {
    ColorBox box;
    ASSERT_TRUE(box.bind(*source_, "Color"));
    QColor answer(0x12, 0x34, 0x56);
    std::vector<QColor> starts;
    box.setColorPicker([&](const QColor& start) {
        starts.push_back(start);
        return answer;
    });
    const int custom = box.findText("Custom...");
    ASSERT_GE(custom, 0);
    emit box.activated(custom);
    EXPECT_EQ(box.color(), answer);
    EXPECT_GE(box.findText("#123456"), 0);
    EXPECT_EQ(source_->value(source_->fieldIndex("Color")).toLongLong(), 0x563412);
    source_->post();
    // A refused pick keeps the colour.
    answer = QColor();
    emit box.activated(box.findText("Custom..."));
    EXPECT_EQ(box.color(), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(source_->state(), DataState::Browse);
    EXPECT_EQ(starts, (std::vector<QColor>{QColor(Qt::red), QColor(0x12, 0x34, 0x56)}));
}

TEST_F(EditorsTest, EditorsOnOneFieldFollowEachOther) {
    MemoEdit a, b;
    ASSERT_TRUE(a.bind(*source_, "Notes"));
    ASSERT_TRUE(b.bind(*source_, "notes"));
    a.setPlainText("shared");
    EXPECT_EQ(b.toPlainText(), "shared");
    source_->cancel();
    EXPECT_EQ(a.toPlainText(), b.toPlainText());
    EXPECT_EQ(a.toPlainText(), "first line\nsecond <b>line</b>");
}

TEST_F(EditorsTest, UnknownFieldAndPictureFiles) {
    ImageEdit e;
    EXPECT_FALSE(e.bind(*source_, "NoSuchField"));
    EXPECT_FALSE(e.link().bound());
    ASSERT_TRUE(e.bind(*source_, "Picture"));
    EXPECT_TRUE(e.hasImage());
    QTemporaryFile notAPicture;
    ASSERT_TRUE(notAPicture.open());
    notAPicture.write("plain text, no picture");
    notAPicture.close();
    EXPECT_FALSE(e.loadFromFile(notAPicture.fileName()));
    EXPECT_EQ(source_->state(), DataState::Browse);
    e.clear();
    EXPECT_FALSE(e.hasImage());
    EXPECT_TRUE(source_->value(source_->fieldIndex("Picture")).isNull());
}

}  // namespace
}  // namespace telvo::ui
