#include "notifier/ui/customize.h"

#include "common/inifile.h"
#include "common/text.h"
#include "notifier/ui/translate.h"
#include "notifier/userfiles.h"
#include "notifier/utils.h"
#include "platform/hooks.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace telvo::notifier::ui {

namespace {

constexpr const char* kSectionPrefix = "Bar.";
constexpr const char* kSeparator = "-";

// What a bar puts in its place of each action.
std::string NameOf(const QAction* a) {
    return a->isSeparator() ? kSeparator : a->objectName().toStdString();
}

} // namespace

std::string CustomizeFileName(bool preview) {
    return preview ? "Preview.customize" : "TelvoPop.customize";
}

std::vector<BarLayout> ReadCustomizeFile(const std::string& path) {
    std::vector<BarLayout> bars;
    const TMemIniFile ini = ReadIni(path);
    for (const std::string& section : ini.ReadSections()) {
        if (section.size() <= 4 || !SameText(section.substr(0, 4), kSectionPrefix))
            continue;
        BarLayout b;
        b.Bar = section.substr(4);
        for (const std::string& name : SplitString(ini.ReadString(section, "Actions", ""), ',')) {
            const std::string n = Trim(name);
            if (!n.empty())
                b.Actions.push_back(n);
        }
        b.Captions = int(std::clamp<long long>(ini.ReadInteger(section, "Captions", 0), 0, 2));
        bars.push_back(std::move(b));
    }
    return bars;
}

void WriteCustomizeFile(const std::string& path, const std::vector<BarLayout>& bars) {
    TMemIniFile ini = ReadIni(path);
    ini.Clear();
    for (const BarLayout& b : bars) {
        const std::string section = kSectionPrefix + b.Bar;
        ini.WriteString(section, "Actions", JoinStrings(b.Actions, ","));
        ini.WriteInteger(section, "Captions", b.Captions);
    }
    WriteIni(ini, false);  // no secret in it
}

std::string CustomizeFileToRead(const std::string& userFolder, const std::string& programFolder,
                                bool preview) {
    const std::string user = AddBackSlash(userFolder) + CustomizeFileName(preview);
    if (std::filesystem::is_regular_file(user))
        return user;
    return AddBackSlash(programFolder) + CustomizeFileName(preview);
}

BarLayout LayoutOf(const QToolBar* bar) {
    BarLayout b;
    b.Bar = bar->objectName().toStdString();
    for (const QAction* a : bar->actions()) {
        const std::string name = NameOf(a);
        if (!name.empty())
            b.Actions.push_back(name);
    }
    switch (bar->toolButtonStyle()) {
    case Qt::ToolButtonIconOnly:
        b.Captions = 0;
        break;
    case Qt::ToolButtonTextUnderIcon:
        b.Captions = 2;
        break;
    default:
        b.Captions = 1;
        break;
    }
    return b;
}

void ApplyBarLayout(QToolBar* bar, const BarLayout& layout,
                    const std::vector<QAction*>& available) {
    const QList<QAction*> before = bar->actions();
    auto find = [&](const std::string& name) -> QAction* {
        for (QAction* a : before)
            if (!a->isSeparator() && a->objectName().toStdString() == name)
                return a;
        for (QAction* a : available)
            if (a && a->objectName().toStdString() == name)
                return a;
        return nullptr;
    };
    std::vector<QAction*> order;
    for (QAction* a : before)
        if (!a->isSeparator() && a->objectName().isEmpty())
            order.push_back(a);
    std::set<QAction*> placed(order.begin(), order.end());
    for (const std::string& name : layout.Actions) {
        if (name == kSeparator) {
            order.push_back(nullptr);
        } else if (QAction* a = find(name); a && placed.insert(a).second) {
            order.push_back(a);
        }
    }
    // Removing an action keeps a widget action's widget for the next time.
    for (QAction* a : before) {
        bar->removeAction(a);
        if (a->isSeparator() && a->parent() == bar)
            delete a;
    }
    for (QAction* a : order) {
        if (a)
            bar->addAction(a);
        else
            bar->addSeparator();
    }
    bar->setToolButtonStyle(layout.Captions == 0   ? Qt::ToolButtonIconOnly
                            : layout.Captions == 2 ? Qt::ToolButtonTextUnderIcon
                                                   : Qt::ToolButtonTextBesideIcon);
}

void ApplyCustomizeFile(const std::string& path, const std::vector<QToolBar*>& bars,
                        const std::vector<QAction*>& available) {
    for (const BarLayout& layout : ReadCustomizeFile(path))
        for (QToolBar* bar : bars)
            if (bar && bar->objectName().toStdString() == layout.Bar)
                ApplyBarLayout(bar, layout, available);
}

// ------------------------------------------------------------ dialog

CustomizeDialog::CustomizeDialog(std::vector<QToolBar*> bars, std::vector<QAction*> available,
                                 std::string userFile, QWidget* parent)
    : QDialog(parent), bars_(bars.begin(), bars.end()), available_(std::move(available)),
      userFile_(std::move(userFile)) {
    setObjectName("frmCustomize");
    setWindowTitle("Customize");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // The actions on the bars can always go back on them.
    for (QToolBar* bar : bars)
        for (QAction* a : bar->actions())
            if (!a->isSeparator() && !a->objectName().isEmpty() &&
                std::find(available_.begin(), available_.end(), a) == available_.end())
                available_.push_back(a);

    auto* grid = new QGridLayout(this);
    auto* barLabel = new QLabel("&Toolbar:", this);
    barBox_ = new QComboBox(this);
    barBox_->setObjectName("cmbBar");
    barBox_->setProperty("noTranslate", true);
    barLabel->setBuddy(barBox_);
    for (QToolBar* bar : bars)
        barBox_->addItem(bar->windowTitle().isEmpty() ? bar->objectName() : bar->windowTitle());
    auto* categoryLabel = new QLabel("&Categories:", this);
    categoryBox_ = new QComboBox(this);
    categoryBox_->setObjectName("cmbCategory");
    categoryLabel->setBuddy(categoryBox_);
    commands_ = new QListWidget(this);
    commands_->setObjectName("lstCommands");
    onBar_ = new QListWidget(this);
    onBar_->setObjectName("lstBarCommands");
    auto* captionsLabel = new QLabel("Caption &Options:", this);
    captionsBox_ = new QComboBox(this);
    captionsBox_->setObjectName("cmbCaptionOptions");
    SetComboItems(captionsBox_, {"None", "Selective", "All"}, nullptr);
    captionsLabel->setBuddy(captionsBox_);

    auto* add = new QPushButton("&Add >", this);
    add->setObjectName("btnAddCommand");
    auto* remove = new QPushButton("< &Remove", this);
    remove->setObjectName("btnRemoveCommand");
    auto* up = new QPushButton("Move &Up", this);
    up->setObjectName("btnCommandUp");
    auto* down = new QPushButton("Move &Down", this);
    down->setObjectName("btnCommandDown");
    auto* separator = new QPushButton("&Separator", this);
    separator->setObjectName("btnAddSeparator");
    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    for (QPushButton* b : {add, remove, up, down, separator})
        middle->addWidget(b);
    middle->addStretch(1);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    close->button(QDialogButtonBox::Close)->setText("Close");

    grid->addWidget(barLabel, 0, 0);
    grid->addWidget(barBox_, 0, 1, 1, 3);
    grid->addWidget(categoryLabel, 1, 0);
    grid->addWidget(categoryBox_, 1, 1);
    grid->addWidget(new QLabel("Commands on the toolbar:", this), 1, 3);
    grid->addWidget(commands_, 2, 0, 1, 2);
    grid->addLayout(middle, 2, 2);
    grid->addWidget(onBar_, 2, 3);
    grid->addWidget(captionsLabel, 3, 0);
    grid->addWidget(captionsBox_, 3, 1);
    grid->addWidget(close, 4, 0, 1, 4);
    resize(560, 380);

    connect(barBox_, &QComboBox::currentIndexChanged, this, [this](int i) { SelectBar(i); });
    connect(categoryBox_, &QComboBox::currentIndexChanged, this, [this] { FillCommands(); });
    connect(captionsBox_, &QComboBox::activated, this, [this](int i) { SetCaptions(i); });
    connect(add, &QPushButton::clicked, this, [this] { AddSelected(); });
    connect(remove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
    connect(up, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
    connect(down, &QPushButton::clicked, this, [this] { MoveSelected(1); });
    connect(separator, &QPushButton::clicked, this, [this] { AddSeparator(); });
    connect(commands_, &QListWidget::itemDoubleClicked, this, [this] { AddSelected(); });
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    FillCategories();
    SelectBar(bars_.empty() ? -1 : 0);
}

bool CustomizeDialog::MadeFor(const std::vector<QToolBar*>& bars) const {
    if (bars.size() != bars_.size()) return false;
    for (size_t i = 0; i < bars.size(); ++i)
        if (!bars_[i] || bars_[i] != bars[i]) return false;
    return true;
}

QToolBar* CustomizeDialog::Bar() const {
    const int i = barBox_->currentIndex();
    return i >= 0 && i < int(bars_.size()) ? bars_[size_t(i)] : nullptr;
}

QAction* CustomizeDialog::Find(const std::string& name) const {
    for (QAction* a : available_)
        if (a->objectName().toStdString() == name)
            return a;
    return nullptr;
}

void CustomizeDialog::FillCategories() {
    QStringList categories;
    for (QAction* a : available_) {
        const QString c = a->property("category").toString();
        if (!c.isEmpty() && !categories.contains(c))
            categories << c;
    }
    const QSignalBlocker block(categoryBox_);
    categoryBox_->clear();
    AddComboItem(categoryBox_, "All Commands", nullptr);
    categoryBox_->setItemData(0, QString(), Qt::UserRole);
    for (const QString& c : categories) {
        AddComboItem(categoryBox_, c, nullptr);
        categoryBox_->setItemData(categoryBox_->count() - 1, c, Qt::UserRole);
    }
    categoryBox_->setCurrentIndex(0);
    FillCommands();
}

void CustomizeDialog::FillCommands() {
    const QString category = categoryBox_->currentData(Qt::UserRole).toString();
    commands_->clear();
    for (QAction* a : available_) {
        if (!category.isEmpty() && a->property("category").toString() != category)
            continue;
        auto* item = new QListWidgetItem(a->icon(), QString(a->text()).remove('&'), commands_);
        item->setData(Qt::UserRole, a->objectName());
    }
}

void CustomizeDialog::FillBarList() {
    onBar_->clear();
    QToolBar* bar = Bar();
    if (!bar)
        return;
    for (const std::string& name : LayoutOf(bar).Actions) {
        QAction* a = name == kSeparator ? nullptr : Find(name);
        auto* item = new QListWidgetItem(onBar_);
        item->setData(Qt::UserRole, QString::fromStdString(name));
        if (a) {
            item->setIcon(a->icon());
            item->setText(QString(a->text()).remove('&'));
        } else {
            item->setText(QStringLiteral("--------"));
        }
    }
    captionsBox_->setCurrentIndex(LayoutOf(bar).Captions);
}

void CustomizeDialog::SelectBar(int index) {
    if (barBox_->currentIndex() != index)
        barBox_->setCurrentIndex(index);
    FillBarList();
}

void CustomizeDialog::Apply() {
    QToolBar* bar = Bar();
    if (!bar)
        return;
    BarLayout layout;
    layout.Bar = bar->objectName().toStdString();
    for (int i = 0; i < onBar_->count(); ++i)
        layout.Actions.push_back(onBar_->item(i)->data(Qt::UserRole).toString().toStdString());
    layout.Captions = std::max(0, captionsBox_->currentIndex());
    ApplyBarLayout(bar, layout, available_);
}

void CustomizeDialog::AddSelected() {
    QListWidgetItem* item = commands_->currentItem();
    if (!item || !Bar())
        return;
    const QString name = item->data(Qt::UserRole).toString();
    for (int i = 0; i < onBar_->count(); ++i)
        if (onBar_->item(i)->data(Qt::UserRole).toString() == name)
            return; // once per bar
    auto* copy = new QListWidgetItem(item->icon(), item->text());
    copy->setData(Qt::UserRole, name);
    const int at = onBar_->currentRow() < 0 ? onBar_->count() : onBar_->currentRow() + 1;
    onBar_->insertItem(at, copy);
    onBar_->setCurrentRow(at);
    Apply();
}

void CustomizeDialog::AddSeparator() {
    if (!Bar())
        return;
    auto* item = new QListWidgetItem(QStringLiteral("--------"));
    item->setData(Qt::UserRole, QString(kSeparator));
    const int at = onBar_->currentRow() < 0 ? onBar_->count() : onBar_->currentRow() + 1;
    onBar_->insertItem(at, item);
    onBar_->setCurrentRow(at);
    Apply();
}

void CustomizeDialog::RemoveSelected() {
    const int row = onBar_->currentRow();
    if (row < 0)
        return;
    delete onBar_->takeItem(row);
    Apply();
}

void CustomizeDialog::MoveSelected(int delta) {
    const int row = onBar_->currentRow();
    const int to = row + delta;
    if (row < 0 || to < 0 || to >= onBar_->count())
        return;
    QListWidgetItem* item = onBar_->takeItem(row);
    onBar_->insertItem(to, item);
    onBar_->setCurrentRow(to);
    Apply();
}

void CustomizeDialog::SetCaptions(int option) {
    if (captionsBox_->currentIndex() != option)
        captionsBox_->setCurrentIndex(option);
    Apply();
}

bool CustomizeDialog::SaveLayouts() {
    std::vector<BarLayout> layouts;
    for (QToolBar* bar : bars_)
        if (bar) layouts.push_back(LayoutOf(bar));
    try {
        WriteCustomizeFile(userFile_, layouts);
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Error, e.what());
        return false;
    }
    return true;
}

void CustomizeDialog::done(int result) {
    SaveLayouts();
    QDialog::done(result);
}

} // namespace telvo::notifier::ui
