// The bound editors on a settings record, with Post and Cancel.

#include <QBuffer>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "common/datetime.h"
#include "organizer/memdata.h"
#include "organizer/ui/memdata_source.h"
#include "platform/ui/demo/pages.h"
#include "platform/ui/editors.h"

namespace telvo::ui::demo {
namespace {

QByteArray samplePicture() {
    QImage img(160, 100, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 160, 100);
    g.setColorAt(0, QColor(70, 130, 180));
    g.setColorAt(1, QColor(250, 210, 120));
    p.fillRect(img.rect(), g);
    p.setBrush(QColor(255, 255, 255, 200));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(110, 35), 18, 18);
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

struct Sample {
    TMemData table{{{"DataFolder", FieldType::String, 200}, {"ReminderMinutes", FieldType::Integer, 0},
                    {"NextBackup", FieldType::DateTime, 0}, {"StartTime", FieldType::String, 5},
                    {"FontColor", FieldType::Integer, 0}, {"Fontname", FieldType::String, 64},
                    {"Logo", FieldType::Graphic, 0}, {"Signature", FieldType::Memo, 0}}};
    std::unique_ptr<MemDataSource> source;
};

QWidget* makeEditorsPage() {
    auto* page = new QWidget;
    auto sample = std::make_shared<Sample>();
    TMemData& t = sample->table;
    t.Open();
    t.Append();
    t.SetString("DataFolder", "/home/ann/.local/share/Telvo/Data");
    t.SetInteger("ReminderMinutes", 15);
    t.SetFloat("NextBackup", EncodeDateTime(2026, 12, 18, 21, 30, 0));
    t.SetString("StartTime", "08:30");
    t.SetInteger("FontColor", 0x800000);  // navy, red in the lowest byte
    t.SetString("Fontname", "DejaVu Sans");
    t.SetString("Logo", samplePicture().toStdString());
    t.SetString("Signature", "Best regards,\nAnn <ann@example.org>\n-- sent from Telvo");
    t.Post();
    sample->source = std::make_unique<MemDataSource>(t);
    DataSource& ds = *sample->source;

    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel("Settings record: every editor bound to one field");
    layout->addWidget(title);
    auto* form = new QFormLayout;
    auto* folder = new ButtonEdit;
    folder->addButton("...");
    folder->bind(ds, "DataFolder");
    form->addRow("Data folder (button edit):", folder);
    auto* spin = new SpinEdit;
    spin->setRange(0, 1440);
    spin->setSuffix(" min");
    spin->bind(ds, "ReminderMinutes");
    form->addRow("Reminder (spin):", spin);
    auto* date = new DateEdit;
    date->bind(ds, "NextBackup");
    form->addRow("Next backup (date, Today):", date);
    auto* time24 = new TimeEdit;
    time24->bind(ds, "StartTime");
    form->addRow("Start (24-hour):", time24);
    auto* time12 = new TimeEdit;
    time12->set24Hour(false);
    time12->bind(ds, "NextBackup");
    form->addRow("Backup time (AM/PM):", time12);
    auto* color = new ColorBox;
    color->bind(ds, "FontColor");
    form->addRow("Font colour (colour box):", color);
    auto* font = new FontNameBox;
    font->bind(ds, "Fontname");
    form->addRow("Font name:", font);
    auto* image = new ImageEdit;
    image->setMinimumHeight(110);
    image->bind(ds, "Logo");
    form->addRow("Logo (image):", image);
    auto* memo = new MemoEdit;
    memo->setMaximumHeight(90);
    memo->bind(ds, "Signature");
    form->addRow("Signature (memo):", memo);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox;
    QPushButton* post = buttons->addButton("Post", QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    auto* state = new QLabel;
    auto showState = [state, &ds] { state->setText(ds.state() == DataState::Browse ? "Browsing" : "Editing"); };
    showState();
    ds.subscribe([showState](const DataChange&) { showState(); });
    QObject::connect(post, &QPushButton::clicked, page, [&ds] { ds.post(); });
    QObject::connect(cancel, &QPushButton::clicked, page, [&ds] { ds.cancel(); });
    auto* row = new QHBoxLayout;
    row->addWidget(state);
    row->addWidget(buttons);
    layout->addLayout(row);
    layout->addStretch();
    // The record outlives the editors bound to it.
    auto* keeper = new QObject(page);
    QObject::connect(keeper, &QObject::destroyed, [sample] {});
    return page;
}

const bool registered = registerPage({"editors", makeEditorsPage, {}, {760, 640}});

}  // namespace
}  // namespace telvo::ui::demo
