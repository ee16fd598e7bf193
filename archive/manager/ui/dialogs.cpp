#include "archive/manager/ui/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "archive/manager/choice.h"
#include "common/datetime.h"
#include "platform/hooks.h"

namespace telvo::zipman {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
}  // namespace

TfrmExtract::TfrmExtract(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Extract");
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* toLabel = new QLabel("Extract &To:");
    Edit1 = new QLineEdit;
    toLabel->setBuddy(Edit1);
    left->addWidget(toLabel);
    left->addWidget(Edit1);
    auto* folderLabel = new QLabel("&Select Folder:");
    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model_->setRootPath("/");
    folders_ = new QTreeView;
    folders_->setModel(model_);
    for (int c = 1; c < model_->columnCount(); ++c) folders_->hideColumn(c);
    folders_->header()->hide();
    folderLabel->setBuddy(folders_);
    left->addWidget(folderLabel);
    left->addWidget(folders_, 1);
    connect(folders_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& i) { Edit1->setText(model_->filePath(i)); });
    layout->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    auto* which = new QGroupBox("Extract");
    auto* whichLayout = new QVBoxLayout(which);
    rbSelected = new QRadioButton("&Selected Files");
    rbAll = new QRadioButton("&All Files");
    whichLayout->addWidget(rbSelected);
    whichLayout->addWidget(rbAll);
    right->addWidget(which);
    auto* form = new QFormLayout;
    ComboBox1 = new QComboBox;
    ComboBox1->addItems({"FileDate", "SystemDate", "MaxFileDate"});
    form->addRow("DateAttribute:", ComboBox1);
    right->addLayout(form);
    CheckBox1 = new QCheckBox("&Restore original folders");
    CheckBox1->setChecked(true);
    CheckBox2 = new QCheckBox("&Confirm file overwrites");
    CheckBox2->setChecked(true);
    CheckBox3 = new QCheckBox("Restore File(s) Attribute");
    CheckBox4 = new QCheckBox("&Create stored dirs");
    cbRecurseDirs = new QCheckBox("Recurse sub-dirs");
    cbRecurseDirs->setChecked(true);
    for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3, CheckBox4, cbRecurseDirs}) right->addWidget(box);
    right->addStretch();
    auto* extract = btnExtract = new QPushButton("&Extract");
    extract->setDefault(true);
    auto* cancel = new QPushButton("Cancel");
    auto* newFolder = new QPushButton("&New Folder");
    newFolder->setToolTip("Create new folder");
    right->addWidget(extract);
    right->addWidget(cancel);
    right->addWidget(newFolder);
    layout->addLayout(right);
    connect(extract, &QPushButton::clicked, this, &TfrmExtract::ExtractClicked);
    // Nothing is selected to extract: all files it is.
    connect(rbSelected, &QRadioButton::clicked, this, [this] {
        if (!rowsSelected_) rbAll->setChecked(true);
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(newFolder, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString name = QInputDialog::getText(this, "New Folder", "Folder name:", QLineEdit::Normal, {}, &ok);
        if (!ok || name.trimmed().isEmpty()) return;
        QDir base(Edit1->text());
        if (base.mkpath(name.trimmed())) Prepare(S(base.filePath(name.trimmed())), rbSelected->isChecked());
    });
    resize(560, 380);
}

void TfrmExtract::Prepare(const std::string& folder, bool rowsSelected) {
    rowsSelected_ = rowsSelected;
    (rowsSelected ? rbSelected : rbAll)->setChecked(true);
    const QModelIndex i = model_->index(Q(folder));
    if (i.isValid()) {
        folders_->setCurrentIndex(i);
        folders_->scrollTo(i);
    }
    Edit1->setText(Q(folder));
    Edit1->selectAll();
    Edit1->setFocus();
}

void TfrmExtract::ExtractClicked() {
    const QString folder = Edit1->text().trimmed();
    // Empty: the extractor takes the archive's folder.
    if (folder.isEmpty() || QFileInfo(folder).isDir()) {
        if (!folder.isEmpty()) {
            const QModelIndex i = model_->index(folder);
            if (i.isValid()) folders_->setCurrentIndex(i);
            Edit1->setText(folder);
        }
        accept();
        return;
    }
    platform::showMessage(platform::MessageKind::Information, S(folder) + "\n\n ...not found.");
    Edit1->setFocus();
}

bool TfrmExtract::AllFiles() const { return rbAll->isChecked(); }

void TfrmExtract::Apply(ExtractSettings& s) const {
    s.extractDir = S(Edit1->text().trimmed());
    s.useStoredDirs = CheckBox1->isChecked();
    s.dateAttribute = arc::TDateAttribute(std::max(0, ComboBox1->currentIndex()));
    s.confirmOverwrites = CheckBox2->isChecked();
    s.restoreFileAttr = CheckBox3->isChecked();
    s.createStoredDirs = CheckBox4->isChecked();
    s.recurseDirs = cbRecurseDirs->isChecked();
}

TfrmOverwrite::TfrmOverwrite(QWidget* parent) : QDialog(parent) {
    setWindowTitle("File already exists... save?");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Replace file:"));
    lblExisting = new QLabel;
    lblExistingSize = new QLabel;
    layout->addWidget(lblExisting);
    layout->addWidget(lblExistingSize);
    layout->addWidget(new QLabel("With file:"));
    lblEntry = new QLabel;
    lblEntrySize = new QLabel;
    layout->addWidget(lblEntry);
    layout->addWidget(lblEntrySize);
    for (QLabel* l : {lblExisting, lblExistingSize, lblEntry, lblEntrySize}) l->setTextFormat(Qt::PlainText);
    auto* outLabel = new QLabel("Output &filename:");
    Edit1 = new QLineEdit;
    outLabel->setBuddy(Edit1);
    layout->addWidget(outLabel);
    layout->addWidget(Edit1);
    DontAsk = new QCheckBox("Don't ask again");
    layout->addWidget(DontAsk);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* yes = new QPushButton("&Yes");
    yes->setDefault(true);
    auto* no = new QPushButton("&No");
    auto* cancel = new QPushButton("&Cancel");
    for (QPushButton* b : {yes, no, cancel}) buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(yes, &QPushButton::clicked, this, [this] { done(Yes); });
    connect(no, &QPushButton::clicked, this, [this] { done(No); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(Cancel); });
}

namespace {
// size + " bytes, " + the date and time in the locale's short form; an
// unknown date is the first day of 1980.
QString SizeAndDate(int64_t size, double date) {
    if (date == 0) date = EncodeDateTime(1980, 1, 1, 0, 0, 0);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    DecodeDate(date, y, mo, d);
    DecodeTime(date, h, mi, sec, ms);
    const QDateTime when(QDate(y, mo, d), QTime(h, mi, sec));
    return QString::number(size) + " bytes, " + QLocale().toString(when, QLocale::ShortFormat);
}
}  // namespace

void TfrmOverwrite::Fill(const OverwriteQuestion& q) {
    asked_ = q.existing;
    lblExisting->setText(Q(q.existing));
    lblExistingSize->setText(SizeAndDate(std::max<int64_t>(q.existingSize, 0), q.existingDate));
    lblEntry->setText(QFileInfo(Q(q.existing)).fileName());
    lblEntrySize->setText(SizeAndDate(q.entrySize, q.entryDate));
    Edit1->setText(Q(q.existing));
    DontAsk->setChecked(false);
}

OverwriteReply TfrmOverwrite::Reply(int result) const {
    OverwriteReply r;
    r.kind = result == Yes ? OverwriteReply::Yes : result == No ? OverwriteReply::No : OverwriteReply::Cancel;
    const std::string typed = S(Edit1->text().trimmed());
    if (r.kind == OverwriteReply::Yes && !typed.empty() && typed != asked_) r.outputName = typed;
    r.dontAskAgain = DontAsk->isChecked();
    return r;
}

TfrmComment::TfrmComment(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Archive Comment...");
    auto* layout = new QVBoxLayout(this);
    Memo1 = new QPlainTextEdit;
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(Memo1);
    auto* ok = new QPushButton("&Ok");
    ok->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);  // Esc rejects: closes as well
    resize(480, 300);
}

void TfrmComment::SetComment(const std::string& comment) {
    Memo1->setPlainText(QString::fromLocal8Bit(comment.data(), qsizetype(comment.size())));
}

void PreparePasswordBox(QInputDialog& box, const PasswordQuestion& question) {
    box.setWindowTitle("Enter password...");
    box.setInputMode(QInputDialog::TextInput);
    box.setTextEchoMode(QLineEdit::Password);
    box.setLabelText(QString::fromStdString(PasswordPrompt(question)));
    box.setTextValue({});
}

}  // namespace telvo::zipman
