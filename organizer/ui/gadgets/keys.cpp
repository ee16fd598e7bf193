#include "keys.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "common/text.h"
#include "organizer/ui/barstyle.h"
#include "organizer/ui/dialogs.h"
#include "organizer/ui/telvobar.h"
#include "organizer/utils.h"
#include "platform/hooks.h"
#include "platform/launcher.h"
#include "platform/ui/bars.h"
#include "platform/ui/qtsetup.h"

namespace telvo::ui::gadgets {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
void Tell(const std::string& text) { platform::showMessage(platform::MessageKind::Information, text); }

QLabel* Text(const QString& text) {
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QMimeData* TextData(const QString& text, bool secret) {
    auto* data = new QMimeData;
    data->setText(text);
    if (secret) data->setData(kPasswordHintFormat, "secret");
    return data;
}

// The desktop's clipboard under the keys' clipboard rules.
class QtClipboard : public QObject, public ClipboardEnvironment {
public:
    QtClipboard() : QObject(QCoreApplication::instance()), clip(*this) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { clip.ClearTick(); });
    }
    void SetText(const std::string& text, bool secret) override {
        QApplication::clipboard()->setMimeData(TextData(Q(text), secret));
    }
    std::string Text() const override { return S(QApplication::clipboard()->text()); }
    void Clear() override { QApplication::clipboard()->clear(); }
    void ClearTimerChanged() override {
        if (clip.ClearTimer().enabled) timer.start(clip.ClearTimer().interval);
        else timer.stop();
    }
    KeyClipboard clip;
    QTimer timer;
};

}  // namespace

KeyClipboard& SharedKeyClipboard() {
    // One for the program: a password copied from a gadget still goes when
    // the gadget is closed.
    static QPointer<QtClipboard> shared;
    if (!shared) shared = new QtClipboard;
    return shared->clip;
}

// ---- copy buttons ---------------------------------------------------------------

CopyButton::CopyButton(std::function<std::optional<std::string>()> value, bool secret, QWidget* parent)
    : QToolButton(parent), value_(std::move(value)), secret_(secret) {
    setAutoRaise(true);
}

void CopyButton::mousePressEvent(QMouseEvent* e) {
    dragText_.clear();
    if (e->button() != Qt::LeftButton) {
        QToolButton::mousePressEvent(e);
        return;
    }
    const auto value = value_();
    if (!value) return;
    SharedKeyClipboard().Copy(*value, secret_);
    dragText_ = Q(*value);
    pressed_ = e->position().toPoint();
}

void CopyButton::mouseMoveEvent(QMouseEvent* e) {
    // Moving over the button copies nothing; only a drag from a press does.
    if (dragText_.isEmpty() || !(e->buttons() & Qt::LeftButton)) return;
    if ((e->position().toPoint() - pressed_).manhattanLength() < QApplication::startDragDistance()) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(TextData(dragText_, secret_));
    dragText_.clear();
    drag->exec(Qt::CopyAction);
}

void CopyButton::mouseReleaseEvent(QMouseEvent* e) {
    dragText_.clear();
    if (e->button() != Qt::LeftButton) QToolButton::mouseReleaseEvent(e);
}

// ---- the gadget -------------------------------------------------------------------

KeysGadget::KeysGadget(GadgetBar& bar) : FolderGadget(bar, kKeysRules) {
    AddCaption();
    userName_ = new CopyButton([this] { return SelectedValue(false); }, false);
    userName_->setObjectName("btnUsername");
    userName_->setIcon(standardIcon(QStyle::SP_DirHomeIcon));
    userName_->setToolTip(HintText("Drag and drop user name or click to copy user name to clipboard"));
    password_ = new CopyButton([this] { return SelectedValue(true); }, true);
    password_->setObjectName("btnPass");
    password_->setIcon(standardIcon(QStyle::SP_DialogNoButton));
    password_->setToolTip(HintText("Drag password from here and drop on your form\ror click to copy password to clipboard"));
    Tools()->addWidget(userName_);
    Tools()->addWidget(password_);
    AddTool("New Key|Create a new key", QStyle::SP_FileIcon, [this] { NewKey(); });
    AddTool("Edit Key|Edit currently selected key", QStyle::SP_FileDialogContentsView, [this] { EditSelectedKey(); });
    AddTool("Open Custom fields|Open custom fields dialog", QStyle::SP_FileDialogDetailedView, [this] { ShowCustomFields(); });
    AddTool("Browse to URL", QStyle::SP_ArrowRight, [this] { BrowseToUrl(); });
    AddNewFolder();
    AddBackToStart();
    AddUpLevel();
    AddChooseStart("Select Contents for this folder");
    AddDockAndClose();
    AddMenuEntry("New Key", [this] { NewKey(); });
    AddMenuEntry("Edit Key", [this] { EditSelectedKey(); });
    Menu()->addSeparator();
    AddMenuEntry("Open URL", [this] { BrowseToUrl(); });
    AddMenuEntry("Open Custom Fileds", [this] { ShowCustomFields(); });
    FinishMenu();
    ApplyColors();
}

std::optional<std::string> KeysGadget::SelectedValue(bool password) const {
    Bar().ActivateGadget(const_cast<KeysGadget*>(this));
    const QStringList selected = Selected();
    if (selected.isEmpty()) {
        Tell("No file selected.");
        return std::nullopt;
    }
    const std::string path = S(selected.first());
    const std::string value = password ? ReadKeyPassword(path) : ReadKeyValue(path, "General", "Username");
    if (value.empty()) {
        Tell(password ? "File does not contain a password" : "File does not contain a username");
        return std::nullopt;
    }
    return value;
}

void KeysGadget::NewKey() {
    const auto typed = askText(this, "Filename", "Enter new filename (e.g. reminder)");
    if (!typed) return;
    const NameAnswer name = KeyFileName(S(*typed));
    if (!name.refusal.empty()) {
        Tell(name.refusal);
        return;
    }
    if (!name.name) return;
    const QString path = CurrentFolder() + "/" + Q(*name.name);
    if (QFileInfo::exists(path)) {
        Tell(S(path) + " already exists.");
        return;
    }
    try {
        CreateKeyFile(S(path), "http://");
    } catch (const std::exception& e) {
        Tell(e.what());
        return;
    }
    WaitForFile(path, 0);
}

void KeysGadget::WaitForFile(const QString& path, int waited) {
    if (QFileInfo::exists(path)) {
        EditKey(path);
        return;
    }
    if (waited >= kNewFileWaitMs) {
        Tell("The key file " + S(path) + " could not be made.");
        return;
    }
    QTimer::singleShot(100, this, [this, path, waited] { WaitForFile(path, waited + 100); });
}

void KeysGadget::EditSelectedKey() {
    const QStringList selected = Selected();
    if (selected.isEmpty()) {
        Tell("Please select an file to modify.");
        return;
    }
    EditKey(selected.first());
}

bool KeysGadget::EditKey(const QString& path) {
    KeyData key;
    try {
        key = LoadKey(S(path));
    } catch (const KeyFileError& e) {
        Tell(e.what());
        return false;
    }
    if (Trim(key.title).empty()) key.title = DefaultKeyTitle(S(QFileInfo(path).fileName()));
    HoldBarOut hold(Bar().Window());
    KeyEditDialog dialog(key, path, this);
    return dialog.exec() == QDialog::Accepted;
}

void KeysGadget::BrowseToUrl() {
    const QStringList selected = Selected();
    if (selected.isEmpty()) {
        Tell("No file selected.");
        return;
    }
    OpenAsUsual(selected.first());
}

void KeysGadget::ShowCustomFields() {
    HoldBarOut hold(Bar().Window());
    const QStringList selected = Selected();
    if (selected.isEmpty()) {
        Tell("Please select an item.");
        return;
    }
    KeyData key;
    try {
        key = LoadKey(S(selected.first()));
    } catch (const KeyFileError& e) {
        Tell(e.what());
        return;
    }
    CustomFieldsDialog dialog(key, this);
    dialog.exec();
}

// ---- the key editor -----------------------------------------------------------------

KeyEditDialog::KeyEditDialog(const KeyData& key, const QString& path, QWidget* parent)
    : QDialog(parent), path_(path) {
    setObjectName("frmPasswEdit");
    setWindowTitle("Edit Telvo shortcut");
    auto* grid = new QGridLayout(this);
    auto edit = [](const std::string& text) {
        auto* e = new QLineEdit(Q(text));
        return e;
    };
    title_ = edit(key.title);
    title_->setObjectName("edTitle");
    userName_ = edit(key.userName);
    userName_->setObjectName("edUsername");
    password_ = edit(key.password);
    password_->setObjectName("edPassword");
    password_->setEchoMode(QLineEdit::Password);
    url_ = edit(key.url);
    url_->setObjectName("edURL");
    int row = 0;
    grid->addWidget(Text("Title"), row, 0);
    grid->addWidget(title_, row++, 1, 1, 2);
    grid->addWidget(Text("User name"), row, 0);
    grid->addWidget(userName_, row++, 1, 1, 2);
    grid->addWidget(Text("Password"), row, 0);
    auto* pw = new QHBoxLayout;
    pw->addWidget(password_, 1);
    show_ = new QToolButton;
    show_->setObjectName("btnShow");
    show_->setCheckable(true);
    show_->setIcon(standardIcon(QStyle::SP_FileDialogInfoView));
    show_->setToolTip("Show Password");
    connect(show_, &QToolButton::toggled, this,
            [this](bool on) { password_->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    auto* suggest = new QToolButton;
    suggest->setObjectName("btnSuggest");
    suggest->setIcon(standardIcon(QStyle::SP_BrowserReload));
    suggest->setToolTip("Suggest a password");
    connect(suggest, &QToolButton::clicked, this, [this] { Suggest(); });
    pw->addWidget(show_);
    pw->addWidget(suggest);
    grid->addLayout(pw, row++, 1, 1, 2);
    grid->addWidget(Text("URL/Program"), row, 0);
    grid->addWidget(url_, row, 1);
    auto* browse = new QPushButton("Browse");
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, "Browse", {}, "All Files (*)");
        if (!file.isEmpty()) TakeFile(file);
    });
    grid->addWidget(browse, row++, 2);
    grid->addWidget(Text("Custom Fields"), row, 1);
    grid->addWidget(Text("Field Value"), row++, 2);
    for (int i = 0; i < 5; ++i) {
        names_[static_cast<size_t>(i)] = edit(key.custom[static_cast<size_t>(i)].name);
        names_[static_cast<size_t>(i)]->setObjectName(QString("Custom%1").arg(i + 1));
        values_[static_cast<size_t>(i)] = edit(key.custom[static_cast<size_t>(i)].value);
        values_[static_cast<size_t>(i)]->setObjectName(QString("CustomVal%1").arg(i + 1));
        grid->addWidget(names_[static_cast<size_t>(i)], row, 1);
        grid->addWidget(values_[static_cast<size_t>(i)], row++, 2);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton("OK");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel");
    connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, row, 0, 1, 3);
    resize(460, 0);
}

KeyData KeyEditDialog::Key() const {
    KeyData k;
    k.title = S(title_->text());
    k.userName = S(userName_->text());
    k.password = S(password_->text());
    k.url = S(url_->text());
    for (size_t i = 0; i < 5; ++i) k.custom[i] = {S(names_[i]->text()), S(values_[i]->text())};
    return k;
}

void KeyEditDialog::Ok() {
    if (title_->text().trimmed().isEmpty()) {
        Tell("Title may not be empty.");
        title_->setFocus();
        return;
    }
    if (url_->text().trimmed().isEmpty()) {
        Tell("URL/Program may not be empty.");
        url_->setFocus();
        return;
    }
    try {
        SaveKey(S(path_), Key());
    } catch (const KeyFileError& e) {
        // The old file stays; the user can change what was refused.
        Tell(e.what());
        return;
    }
    accept();
}

void KeyEditDialog::Suggest() {
    SuggestDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted) password_->setText(dialog.Password());
}

void KeyEditDialog::TakeFile(const QString& file) {
    url_->setText(file);
    const QString name = QFileInfo(file).completeBaseName();
    if (!name.trimmed().isEmpty()) title_->setText(name);
}

SuggestDialog::SuggestDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("frmSuggest");
    setWindowTitle("Suggest a password");
    auto* v = new QVBoxLayout(this);
    v->addWidget(Text("This dialog suggests a password for the selected site"));
    edit_ = new QLineEdit(Q(SuggestPassword()));
    v->addWidget(edit_);
    auto* row = new QHBoxLayout;
    auto* retry = new QPushButton("Retry");
    auto* ok = new QPushButton("OK");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel");
    connect(retry, &QPushButton::clicked, this, [this] { Retry(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(retry);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    v->addLayout(row);
}

QString SuggestDialog::Password() const { return edit_->text(); }

void SuggestDialog::Retry() { edit_->setText(Q(SuggestPassword())); }

// ---- custom fields ------------------------------------------------------------------

CustomFieldsDialog::CustomFieldsDialog(const KeyData& key, QWidget* parent) : QDialog(parent) {
    setObjectName("frmCustom");
    setWindowTitle("Custom Fields");
    auto* grid = new QGridLayout(this);
    auto readOnly = [](const std::string& text) {
        auto* e = new QLineEdit(Q(text));
        e->setReadOnly(true);
        return e;
    };
    grid->addWidget(Text("Title"), 0, 0);
    grid->addWidget(readOnly(key.title), 0, 1, 1, 2);
    grid->addWidget(Text("URL/Program"), 1, 0);
    grid->addWidget(readOnly(key.url), 1, 1, 1, 2);
    grid->addWidget(Text("Field Name"), 2, 0);
    grid->addWidget(Text("Field Value"), 2, 1);
    for (int i = 0; i < 5; ++i) {
        const KeyField& f = key.custom[static_cast<size_t>(i)];
        auto* name = Text(f.name.empty() ? QString("Custom%1").arg(i + 1) : Q(f.name));
        name->setObjectName(QString("Custom%1").arg(i + 1));
        auto* value = Text(Q(f.value));
        value->setObjectName(QString("CustomVal%1").arg(i + 1));
        auto* button = new CopyButton(
            [value]() -> std::optional<std::string> {
                const std::string v = Trim(S(value->text()));
                if (v.empty()) {
                    Tell("There is no value for this field");
                    return std::nullopt;
                }
                return v;
            },
            false);
        button->setObjectName(QString("btnCustom%1").arg(i + 1));
        button->setIcon(standardIcon(QStyle::SP_FileLinkIcon));
        names_[static_cast<size_t>(i)] = name;
        values_[static_cast<size_t>(i)] = value;
        buttons_[static_cast<size_t>(i)] = button;
        grid->addWidget(name, 3 + i, 0);
        grid->addWidget(value, 3 + i, 1);
        grid->addWidget(button, 3 + i, 2);
    }
    grid->addWidget(Text("Drag and drop from the image buttons to your form"), 8, 0, 1, 3);
    auto* close = new QPushButton("Close");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    grid->addWidget(close, 9, 2);
}

const GadgetKind kKeysKind{
    "Keys",
    "Links to a folder on your computer or network containing \"key\" files that contains key information like "
    "user name and passwords that are used for logging into sites on the internet or computer programs or networks",
    150,
    [] {
        GadgetKeys keys;
        keys.Set("ViewStyle", kKeysRules.creationViewStyle);
        return keys;
    },
    [](GadgetBar& bar) -> Gadget* { return new KeysGadget(bar); },
};

}  // namespace telvo::ui::gadgets
