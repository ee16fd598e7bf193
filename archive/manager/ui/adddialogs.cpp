#include "archive/manager/ui/adddialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "archive/engine/arcutil.h"
#include "platform/hooks.h"
#include "platform/ui/onscreen.h"

namespace telvo::zipman {

using namespace arc;

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

bool Confirm(const std::string& text) {
    return platform::showMessage(platform::MessageKind::Confirmation, text) == platform::MessageAnswer::Yes;
}

// The attribute boxes of both groups, in their order on the form.
struct AttributeBox {
    const char* caption;
    TArcFileAttribute attr;
};
constexpr AttributeBox kAttributeBoxes[] = {
    {"ZeroAttr", fsZeroAttr}, {"Archive", fsArchive}, {"Directory", fsDirectory}, {"Hidden", fsHidden},
    {"Read Only", fsReadOnly}, {"SysFile", fsSysFile}, {"Encrypted", fsEncrypted},
};

void SetBit(TArcFileAttributes& set, TArcFileAttribute attr, bool on) {
    if (on)
        set = TArcFileAttributes(set | AttrBit(attr));
    else
        set = TArcFileAttributes(set & ~AttrBit(attr));
}

// "&Ok" (the default) and "&Cancel" at the right, closing the dialog.
QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    ok = new QPushButton("&Ok");
    ok->setDefault(true);
    cancel = new QPushButton("&Cancel");
    row->addWidget(ok);
    row->addWidget(cancel);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return row;
}

constexpr const char* kSettingsKey = "AddFiles/size";
}  // namespace

// --- pass phrase -------------------------------------------------------------

TfrmPassword::TfrmPassword(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Encrypt added files...");
    auto* layout = new QVBoxLayout(this);
    auto* label1 = new QLabel("&Enter password / phrase:");
    Edit1 = new QLineEdit;
    label1->setBuddy(Edit1);
    lblConfirm = new QLabel("C&onfirm password / phrase");
    Edit2 = new QLineEdit;
    lblConfirm->setBuddy(Edit2);
    CheckBox1 = new QCheckBox("&Mask pass phrase");
    // Pass phrases are masked unless the user asks to see them.
    CheckBox1->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{label1, Edit1, lblConfirm, Edit2, CheckBox1}) layout->addWidget(w);
    auto* group = new QGroupBox("Encryption Method");
    auto* groupLayout = new QVBoxLayout(group);
    for (const char* caption : {"128-bit AES-2", "192-bit AES-2", "256-bit AES-2", "Zip 2.0 compatible"}) {
        auto* rb = new QRadioButton(caption);
        rbMethods.push_back(rb);
        groupLayout->addWidget(rb);
    }
    rbMethods.back()->setChecked(true);
    layout->addWidget(group);
    layout->addLayout(OkCancelRow(this, Button1, Button2));
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { ApplyMask(); });
    connect(Edit1, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!CheckBox1->isChecked()) Edit2->setText(text);
    });
    if (parent) setFont(parent->font());
    ApplyMask();
}

void TfrmPassword::ApplyMask() {
    const bool masked = CheckBox1->isChecked();
    Edit1->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    Edit2->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    Edit2->setReadOnly(!masked);
    Edit2->setEnabled(masked);  // grey while it only mirrors the phrase
    lblConfirm->setEnabled(masked);
    if (!masked) Edit2->setText(Edit1->text());
}

void TfrmPassword::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ApplyMask();
    Edit1->setFocus();
}

void TfrmPassword::accept() {
    if (CheckBox1->isChecked() && Edit1->text() != Edit2->text()) {
        platform::showMessage(platform::MessageKind::Information, "Please verify pass phrase");
        Edit2->setFocus();
        return;
    }
    if (Edit1->text().isEmpty())
        QDialog::reject();
    else
        QDialog::accept();
}

std::string TfrmPassword::Password() const { return S(Edit1->text()); }

TEncryptionMethod TfrmPassword::Method() const {
    for (size_t i = 0; i < rbMethods.size(); ++i)
        if (rbMethods[i]->isChecked()) return TEncryptionMethod(i + 1);
    return emZIP_v2;
}

// --- split -------------------------------------------------------------------

TfrmSplitArchive::TfrmSplitArchive(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Splitting");
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    calc_.ArcType = WriterKind(Writer::ZipSplitter);
    auto* layout = new QVBoxLayout(this);

    RadioGroup1 = new QGroupBox("&PartType Property");
    auto* grid = new QGridLayout(RadioGroup1);
    partGroup_ = new QButtonGroup(this);
    const std::vector<std::string> names = TZipSplitter().Splitter().PartTypeNames;
    const int rows = int(names.size() + 2) / 3;
    for (size_t i = 0; i < names.size(); ++i) {
        auto* rb = new QRadioButton(Q(names[i]));
        rbPartTypes.push_back(rb);
        partGroup_->addButton(rb, int(i));
        grid->addWidget(rb, int(i) % rows, int(i) / rows);
    }
    layout->addWidget(RadioGroup1);

    auto* middle = new QHBoxLayout;
    RadioGroup2 = new QGroupBox("CustomSize&Type Property");
    auto* sizeLayout = new QVBoxLayout(RadioGroup2);
    sizeGroup_ = new QButtonGroup(this);
    int id = 0;
    for (const char* caption : {"Bytes", "KB", "MB"}) {
        auto* rb = new QRadioButton(caption);
        rbSizeTypes.push_back(rb);
        sizeGroup_->addButton(rb, id++);
        sizeLayout->addWidget(rb);
    }
    middle->addWidget(RadioGroup2);
    auto* other = new QVBoxLayout;
    lblOtherSize = new QLabel("Other &Size");
    Edit3 = new QLineEdit("65536");
    Edit3->setToolTip("PartSize property...");
    lblOtherSize->setBuddy(Edit3);
    Edit3->installEventFilter(this);
    other->addWidget(lblOtherSize);
    other->addWidget(Edit3);
    other->addStretch();
    middle->addLayout(other, 1);
    layout->addLayout(middle);

    auto* form = new QFormLayout;
    lblArchiveSize = new QLabel;
    lblVolumeSize = new QLabel;
    lblVolumes = new QLabel;
    form->addRow("ArchiveSize:", lblArchiveSize);
    form->addRow("Volume size (in bytes):", lblVolumeSize);
    form->addRow("Number of volumes this set: ", lblVolumes);
    layout->addLayout(form);

    layout->addLayout(OkCancelRow(this, Button1, Button2));
    connect(partGroup_, &QButtonGroup::idClicked, this, [this] { PartTypeClicked(); });
    connect(sizeGroup_, &QButtonGroup::idClicked, this, [this] { SizeTypeClicked(); });
    connect(Edit3, &QLineEdit::textEdited, this, [this] { OtherSizeEdited(); });
}

void TfrmSplitArchive::Fill(const SplitQuestion& q) {
    filling_ = true;
    calc_.ArchiveSize = q.archiveSize;
    calc_.PartType = q.partType;
    calc_.CustomSizeType = q.sizeType;
    calc_.PartSize = q.partSize;
    if (size_t(q.partType) < rbPartTypes.size()) rbPartTypes[q.partType]->setChecked(true);
    if (size_t(q.sizeType) < rbSizeTypes.size()) rbSizeTypes[q.sizeType]->setChecked(true);
    if (q.partType == ptOtherSize) Edit3->setText(QString::number(q.partSize));
    lblArchiveSize->setText(Q(calc_.GetSizeOfArchiveStr()));
    filling_ = false;
    PartTypeClicked();
    SizeTypeClicked();
}

SplitReply TfrmSplitArchive::Reply() const { return {calc_.PartType, calc_.CustomSizeType, calc_.PartSize}; }

int TfrmSplitArchive::SelectedPartType() const { return partGroup_->checkedId(); }
int TfrmSplitArchive::SelectedSizeType() const { return std::max(sizeGroup_->checkedId(), 0); }

bool TfrmSplitArchive::TakeOtherSize() {
    const QString text = Edit3->text().trimmed();
    if (text.isEmpty()) {
        calc_.PartSize = 0;
        return true;
    }
    bool ok = false;
    const qlonglong size = text.toLongLong(&ok);
    if (!ok) {
        platform::showMessage(platform::MessageKind::Error, "'" + S(text) + "' is not a valid integer value");
        return false;
    }
    calc_.PartSize = size;
    return true;
}

void TfrmSplitArchive::PartTypeClicked() {
    if (filling_) return;
    const bool other = SelectedPartType() == ptOtherSize;
    Edit3->setEnabled(other);
    lblOtherSize->setEnabled(other);
    RadioGroup2->setEnabled(other);
    if (SelectedPartType() >= 0) calc_.PartType = TPartType(SelectedPartType());
    if (other) TakeOtherSize();
    UpdateLabels();
}

void TfrmSplitArchive::SizeTypeClicked() {
    if (filling_) return;
    if (SelectedPartType() >= 0) calc_.PartType = TPartType(SelectedPartType());
    calc_.CustomSizeType = TCustomSizeType(SelectedSizeType());
    if (calc_.PartType == ptOtherSize) TakeOtherSize();
    UpdateLabels();
}

void TfrmSplitArchive::OtherSizeEdited() {
    if (calc_.PartType == ptOtherSize) TakeOtherSize();
    UpdateLabels();
}

void TfrmSplitArchive::UpdateLabels() {
    lblVolumeSize->setText(Q(calc_.GetVolumeSizeInBytesStr()));
    lblVolumes->setText(Q(calc_.GetNumberOfVolumesStr()));
}

bool TfrmSplitArchive::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit3 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        if (text.size() != 1 || !text[0].isPrint()) return false;  // editing and moving keys
        const QChar c = text[0];
        const QString now = Edit3->text();
        const bool takes = c.isDigit() || (c == '.' && !now.contains('.')) ||
                           (c == '-' && !now.contains('-') && Edit3->cursorPosition() == 0);
        return !takes;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmSplitArchive::accept() {
    calc_.CustomSizeType = TCustomSizeType(SelectedSizeType());
    if (SelectedPartType() >= 0) calc_.PartType = TPartType(SelectedPartType());
    if (SelectedPartType() < 0 || !calc_.IsPartTypeUsable(calc_.PartType)) {
        platform::showMessage(platform::MessageKind::Information, "Not a valid selection PartType property selection");
        RadioGroup1->setFocus();
        if (auto* checked = partGroup_->checkedButton()) checked->setFocus();
        return;
    }
    QDialog::accept();
}

void TfrmSplitArchive::reject() {
    if (!Confirm("Canceling will result in the termination of creating the archive.\n\nExit now?")) return;
    QDialog::reject();
}

// --- add files ---------------------------------------------------------------

TfrmAddFiles::TfrmAddFiles(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Add Files");
    setObjectName("frmAddFiles");
    frmPassword = new TfrmPassword(this);
    ExecPassword = [](TfrmPassword& d) { return d.exec() == QDialog::Accepted; };
    ChooseFiles = [this](const QString& start) {
        QFileDialog dialog(this, "Select file(s) to add ( Ctrl+Click or Shift+Click )", edtDefaultDir->text());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.selectFile(start);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList{};
    };
    ChooseFolder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this, "Change directory...", start,
                                                 QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    };

    auto* layout = new QVBoxLayout(this);
    auto* menu = new QMenuBar(this);
    auto* file = menu->addMenu("&File");
    file->addAction("&Select File(s)", this, [this] {
        QFileInfo typed(edtFileSpec->text());
        AddChosenFiles(ChooseFiles(typed.fileName().isEmpty() ? "*.*" : typed.fileName()));
    });
    file->addAction("&Close", this, &QDialog::reject);
    layout->setMenuBar(menu);

    auto* top = new QGridLayout;
    auto* dirLabel = new QLabel("&Default Folder");
    edtDefaultDir = new QLineEdit;
    dirLabel->setBuddy(edtDefaultDir);
    btnSelectDir = new QPushButton("...");
    btnSelectDir->setToolTip("Change directory...");
    btnSelectDir->setAccessibleName("Change directory");
    auto* specLabel = new QLabel("Fi&les");
    edtFileSpec = new QLineEdit;
    edtFileSpec->setToolTip("Wildcards ok...");
    specLabel->setBuddy(edtFileSpec);
    btnAddFiles = new QPushButton("Sele&ct...");
    btnAddFiles->setToolTip("Select files...");
    top->addWidget(dirLabel, 0, 0);
    top->addWidget(edtDefaultDir, 0, 1);
    top->addWidget(btnSelectDir, 0, 2);
    top->addWidget(specLabel, 1, 0);
    top->addWidget(edtFileSpec, 1, 1);
    top->addWidget(btnAddFiles, 1, 2);
    top->setColumnStretch(1, 1);
    layout->addLayout(top);

    auto* middle = new QHBoxLayout;
    auto* lists = new QVBoxLayout;
    auto* stack = new QStackedLayout;
    lstFileSpec = new QListWidget;
    lstFileSpec->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstFileSpec->setToolTip("All FileSpecs MUST contain path...");
    lstExcludeSpec = new QListWidget;
    lstExcludeSpec->setSelectionMode(QAbstractItemView::ExtendedSelection);
    stack->addWidget(lstFileSpec);
    stack->addWidget(lstExcludeSpec);
    lists->addLayout(stack, 1);
    CheckBox2 = new QCheckBox("FileSpec List");
    CheckBox2->setChecked(true);
    lists->addWidget(CheckBox2);
    middle->addLayout(lists, 1);

    auto* side = new QVBoxLayout;
    cbEncryptHeaders = new QCheckBox("&EncryptHeaders");
    CheckBox1 = new QCheckBox("&Store Empty Sub-dirs");
    cbRecurseDirs = new QCheckBox("&Include sub-directories");
    cbIncludeHiddenDirs = new QCheckBox("Include &Hidden Dirs");
    cbIncludeHiddenDirs->setChecked(true);
    for (QCheckBox* box : {cbEncryptHeaders, CheckBox1, cbRecurseDirs, cbIncludeHiddenDirs}) side->addWidget(box);
    btnPassword = new QPushButton("&Password");
    btnSettings = new QPushButton("<< More Setti&ngs");
    side->addWidget(btnPassword);
    side->addWidget(btnSettings);
    side->addStretch();
    btnOK = new QPushButton("OK");
    btnOK->setEnabled(false);
    btnClose = new QPushButton("Cancel");
    side->addWidget(btnOK);
    side->addWidget(btnClose);
    middle->addLayout(side);
    layout->addLayout(middle, 1);

    settingsPanel = new QWidget;
    auto* panel = new QVBoxLayout(settingsPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    auto* writers = new QGroupBox("Compressor");
    auto* writerRow = new QHBoxLayout(writers);
    for (Writer w : DialogWriters()) {
        auto* rb = new QRadioButton(WriterCaption(w));
        if (w == Writer::ZipSplitter) rb->setToolTip("Double click for split properties");
        writerButtons[w] = rb;
        writerRow->addWidget(rb);
        connect(rb, &QRadioButton::clicked, this, [this, w] { ChooseWriter(w); });
        rb->installEventFilter(this);
    }
    writerButtons[Writer::Zip]->setChecked(true);
    panel->addWidget(writers);

    auto* combos = new QGridLayout;
    auto addCombo = [&](const char* caption, const QStringList& items, int row, int column) {
        auto* box = new QComboBox;
        box->addItems(items);
        auto* label = new QLabel(caption);
        label->setBuddy(box);
        combos->addWidget(label, row, column * 2);
        combos->addWidget(box, row, column * 2 + 1);
        return box;
    };
    ComboBox1 = addCombo("Meth&od:", {}, 0, 0);
    ComboBox2 = addCombo("Stored Di&rs:",
                         {"sdNone", "sdAbsolute", "sdAbsoluteNoDrv", "sdAbsoluteNoRoot", "sdRelative",
                          "sdRelativeStoreStart", "sdExplorerSingleDir", "sdExplorerMiltiDir"},
                         1, 0);
    ComboBox3 = addCombo("D&ateAttribute:", {"FileDate", "SystemDate", "MaxFileDate"}, 2, 0);
    ComboBox4 = addCombo("Compression Metod:", {"cmInMemory", "cmTempFile"}, 0, 1);
    ComboBox5 = addCombo("S&witch: ", {"swAdd", "swRefresh", "swMove"}, 1, 1);
    ComboBox6 = addCombo("DeflateT&ype:", {"Super fast", "Fast", "Normal", "Extra"}, 2, 1);
    combos->setColumnStretch(1, 1);
    combos->setColumnStretch(3, 1);
    panel->addLayout(combos);

    auto* groups = new QHBoxLayout;
    auto addGroup = [&](const char* caption, std::vector<QCheckBox*>& boxes) {
        auto* group = new QGroupBox(caption);
        auto* grid = new QGridLayout(group);
        int i = 0;
        for (const AttributeBox& a : kAttributeBoxes) {
            auto* box = new QCheckBox(a.caption);
            boxes.push_back(box);
            grid->addWidget(box, i % 4, i / 4);
            ++i;
        }
        groups->addWidget(group);
    };
    addGroup("A&ttribute", attributes);
    addGroup("Attribute E&xclude", attributesEx);
    for (QCheckBox* box : attributes) {
        const QString c = box->text();
        box->setChecked(c == "ZeroAttr" || c == "Archive" || c == "Read Only" || c == "Encrypted");
    }
    panel->addLayout(groups);
    layout->addWidget(settingsPanel);
    settingsPanel->hide();

    connect(btnSelectDir, &QPushButton::clicked, this, [this] {
        const QString folder = ChooseFolder(edtDefaultDir->text());
        if (folder.isEmpty()) return;
        // The process's folder stays; the box is the masks' folder.
        edtDefaultDir->setText(folder);
    });
    connect(btnAddFiles, &QPushButton::clicked, this, [this] {
        QFileInfo typed(edtFileSpec->text());
        AddChosenFiles(ChooseFiles(typed.fileName().isEmpty() ? "*.*" : typed.fileName()));
    });
    edtFileSpec->installEventFilter(this);
    lstFileSpec->installEventFilter(this);
    lstExcludeSpec->installEventFilter(this);
    connect(edtFileSpec, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
    for (QListWidget* list : {lstFileSpec, lstExcludeSpec})
        connect(list, &QListWidget::itemClicked, this,
                [this](QListWidgetItem* item) { edtFileSpec->setText(item->text()); });
    connect(CheckBox2, &QCheckBox::toggled, this, [this, stack] {
        stack->setCurrentIndex(CheckBox2->isChecked() ? 0 : 1);
        ListShownChanged();
    });
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { MethodChanged(); });
    connect(btnPassword, &QPushButton::clicked, this, [this] { PasswordClicked(); });
    connect(btnSettings, &QPushButton::clicked, this, [this] { ShowSettings(!SettingsShown()); });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // Enter in the mask box takes the mask; no button is the default.
    for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);

    setTabOrder(edtDefaultDir, btnSelectDir);
    setTabOrder(btnSelectDir, edtFileSpec);
    setTabOrder(edtFileSpec, btnAddFiles);
    setTabOrder(btnAddFiles, lstFileSpec);
    setTabOrder(lstFileSpec, lstExcludeSpec);
    setTabOrder(lstExcludeSpec, CheckBox2);
    setTabOrder(CheckBox2, cbEncryptHeaders);
    setTabOrder(cbEncryptHeaders, CheckBox1);
    setTabOrder(CheckBox1, cbRecurseDirs);
    setTabOrder(cbRecurseDirs, cbIncludeHiddenDirs);
    setTabOrder(cbIncludeHiddenDirs, btnPassword);
    setTabOrder(btnPassword, btnSettings);
    setTabOrder(btnSettings, btnOK);
    setTabOrder(btnOK, btnClose);
    resize(600, 360);
}

TfrmAddFiles::~TfrmAddFiles() = default;

void TfrmAddFiles::Prepare(const std::string& archive, TArcType existingKind, Writer lastChoice,
                           const std::string& currentFolder) {
    lstFileSpec->clear();
    lstExcludeSpec->clear();
    edtFileSpec->clear();
    archive_ = archive;
    folder_ = currentFolder;
    setWindowTitle(archive.empty() ? QString("Add Files") : Q(archive));
    edtDefaultDir->setText(Q(currentFolder));
    password_.clear();
    encryption_ = emNone;
    btnPassword->setText("&Password");
    writer_ = Writer::None;
    if (existingKind != atNA) {
        const Writer w = AddDialogWriter(existingKind);
        for (auto& [writer, button] : writerButtons) button->setEnabled(writer == w);
        if (w != Writer::None) ChooseWriter(w);
    } else {
        for (auto& [writer, button] : writerButtons) button->setEnabled(WriterBuilt(writer));
        ChooseWriter(NewArchiveWriter(archive, lastChoice));
    }
    UpdateOk();
    edtFileSpec->setFocus();
}

void TfrmAddFiles::ChooseWriter(Writer writer) {
    if (choosing_) return;
    choosing_ = true;
    writer_ = writer;
    if (auto it = writerButtons.find(writer); it != writerButtons.end()) it->second->setChecked(true);
    if (writer == Writer::GZip) platform::showMessage(platform::MessageKind::Information, kGZipSingleFiles);
    InitializeWriter();
    choosing_ = false;
}

void TfrmAddFiles::InitializeWriter() {
    const AddSettings d = DefaultsOf(writer_, archive_);
    if (!d.archive.empty()) {
        archive_ = d.archive;
        setWindowTitle(Q(archive_));
    }
    for (size_t i = 1; i < attributes.size(); ++i) {
        attributes[i]->setChecked(d.attributes & AttrBit(kAttributeBoxes[i].attr));
        attributesEx[i]->setChecked(d.attributesEx & AttrBit(kAttributeBoxes[i].attr));
    }
    {
        const QSignalBlocker block(ComboBox1);
        ComboBox1->clear();
        for (TCompressMethod m : WriterMethods(writer_)) ComboBox1->addItem(CompressMethodName(m), int(m));
        ComboBox1->setCurrentIndex(ComboBox1->findData(int(d.method)));
    }
    cbRecurseDirs->setChecked(d.recurseDirs);
    ComboBox2->setCurrentIndex(d.storedDirNames);
    ComboBox3->setCurrentIndex(d.dateAttribute);
    ComboBox4->setCurrentIndex(cmTempFile);
    ComboBox5->setCurrentIndex(d.sw);
    ComboBox6->setCurrentIndex(d.deflateType);
    MethodChanged();
    const bool encrypt = WriterCanEncrypt(writer_);
    btnPassword->setEnabled(encrypt);
    if (!encrypt) {
        password_.clear();
        encryption_ = emNone;
        btnPassword->setText("&Password");
    }
    cbEncryptHeaders->setEnabled(WriterCanEncryptHeaders(writer_));
    UpdateOk();
    edtFileSpec->setFocus();
}

void TfrmAddFiles::MethodChanged() {
    ComboBox6->setEnabled(ComboBox1->currentData().toInt() == cmDeflate && ComboBox1->currentIndex() >= 0);
}

void TfrmAddFiles::PasswordClicked() {
    if (ExecPassword(*frmPassword)) {
        password_ = frmPassword->Password();
        encryption_ = frmPassword->Method();
        btnPassword->setText("PROTECTED");
    } else {
        password_.clear();
        encryption_ = emNone;
        btnPassword->setText("&Password");
    }
}

void TfrmAddFiles::ShowSettings(bool shown) {
    if (shown == SettingsShown()) return;
    // Measured before the layout takes the panel in: activating it may
    // already grow the window to its new minimum.
    const int before = height();
    const int panel = settingsPanel->sizeHint().height() + layout()->spacing();
    if (shown) smallHeight_ = before;
    settingsPanel->setVisible(shown);
    btnSettings->setText(shown ? "<< Fewer Setti&ngs" : "<< More Setti&ngs");
    layout()->invalidate();
    layout()->activate();
    int wanted = shown ? before + panel : smallHeight_;
    if (shown && isVisible()) {
        // Grown, it keeps within the screen it is on, frame included.
        const QMargins frame = ui::windowFrameOf(this);
        const QRect area = ui::workAreaAt(frameGeometry().center());
        if (!area.isEmpty()) wanted = std::min(wanted, area.height() - frame.top() - frame.bottom());
    }
    resize(width(), std::max(minimumSizeHint().height(), wanted));
    if (isVisible()) ui::keepOnScreen(this);
}

bool TfrmAddFiles::SettingsShown() const { return !settingsPanel->isHidden(); }

QListWidget* TfrmAddFiles::ShownList() const { return CheckBox2->isChecked() ? lstFileSpec : lstExcludeSpec; }

void TfrmAddFiles::ListShownChanged() {
    CheckBox2->setText(CheckBox2->isChecked() ? "FileSpec List" : "ExcludeSpec List");
}

void TfrmAddFiles::UpdateOk() {
    btnOK->setEnabled(lstFileSpec->count() > 0 || !edtFileSpec->text().isEmpty());
}

void TfrmAddFiles::EnterFileSpec() {
    const QString text = edtFileSpec->text();
    if (text.isEmpty()) return;
    QListWidget* list = ShownList();
    QString entry = text;
    if (list == lstFileSpec) {
        // Masks always carry their folder.
        QString folder = QFileInfo(text).path();
        if (!text.contains('/')) folder = edtDefaultDir->text().isEmpty() ? Q(folder_) : edtDefaultDir->text();
        entry = Q(AppendBackslash(S(folder))) + QFileInfo(text).fileName();
    }
    list->insertItem(0, entry);
    list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    edtFileSpec->clear();
    UpdateOk();
    edtFileSpec->setFocus();
}

void TfrmAddFiles::AddChosenFiles(const QStringList& files) {
    QListWidget* list = ShownList();
    if (!files.isEmpty()) list->clearSelection();
    for (const QString& file : files) {
        if (!list->findItems(file, Qt::MatchExactly).isEmpty()) continue;
        list->insertItem(0, file);
        list->setCurrentRow(0, QItemSelectionModel::Select);
    }
    edtFileSpec->clear();
    UpdateOk();
    edtFileSpec->setFocus();
}

void TfrmAddFiles::DeleteSelected(QListWidget* list) {
    if (list->selectedItems().isEmpty() || !Confirm("Delete selected?")) return;
    qDeleteAll(list->selectedItems());
    UpdateOk();
}

bool TfrmAddFiles::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == edtFileSpec && enter) {
            EnterFileSpec();
            return true;
        }
        if ((watched == lstFileSpec || watched == lstExcludeSpec) && key->key() == Qt::Key_Delete) {
            DeleteSelected(static_cast<QListWidget*>(watched));
            return true;
        }
    } else if (event->type() == QEvent::FocusIn && watched == edtFileSpec) {
        edtFileSpec->selectAll();
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == writerButtons[Writer::ZipSplitter]) {
        ChooseWriter(Writer::ZipSplitter);
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmAddFiles::accept() {
    const QString typed = edtFileSpec->text();
    if (!typed.isEmpty()) {
        QListWidget* list = ShownList();
        if (list->findItems(typed, Qt::MatchExactly).isEmpty()) list->insertItem(0, typed);
        edtFileSpec->clear();
    }
    QDialog::accept();
}

AddSettings TfrmAddFiles::Settings() const {
    AddSettings s;
    s.writer = writer_;
    s.archive = archive_;
    for (int i = 0; i < lstFileSpec->count(); ++i) s.fileSpec.push_back(S(lstFileSpec->item(i)->text()));
    for (int i = 0; i < lstExcludeSpec->count(); ++i) s.excludeSpec.push_back(S(lstExcludeSpec->item(i)->text()));
    s.defaultDir = S(edtDefaultDir->text());
    const AddSettings d = DefaultsOf(writer_, archive_);
    s.attributes = d.attributes;
    s.attributesEx = d.attributesEx;
    for (size_t i = 0; i < attributes.size(); ++i) {
        SetBit(s.attributes, kAttributeBoxes[i].attr, attributes[i]->isChecked());
        SetBit(s.attributesEx, kAttributeBoxes[i].attr, attributesEx[i]->isChecked());
    }
    s.encryptHeaders = cbEncryptHeaders->isEnabled() && cbEncryptHeaders->isChecked();
    s.recurseDirs = cbRecurseDirs->isChecked();
    s.storeEmptySubDirs = CheckBox1->isChecked();
    s.includeHiddenDirs = cbIncludeHiddenDirs->isChecked();
    s.sw = TSwitch(std::max(ComboBox5->currentIndex(), 0));
    s.storedDirNames = TStoredDirNames(std::max(ComboBox2->currentIndex(), 0));
    s.dateAttribute = TDateAttribute(std::max(ComboBox3->currentIndex(), 0));
    s.compressionMethod = TCompressionMethod(std::max(ComboBox4->currentIndex(), 0));
    s.deflateType = TDeflateType(std::max(ComboBox6->currentIndex(), 0));
    s.method = ComboBox1->currentIndex() >= 0 ? TCompressMethod(ComboBox1->currentData().toInt()) : d.method;
    s.password = password_;
    s.encryption = password_.empty() ? emNone : encryption_;
    return s;
}

void TfrmAddFiles::showEvent(QShowEvent* event) {
    if (!sized_) {
        sized_ = true;
        // The size is remembered with the settings panel hidden.
        const QSize saved = QSettings("Telvo", "TelvoZip").value(kSettingsKey).toSize();
        if (saved.isValid()) {
            const int extra = SettingsShown() ? settingsPanel->sizeHint().height() + layout()->spacing() : 0;
            resize(saved.width(), saved.height() + extra);
            smallHeight_ = saved.height();
        }
    }
    QDialog::showEvent(event);
    edtFileSpec->setFocus();
}

void TfrmAddFiles::SaveSize() {
    QSettings("Telvo", "TelvoZip").setValue(kSettingsKey, QSize(width(), SettingsShown() ? smallHeight_ : height()));
}

void TfrmAddFiles::done(int result) {
    if (isVisible()) SaveSize();
    QDialog::done(result);
}

}  // namespace telvo::zipman
