// The skin applier of the demo and a page showing the user skin's elements
// beside the common controls in its palette.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "pages.h"
#include "platform/folders.h"
#include "platform/ui/skins.h"

namespace telvo::ui::demo {
namespace {

// The demo is built beside the tests, the skin file in the program folder.
QString containerPath() {
    // The skin file in the program folder is preferred. ProgramFolder's string is joined directly
    // to kSkinFileName, with no separator added.
    const QString inProgramFolder = QString::fromStdString(platform::ProgramFolder()) + kSkinFileName;
    if (QFileInfo::exists(inProgramFolder)) return inProgramFolder;
    // Otherwise the path in ../bin beside the executable's folder is returned, whether or not the
    // file exists there.
    return QDir(QApplication::applicationDirPath()).filePath(QString("../bin/") + kSkinFileName);
}

// A framed tile showing one element's name and its colour as uppercase #RRGGBB, or "(none)" when
// the user skin gives no colour for it.
QWidget* swatch(const QString& element) {
    auto* label = new QLabel;
    const std::optional<QColor> c = skinController().elementColor(element);
    // Plain text, so an element name is never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(element + "\n" + (c ? c->name(QColor::HexRgb).toUpper() : QString("(none)")));
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumSize(190, 64);
    if (c) {
        label->setAutoFillBackground(true);
        QPalette pal = label->palette();
        pal.setColor(QPalette::Window, *c);
        // The text is whichever of black or white contrasts more with the fill, and a tie picks
        // black; a white fill gets black text.
        pal.setColor(QPalette::WindowText, contrastRatio(*c, Qt::black) >= contrastRatio(*c, Qt::white) ? Qt::black : Qt::white);
        label->setPalette(pal);
    }
    label->setFrameShape(QFrame::Box);
    return label;
}

// The page is built once from the user skin held by the controller at that moment. Nothing here
// rebuilds it after a later load.
QWidget* makeSkinPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    const std::optional<Skin>& skin = skinController().userSkin();
    // With no skin loaded, the title says so instead of showing a name.
    auto* title = new QLabel(QString("User skin: ") + (skin ? skin->name : QString("none loaded")));
    title->setTextFormat(Qt::PlainText);
    QFont f = title->font();
    f.setPointSize(f.pointSize() + 4);
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);

    auto* elements = new QGroupBox("Skin elements");
    auto* row = new QHBoxLayout(elements);
    // Each element is looked up separately, so a name the skin lacks shows "(none)" rather than
    // failing.
    for (const char* e : {"ContentColor", "ContainerBorderColor", "HeaderBackgroundColor"}) row->addWidget(swatch(e));
    layout->addWidget(elements);

    auto* controls = new QGroupBox("Controls in the skin's palette");
    auto* grid = new QGridLayout(controls);
    grid->addWidget(new QLabel("Subject:"), 0, 0);
    grid->addWidget(new QLineEdit("Team meeting at ten"), 0, 1);
    auto* placeholder = new QLineEdit;
    placeholder->setPlaceholderText("Type keywords here and press Enter to search on the web");
    grid->addWidget(placeholder, 1, 1);
    auto* combo = new QComboBox;
    // The entries follow kSkins order. The entry whose name matches the loaded skin becomes
    // current; otherwise the first item added stays current.
    for (const SkinEntry& s : kSkins) {
        combo->addItem(s.caption);
        if (skin && skin->name == s.name) combo->setCurrentIndex(combo->count() - 1);
    }
    grid->addWidget(new QLabel("Skin:"), 2, 0);
    grid->addWidget(combo, 2, 1);
    auto* check = new QCheckBox("Show gradient");
    check->setChecked(true);
    grid->addWidget(check, 3, 1);
    auto* disabled = new QCheckBox("Disabled option");
    disabled->setEnabled(false);
    grid->addWidget(disabled, 4, 1);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton("OK");
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(new QPushButton("Cancel"));
    auto* off = new QPushButton("Disabled");
    off->setEnabled(false);
    buttons->addWidget(off);
    buttons->addStretch();
    grid->addLayout(buttons, 5, 1);
    auto* list = new QListWidget;
    for (const char* item : {"Calendar", "Events", "Tasks", "EMail", "Notes"}) list->addItem(item);
    list->setAlternatingRowColors(true);
    list->setCurrentRow(1);
    // The list spans all six rows, 0 to 5, in column 2.
    grid->addWidget(list, 0, 2, 6, 1);
    // Columns 1 and 2 share the spare width equally, while the labels in column 0 keep their
    // natural width.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    layout->addWidget(controls);
    layout->addStretch(1);
    return page;
}

// Runs during static initialisation. Indexes outside kSkins, such as -1 or kSkins.size(), load
// nothing.
const bool applierRegistered = registerSkinApplier([](int n) {
    if (n >= 0 && n < static_cast<int>(kSkins.size())) skinController().loadSkin(containerPath(), kSkins[n].name);
});
// The third member is left empty; the tray page passes its grab function there.
const bool pageRegistered = registerPage({"skins", makeSkinPage, {}, {900, 560}});

}  // namespace
}  // namespace telvo::ui::demo
