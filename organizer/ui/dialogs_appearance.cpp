// "Appearance", "Select Theme" and "Edit URL".
#include <QCheckBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "common/text.h"
#include "dialogs.h"
#include "organizer/datamodules.h"
#include "organizer/utils.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/ui/onscreen.h"
#include "telvobar.h"

namespace fs = std::filesystem;

namespace telvo::ui {

namespace {

void Fill(QWidget* swatch, TColor c) {
    QPalette p = swatch->palette();
    p.setColor(QPalette::Window, ToQColor(c));
    swatch->setPalette(p);
    swatch->setAutoFillBackground(true);
    swatch->setProperty("colour", static_cast<uint>(c));
}

std::string ThemesFolder() { return TelvoFolder() + "Themes"; }

}  // namespace

// ---- appearance ------------------------------------------------------------------

AppearanceDialog::AppearanceDialog(TelvoBar* bar, QWidget* parent) : QDialog(parent), bar_(bar) {
    setObjectName("frmColorPicker");
    setWindowTitle("Appearance");
    pick_ = [this](const QColor& start) -> std::optional<QColor> {
        const QColor c = QColorDialog::getColor(start, this, "Pick a colour");
        if (!c.isValid()) return std::nullopt;
        return c;
    };
    auto* v = new QVBoxLayout(this);
    v->addWidget(Text("Colors"));
    auto* grid = new QGridLayout;
    const char* labels[3] = {"Header", "Body", "Font"};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(Text(labels[i]), i, 0);
        auto* sw = new QFrame;
        sw->setFrameShape(QFrame::Box);
        sw->setMinimumSize(80, 22);
        swatches_[i] = sw;
        grid->addWidget(sw, i, 1);
        auto* pick = new QPushButton("...");
        connect(pick, &QPushButton::clicked, this, [this, i] {
            if (i == 0) PickHeader();
            else if (i == 1) PickBody();
            else PickFont();
        });
        grid->addWidget(pick, i, 2);
    }
    v->addLayout(grid);
    gradient_ = new QCheckBox("Show Gradient");
    gradient_->setChecked(false);
    connect(gradient_, &QCheckBox::clicked, this, [this](bool on) { bar_->SetUseGradient(on); });
    v->addWidget(gradient_);
    v->addWidget(Text("Font"));
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(Text("Name"));
    font_ = new QFontComboBox;
    font_->setCurrentFont(QFont(bar_->FontName()));
    connect(font_, &QFontComboBox::currentFontChanged, this, [this](const QFont& f) {
        TMemData& t = bar_->Data().TableSettings;
        t.Edit();
        t.SetString("Fontname", f.family().toStdString());
        t.Post();
        bar_->SetFontName(f.family());
    });
    fontRow->addWidget(font_, 1);
    v->addLayout(fontRow);
    v->addWidget(Text("Transparency"));
    auto* tRow = new QHBoxLayout;
    tRow->addWidget(Text("Telvo Transparency %"));
    transparency_ = new QSlider(Qt::Horizontal);
    transparency_->setRange(0, 9);
    transparency_->setValue(1);
    transparencyLabel_ = new QLabel;
    connect(transparency_, &QSlider::valueChanged, this, [this](int p) {
        transparencyLabel_->setNum(p);
        bar_->SetTransparency(p);
        TMemData& t = bar_->Data().TableSettings;
        t.Edit();
        t.SetInteger("Transparency", p);
        t.Post();
    });
    tRow->addWidget(transparency_, 1);
    tRow->addWidget(transparencyLabel_);
    v->addLayout(tRow);
    v->addWidget(Text("Note: Enabling transparency may adversely affect the performance of the computer"));
    auto* themes = new QHBoxLayout;
    auto* load = new QPushButton("Load theme from template");
    auto* save = new QPushButton("Save theme as template");
    connect(load, &QPushButton::clicked, this, [this] { ShowThemes(); });
    connect(save, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getSaveFileName(this, "Save theme", QString::fromStdString(ThemesFolder()),
                                                          "Theme Files (*.thm);;All Files (*)");
        if (file.isEmpty()) return;
        std::string name = file.toStdString();
        if (ExtractFileExt(name).empty()) name += ".thm";
        SaveTheme(name, [] {
            platform::MessageRequest r;
            r.kind = platform::MessageKind::Confirmation;
            r.text = "File Exists.  Overwrite?";
            return platform::showMessage(r) == platform::MessageAnswer::Yes;
        });
    });
    themes->addWidget(load);
    themes->addWidget(save);
    v->addLayout(themes);
    auto* close = new QPushButton("Close");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    v->addWidget(close, 0, Qt::AlignRight);
    PaintWithPanelColor(this, bar_->Style());
    transparencyLabel_->clear();
    // The stored position moves the slider from its initial 1.
    transparency_->setValue(std::clamp(static_cast<int>(bar_->Data().TableSettings.AsInteger("Transparency")), 0, 9));
    Refresh();
}

void AppearanceDialog::Refresh() {
    const bar::BarColors& c = bar_->Colors();
    Fill(swatches_[0], c.frame);
    Fill(swatches_[1], c.background);
    Fill(swatches_[2], c.font);
}

void AppearanceDialog::PickHeader() {
    bar::BarColors c = bar_->Colors();
    if (auto got = pick_(ToQColor(c.frame))) {
        c.frame = FromQColor(*got);
        c.own = true;
        bar_->SetColors(c);
        Refresh();
    }
}

void AppearanceDialog::PickBody() {
    bar::BarColors c = bar_->Colors();
    if (auto got = pick_(ToQColor(c.background))) {
        c.background = FromQColor(*got);
        c.own = true;
        bar_->SetColors(c);
        Refresh();
    }
}

void AppearanceDialog::PickFont() {
    bar::BarColors c = bar_->Colors();
    if (auto got = pick_(ToQColor(c.font))) {
        c.font = FromQColor(*got);
        c.own = true;
        bar_->SetColors(c);
        Refresh();
    }
}

void AppearanceDialog::LoadTheme(const std::string& fileName) {
    std::string text;
    try {
        text = platform::ReadFile(fileName);
    } catch (const std::exception&) {
        if (LowerCase(ExtractFileName(fileName)) != "basic.thm") return;
    }
    const auto theme = bar::ParseTheme(fileName, text);
    if (!theme) return;
    bar::BarColors c = bar_->Colors();
    c.background = theme->body;
    c.font = theme->font;
    c.frame = theme->header;
    c.own = true;
    bar_->SetColors(c);
    Refresh();
}

bool AppearanceDialog::SaveTheme(const std::string& fileName, const std::function<bool()>& confirmOverwrite) {
    // Cancel on "File Exists" keeps the file as it was.
    if (platform::FileExists(fileName) && !confirmOverwrite()) return false;
    const bar::BarColors& c = bar_->Colors();
    try {
        WriteUserFile(fileName, bar::ThemeText({c.background, c.font, c.frame}));
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Error, e.what());
        return false;
    }
    return true;
}

void AppearanceDialog::ShowThemes() {
    // Every colour the list applies repaints the events list; its actions
    // level makes that slow.
    const bool hideActions = bar_ && bar_->Calendar().EventActionsShown();
    if (hideActions) {
        platform::showMessage(platform::MessageKind::Information, kThemeActionsNotice);
        bar_->Calendar().ShowEventActions(false);
    }
    {
        ThemesDialog themes(this, ThemesFolder(), this);
        if (runThemes)
            runThemes(themes);
        else
            themes.exec();
    }
    if (hideActions) bar_->Calendar().ShowEventActions(true);
}

// ---- theme list ---------------------------------------------------------------------

ThemesDialog::ThemesDialog(AppearanceDialog* picker, const std::string& folder, QWidget* parent)
    : QDialog(parent), picker_(picker), folder_(folder) {
    setObjectName("frmThemes");
    setWindowTitle("Select Theme");
    auto* v = new QVBoxLayout(this);
    v->addWidget(Text("Select a theme"));
    files_ = new QListWidget;
    files_->installEventFilter(this);
    connect(files_, &QListWidget::itemClicked, this, [this] { ApplySelected(); });
    v->addWidget(files_, 1);
    auto* row = new QHBoxLayout;
    auto* del = new QPushButton("Delete");
    del->setObjectName("btnDelete");
    // Enter in the list never deletes: "Close" is the default.
    del->setAutoDefault(false);
    connect(del, &QPushButton::clicked, this, [this] {
        DeleteSelected([] {
            platform::MessageRequest r;
            r.kind = platform::MessageKind::Confirmation;
            r.text = "Delete themes?";
            return platform::showMessage(r) == platform::MessageAnswer::Yes;
        });
    });
    auto* close = new QPushButton("Close");
    close->setObjectName("btnClose");
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(del);
    row->addStretch();
    row->addWidget(close);
    v->addLayout(row);
    resize(300, 360);
    Fill();
}

void ThemesDialog::Fill() {
    files_->clear();
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_, ec))
        if (e.is_regular_file() && LowerCase(e.path().extension().string()) == ".thm")
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return CompareText(a, b) < 0; });
    for (const auto& n : names) files_->addItem(QString::fromStdString(n));
}

void ThemesDialog::ApplySelected() {
    if (!files_->currentItem()) return;
    picker_->LoadTheme(folder_ + "/" + files_->currentItem()->text().toStdString());
}

void ThemesDialog::DeleteSelected(const std::function<bool()>& confirm) {
    if (!files_->currentItem() || !confirm()) return;
    std::error_code ec;
    fs::remove(folder_ + "/" + files_->currentItem()->text().toStdString(), ec);
    Fill();
}

bool ThemesDialog::eventFilter(QObject* watched, QEvent* e) {
    if (watched == files_ && e->type() == QEvent::KeyRelease) {
        if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
            DeleteSelected([] {
                platform::MessageRequest r;
                r.kind = platform::MessageKind::Confirmation;
                r.text = "Delete themes?";
                return platform::showMessage(r) == platform::MessageAnswer::Yes;
            });
        } else {
            ApplySelected();
        }
    }
    return QDialog::eventFilter(watched, e);
}

// ---- search engine list ----------------------------------------------------------------

EditUrlDialog::EditUrlDialog(TMemData& engines, QWidget* parent) : QDialog(parent), engines_(engines) {
    setObjectName("frmEditUrl");
    setWindowTitle("Edit URL");
    auto* v = new QVBoxLayout(this);
    navigator_ = new QWidget;
    auto* nav = new QHBoxLayout(navigator_);
    nav->setContentsMargins(0, 0, 0, 0);
    auto* insert = new QPushButton("Insert");
    auto* remove = new QPushButton("Delete");
    connect(insert, &QPushButton::clicked, this, [this] { AddEngine(); });
    connect(remove, &QPushButton::clicked, this, [this] { DeleteEngine(); });
    nav->addWidget(insert);
    nav->addWidget(remove);
    nav->addStretch();
    navigator_->hide();
    v->addWidget(navigator_);
    grid_ = new QTableWidget(0, 3);
    grid_->setObjectName("Grid1");
    grid_->horizontalHeader()->hide();
    grid_->verticalHeader()->hide();
    grid_->setShowGrid(false);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setColumnWidth(0, 20);
    grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    grid_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grid_->setColumnHidden(2, true);
    grid_->setHorizontalHeaderLabels({"", "Search engine", "Address"});
    // An address shows on one line, its host and its query part both.
    grid_->setWordWrap(false);
    grid_->setTextElideMode(Qt::ElideMiddle);
    // Double-click or Enter picks the row, except while editing.
    connect(grid_, &QTableWidget::activated, this, [this](const QModelIndex& index) {
        if (edit_->isChecked()) return;
        Choose(index.row());
        accept();
    });
    connect(grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
        if (!filling_) CommitRow(it->row());
    });
    v->addWidget(grid_, 1);
    auto* row = new QHBoxLayout;
    edit_ = new QPushButton("Edit");
    edit_->setCheckable(true);
    connect(edit_, &QPushButton::toggled, this, [this](bool on) { SetEditing(on); });
    auto* close = new QPushButton("Close");
    connect(close, &QPushButton::clicked, this, [this] {
        if (grid_->currentRow() >= 0) Choose(grid_->currentRow());
        accept();
    });
    row->addWidget(edit_);
    row->addStretch();
    row->addWidget(close);
    v->addLayout(row);
    resize(260, 320);
    openingWidth_ = width();
    Fill();
}

int EditUrlDialog::RecordOfRow(int row) const {
    const QTableWidgetItem* it = grid_->item(row, 1);
    return it ? it->data(Qt::UserRole).toInt() : -1;
}

void EditUrlDialog::Fill() {
    filling_ = true;
    const int current = engines_.RecNo();
    struct Row {
        int record;
        std::string name, url, icon;
    };
    std::vector<Row> rows;
    for (int i = 0; i < engines_.RecordCount(); ++i) {
        engines_.MoveTo(i);
        rows.push_back({i, engines_.AsString("SearchEngine"), engines_.AsString("url"), engines_.AsString("favicon")});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return CompareText(a.name, b.name) < 0; });
    grid_->setRowCount(static_cast<int>(rows.size()));
    int selected = -1;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        auto* icon = new QTableWidgetItem;
        QPixmap pm;
        if (pm.loadFromData(reinterpret_cast<const uchar*>(rows[r].icon.data()), static_cast<uint>(rows[r].icon.size())))
            icon->setIcon(QIcon(pm));
        icon->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid_->setItem(r, 0, icon);
        auto* name = new QTableWidgetItem(QString::fromStdString(rows[r].name));
        name->setData(Qt::UserRole, rows[r].record);
        grid_->setItem(r, 1, name);
        auto* url = new QTableWidgetItem(QString::fromStdString(rows[r].url));
        url->setToolTip(url->text());
        grid_->setItem(r, 2, url);
        if (rows[r].record == current) selected = r;
    }
    if (current >= 0 && current < engines_.RecordCount()) engines_.MoveTo(current);
    if (selected >= 0) grid_->selectRow(selected);
    filling_ = false;
}

void EditUrlDialog::SetEditing(bool on) {
    navigator_->setVisible(on);
    grid_->horizontalHeader()->setVisible(on);
    grid_->setColumnHidden(2, !on);
    grid_->setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                              : QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(on ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
    // While editing, the names take the room they need and the addresses
    // the rest; otherwise the names fill the list.
    QHeaderView* header = grid_->horizontalHeader();
    header->setSectionResizeMode(1, on ? QHeaderView::ResizeToContents : QHeaderView::Stretch);
    header->setSectionResizeMode(2, on ? QHeaderView::Stretch : QHeaderView::Interactive);
    resize(on ? 500 : openingWidth_, height());
    // Opened beside the bar at the screen edge, the wider window moves in.
    keepOnScreen(this);
}

void EditUrlDialog::Choose(int row) {
    const int record = RecordOfRow(row);
    if (record >= 0 && record < engines_.RecordCount()) engines_.MoveTo(record);
}

bool EditUrlDialog::CommitRow(int row) {
    const int record = RecordOfRow(row);
    if (record < 0) return false;
    const std::string name = grid_->item(row, 1)->text().toStdString();
    const std::string url = grid_->item(row, 2) ? grid_->item(row, 2)->text().toStdString() : std::string();
    if (const std::string problem = bar::EngineUrlProblem(url); !problem.empty()) {
        platform::showMessage(platform::MessageKind::Information, problem);
        Fill();  // the stored address comes back
        return false;
    }
    engines_.MoveTo(record);
    engines_.Edit();
    engines_.SetString("SearchEngine", name);
    engines_.SetString("url", url);
    engines_.Post();
    return true;
}

void EditUrlDialog::AddEngine() {
    engines_.Append();
    engines_.SetString("SearchEngine", "New engine");
    engines_.SetString("url", "https://");
    engines_.Post();
    Fill();
}

void EditUrlDialog::DeleteEngine() {
    const int record = RecordOfRow(grid_->currentRow());
    if (record < 0) return;
    engines_.MoveTo(record);
    engines_.Delete();
    Fill();
}

}  // namespace telvo::ui
