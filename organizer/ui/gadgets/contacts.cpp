#include "contacts.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <tuple>
#include <unordered_map>

#include "common/datetime.h"
#include "common/text.h"
#include "organizer/actions.h"
#include "organizer/contacts.h"
#include "organizer/utils.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/launcher.h"
#include "platform/ui/boxprompts.h"
#include "platform/ui/datasource.h"
#include "platform/ui/grid.h"
#include "platform/ui/jobface.h"
#include "xbase/xbase.h"

namespace telvo::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The list's fields and the address-book columns they show.
struct ListField {
    const char* name;
    const char* column;  // null: made from other columns
};
constexpr ListField kListFields[] = {
    {"DisplayName", nullptr},       {"email", "EMAIL"},         {"Folder", kFolderColumn},
    {"Title", "TITLE"},             {"FirstName", "NAME"},      {"Lastname", "SURNAME"},
    {"Company", "COMPANY"},         {"HomePhone", "HOME_PHONE"}, {"Pager", "PAGER"},
    {"Mobile", "MOBILPHONE"},       {"Fax", "FAX"},             {"BusinessPhone", "BUSPHONE"},
    {"BusinessFax", "BUSFAX"},
};
constexpr int kListFieldCount = static_cast<int>(std::size(kListFields));
constexpr const char* kNameColumns[] = {"MR_MS", "NAME", "MIDDLENAME", "SURNAME", "COMPANY", "EMAIL"};

}  // namespace

// The address book as the contacts list shows it: read-only, one row per
// record the table shows, values read for the rows that are looked at.
class ContactsSource : public DataSource {
public:
    explicit ContactsSource(xbase::Table& table) : table_(table) { Rebuild(); }

    void Reload() {
        Rebuild();
        notify({DataChange::Kind::Reset, current_});
    }
    uint32_t RecNoAt(int row) const {
        return row >= 0 && row < recordCount() ? rows_[static_cast<size_t>(row)] : 0;
    }

    DataState state() const override { return table_.Active() ? DataState::Browse : DataState::Inactive; }
    int recordCount() const override { return static_cast<int>(rows_.size()); }
    int currentRow() const override { return current_; }
    void moveTo(int row) override {
        if (row < 0 || row >= recordCount() || row == current_) return;
        current_ = row;
        notify({DataChange::Kind::CursorMoved, row});
    }
    std::vector<FieldInfo> fields() const override {
        std::vector<FieldInfo> out;
        for (const ListField& f : kListFields) out.push_back({f.name, FieldKind::Text, 0});
        return out;
    }
    QVariant value(int field) const override { return valueAt(current_, field); }
    QVariant valueAt(int row, int field) const override {
        if (row < 0 || row >= recordCount() || field < 0 || field >= kListFieldCount) return {};
        auto it = cache_.find(row);
        if (it == cache_.end()) it = cache_.emplace(row, Read(rows_[static_cast<size_t>(row)])).first;
        return it->second[static_cast<size_t>(field)];
    }
    void edit() override { ReadOnly(); }
    void append() override { ReadOnly(); }
    void setValue(int, const QVariant&) override { ReadOnly(); }
    void post() override { ReadOnly(); }
    void cancel() override {}
    void remove() override { ReadOnly(); }

private:
    [[noreturn]] static void ReadOnly() { throw DataSourceError("The contacts list cannot be edited here"); }

    void Rebuild() {
        cache_.clear();
        rows_.clear();
        columns_.clear();
        current_ = -1;
        if (!table_.Active()) return;
        try {
            table_.Refresh();  // records other handles appended
            for (const ListField& f : kListFields) columns_.push_back(f.column ? table_.FieldIndex(f.column) : -1);
            for (table_.First(); !table_.Eof(); table_.Next()) rows_.push_back(table_.RecNo());
        } catch (const xbase::Error& e) {
            platform::showMessage(platform::MessageKind::Error, e.what());
        }
        if (!rows_.empty()) current_ = 0;
    }

    std::vector<QVariant> Read(uint32_t recno) const {
        std::vector<QVariant> values(kListFieldCount);
        try {
            table_.Go(recno);
            for (int i = 0; i < kListFieldCount; ++i) {
                const int column = columns_[static_cast<size_t>(i)];
                if (column < 0) continue;
                xbase::FieldRef f = table_.Field(column);
                values[static_cast<size_t>(i)] = f.IsNull() ? QString() : Q(Trim(f.AsString()));
            }
            values[0] = Q(DisplayNameOfRecord(table_));
            if (values[2].toString().isEmpty()) values[2] = QString(kDefaultContactsFolder);
        } catch (const xbase::Error&) {
            // a record another instance is rewriting shows empty until the next reload
        }
        return values;
    }

    xbase::Table& table_;
    std::vector<uint32_t> rows_;
    std::vector<int> columns_;
    int current_ = -1;
    mutable std::unordered_map<int, std::vector<QVariant>> cache_;
};

namespace {

struct NumberButton {
    ContactsGadget::Number which;
    const char* caption;
    const char* field;
};
constexpr NumberButton kNumberFields[] = {
    {ContactsGadget::BusinessPhone, "Business phone", "BusinessPhone"},
    {ContactsGadget::BusinessFax, "Business fax", "BusinessFax"},
    {ContactsGadget::HomePhone, "Home phone", "HomePhone"},
    {ContactsGadget::HomeFax, "Home fax", "Fax"},
    {ContactsGadget::Pager, "Pager", "Pager"},
    {ContactsGadget::Mobile, "Mobile", "Mobile"},
};

int FieldIndex(const char* name) {
    for (int i = 0; i < kListFieldCount; ++i)
        if (std::string_view(kListFields[i].name) == name) return i;
    return -1;
}

struct ImportDone {
    ImportReport report;
    std::string error;
};

}  // namespace

ContactsGadget::ContactsGadget(xbase::Table& contacts, ContactsOptions options, QWidget* parent)
    : QWidget(parent), table_(contacts), options_(std::move(options)) {
    setObjectName("frmTheContacts");
    setWindowTitle("Merge Contacts with a file");
    source_ = std::make_unique<ContactsSource>(table_);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    header_ = new QLabel;
    header_->setObjectName("Panel3");
    header_->setTextFormat(Qt::PlainText);
    QFont bold = header_->font();
    bold.setBold(true);
    header_->setFont(bold);
    v->addWidget(header_);

    auto* tools = new QHBoxLayout;
    auto* importButton = new QPushButton("Import vCard\u2026");
    importButton->setObjectName("btnImportVCard");
    auto* exportButton = new QPushButton("Export vCard\u2026");
    exportButton->setObjectName("btnExportVCard");
    tools->addWidget(importButton);
    tools->addWidget(exportButton);
    tools->addStretch();
    v->addLayout(tools);
    connect(importButton, &QPushButton::clicked, this, [this] { ChooseImport(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { ChooseExport(); });

    splitter_ = new QSplitter(Qt::Horizontal);
    grid_ = new Grid(*source_);
    grid_->setObjectName("Grid1");
    grid_->setColumns({{"DisplayName", "Name", ColumnKind::Text, 160},
                       {"email", "email", ColumnKind::Text, 160},
                       {"Lastname", "Lastname", ColumnKind::Text, 100},
                       GridColumn("Folder", "Folder").hidden()});
    grid_->setGroupColumn(3);
    grid_->setMultiSelect(true);
    grid_->setFitToWidth(true);
    grid_->setEmptyText("No contacts yet.\nImport a vCard file of your address book.");
    GridStyles styles;
    styles.content = {Qt::black, Qt::white};
    grid_->setStyles(styles);
    grid_->setMinimumWidth(260);
    splitter_->addWidget(grid_);
    BuildDetails();
    splitter_->addWidget(details_);
    splitter_->setStretchFactor(0, 3);
    splitter_->setStretchFactor(1, 2);
    v->addWidget(splitter_, 1);
    BuildSteps();
    v->addWidget(steps_);

    connect(grid_, &Grid::focusedRowChanged, this, [this](int row) { FocusedChanged(row); });
    connect(grid_, &Grid::rowDoubleClicked, this, [this](int) { MergeContacts(); });
    job_ = new JobFace(this);
    SetMode(ContactsMode::MergeEmails);
    FocusedChanged(grid_->focusedSourceRow());
}

ContactsGadget::~ContactsGadget() {
    delete job_;  // the background work ends before the list goes
    job_ = nullptr;
    delete grid_;
    grid_ = nullptr;
}

void ContactsGadget::BuildDetails() {
    details_ = new QGroupBox("Contact Details");
    details_->setObjectName("Panel1");
    auto* g = new QGridLayout(details_);
    const char* labels[] = {"Name", "First name", "Last name", "E-mail", "Company"};
    int row = 0;
    for (int i = 0; i < 5; ++i, ++row) {
        g->addWidget(new QLabel(labels[i]), row, 0);
        detailValues_[i] = new QLabel;
        detailValues_[i]->setTextFormat(Qt::PlainText);
        detailValues_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        g->addWidget(detailValues_[i], row, 1, 1, 3);
    }
    emailButton_ = new QPushButton("E-mail");
    emailButton_->setObjectName("btnEmail");
    emailButton_->setToolTip("Write to this contact (merged with the merge file)");
    g->addWidget(emailButton_, 3, 4);
    connect(emailButton_, &QPushButton::clicked, this, [this] { MergeContacts(); });
    for (const NumberButton& n : kNumberFields) {
        g->addWidget(new QLabel(n.caption), row, 0);
        QLabel* value = new QLabel;
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        detailValues_[5 + n.which] = value;
        g->addWidget(value, row, 1);
        for (int skype = 0; skype < 2; ++skype) {
            auto* b = new QPushButton(skype ? "Skype" : "Dial");
            b->setToolTip(skype ? "Dial using Skype" : "Dial using Dialer");
            b->setObjectName(QString("btnDial%1%2").arg(n.field, skype ? "Skype" : ""));
            g->addWidget(b, row, 2 + skype);
            connect(b, &QPushButton::clicked, this, [this, which = n.which, skype] { DialFocused(which, skype); });
            dialButtons_[n.which][skype] = b;
        }
        ++row;
    }
    g->setRowStretch(row, 1);
    g->setColumnStretch(1, 1);
}

void ContactsGadget::BuildSteps() {
    steps_ = new QWidget;
    steps_->setObjectName("PanelSteps23");
    auto* v = new QVBoxLayout(steps_);
    v->setContentsMargins(0, 4, 0, 0);
    auto* tip = new QLabel("Tip: You can also click on a text file in Telvo");
    tip->setTextFormat(Qt::PlainText);
    v->addWidget(tip);
    auto* step2 = new QLabel("Step 2: Select a file to merge with");
    step2->setTextFormat(Qt::PlainText);
    v->addWidget(step2);
    auto* row = new QHBoxLayout;
    mergeBox_ = new QLineEdit;
    mergeBox_->setObjectName("TextEdit1");
    row->addWidget(mergeBox_, 1);
    auto* browse = new QPushButton("Browse");
    auto* newFile = new QPushButton("New merge file");
    auto* edit = new QPushButton("Edit merge file");
    row->addWidget(browse);
    row->addWidget(newFile);
    row->addWidget(edit);
    v->addLayout(row);
    connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    connect(newFile, &QPushButton::clicked, this, [this] { NewMergeFile(); });
    connect(edit, &QPushButton::clicked, this, [this] { EditMergeFile(); });
    auto* last = new QHBoxLayout;
    auto* step3 = new QLabel("Step 3: Click the button to merge");
    step3->setTextFormat(Qt::PlainText);
    last->addWidget(step3);
    auto* merge = new QPushButton("Merge emails");
    merge->setObjectName("btmMergeEmails");
    last->addWidget(merge);
    last->addStretch();
    v->addLayout(last);
    connect(merge, &QPushButton::clicked, this, [this] { MergeContacts(); });
}

void ContactsGadget::SetMode(ContactsMode mode) {
    mode_ = mode;
    steps_->setVisible(mode == ContactsMode::MergeEmails);
    details_->setVisible(mode == ContactsMode::Dialer);
    header_->setText(StepText());
}

QString ContactsGadget::StepText() const {
    return mode_ == ContactsMode::MergeEmails ? "Step 1: Select 1 or more contacts"
                                              : "Select a contact and press one of the dialer buttons";
}

void ContactsGadget::SetMergeFile(const std::string& path) {
    mergeBox_->setText(Q(path));
    mergeBox_->update();
}

std::string ContactsGadget::MergeFile() const { return mergeBox_->text().toStdString(); }

QString ContactsGadget::Value(int row, const char* field) const {
    return source_->valueAt(row, FieldIndex(field)).toString();
}

std::vector<MergeContact> ContactsGadget::SelectedContacts() const {
    std::vector<MergeContact> out;
    for (int row : grid_->selectedSourceRows()) {
        MergeContact c;
        c.firstName = Value(row, "FirstName").toStdString();
        c.lastName = Value(row, "Lastname").toStdString();
        c.email = Value(row, "email").toStdString();
        c.title = Value(row, "Title").toStdString();
        c.company = Value(row, "Company").toStdString();
        c.displayName = Value(row, "DisplayName").toStdString();
        out.push_back(std::move(c));
    }
    return out;
}

int ContactsGadget::MergeContacts() {
    MergeSettings s;
    s.mergeFile = Trim(MergeFile());
    if (options_.signature) std::tie(s.addSignature, s.signature) = options_.signature();
    s.today = Today();
    return telvo::MergeContacts(SelectedContacts(), s, ui::PromptsInBoxes());
}

std::string ContactsGadget::NumberOf(Number which) const {
    const int row = grid_->focusedSourceRow();
    if (row < 0) return {};
    for (const NumberButton& n : kNumberFields)
        if (n.which == which) return Value(row, n.field).toStdString();
    return {};
}

void ContactsGadget::DialFocused(Number which, bool skype) {
    const std::string number = NumberOf(which);
    if (skype)
        SkypeCall(number, ui::PromptsInBoxes());
    else if (options_.dial)
        options_.dial(number);
    else
        RunActionUrl("dial:" + number);
}

void ContactsGadget::FocusedChanged(int row) {
    const bool any = row >= 0;
    const char* fields[] = {"DisplayName", "FirstName", "Lastname", "email", "Company"};
    for (int i = 0; i < 5; ++i) detailValues_[i]->setText(any ? Value(row, fields[i]) : QString());
    emailButton_->setEnabled(any && !Value(row, "email").trimmed().isEmpty());
    for (const NumberButton& n : kNumberFields) {
        const QString number = any ? Value(row, n.field) : QString();
        detailValues_[5 + n.which]->setText(number);
        for (QPushButton* b : dialButtons_[n.which]) b->setEnabled(!number.trimmed().isEmpty());
    }
}

void ContactsGadget::Reload() {
    source_->Reload();
    FocusedChanged(grid_->focusedSourceRow());
}

std::string ContactsGadget::TemplatesFolder() const {
    if (!options_.templatesFolder.empty()) return IncludeTrailingPathDelimiter(options_.templatesFolder);
    return platform::UserFolder() + "MergeTemplates/";
}

void ContactsGadget::Browse() {
    const QString start = mergeBox_->text().isEmpty() ? Q(TemplatesFolder()) : mergeBox_->text();
    QFileDialog dialog(this, "Select a file to merge with", start, "Text Files (*.txt);;All Files (*)");
    dialog.setDefaultSuffix("txt");
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!mergeBox_->text().isEmpty()) dialog.selectFile(mergeBox_->text());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        SetMergeFile(dialog.selectedFiles().front().toStdString());
}

void ContactsGadget::NewMergeFile() {
    bool ok = false;
    const QString answer = QInputDialog::getText(this, "Filename", "Enter new template name (e.g. reminder)",
                                                 QLineEdit::Normal, {}, &ok);
    std::string name = Trim(answer.toStdString());
    if (!ok || name.empty()) return;
    // The template stays in the templates folder.
    if (name.find('/') != std::string::npos || name == "." || name == "..") {
        platform::showMessage(platform::MessageKind::Information,
                              "A template name cannot hold \"/\" or name a folder.");
        return;
    }
    if (name.find(".txt") == std::string::npos) name += ".txt";
    const std::string folder = TemplatesFolder();
    MakePrivateFolders(folder);
    const std::string path = folder + name;
    platform::CurrentLauncher().StartProgram(platform::ProgramFolder() + "telvoeditor", {path});
    SetMergeFile(path);
}

void ContactsGadget::EditMergeFile() {
    const std::string path = Trim(MergeFile());
    if (path.empty()) {
        platform::showMessage(platform::MessageKind::Information, "Please browse to a text file");
        return;
    }
    if (!platform::FileExists(path)) {
        platform::showMessage(platform::MessageKind::Information, path + " does not exist.");
        return;
    }
    platform::CurrentLauncher().StartProgram(platform::ProgramFolder() + "telvoeditor", {path});
}

void ContactsGadget::ChooseImport() {
    const QString file = QFileDialog::getOpenFileName(this, "Import vCard", Q(platform::AppDataFolder()),
                                                      "vCard files (*.vcf *.vcard *.VCF);;All Files (*)");
    if (!file.isEmpty()) ImportFile(file.toStdString());
}

void ContactsGadget::ChooseExport() {
    if (grid_->selectedSourceRows().empty()) {
        platform::showMessage(platform::MessageKind::Information, "Please select the contacts to export.");
        return;
    }
    QFileDialog dialog(this, "Export vCard", Q(platform::AppDataFolder() + "contacts.vcf"),
                       "vCard files (*.vcf);;All Files (*)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("vcf");
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        ExportSelected(dialog.selectedFiles().front().toStdString());
}

void ContactsGadget::ImportFile(const std::string& path) {
    if (busy_) return;
    busy_ = true;
    const std::string table = table_.Path();
    auto done = std::make_shared<ImportDone>();
    job_->start([path, table, done](platform::JobContext&) {
        // A handle of the job's own: the window's stays with the window.
        try {
            xbase::Table t;
            t.Open(table);
            done->report = ImportVCardFile(t, path);
        } catch (const std::exception& e) {
            done->error = e.what();
        }
    });
    auto* conn = new QMetaObject::Connection;
    *conn = connect(job_, &JobFace::finished, this, [this, done, conn](platform::JobStatus, const QString& message) {
        disconnect(*conn);
        delete conn;
        busy_ = false;
        Reload();
        std::string error = !message.isEmpty() ? message.toStdString() : done->error;
        std::string text = error.empty() ? ImportSummary(done->report) : error;
        if (!error.empty() && done->report.read > 0) text = ImportSummary(done->report) + "\n\n" + error;
        platform::showMessage(error.empty() ? platform::MessageKind::Information : platform::MessageKind::Error, text);
        emit jobDone(Q(text));
    });
}

bool ContactsGadget::ExportSelected(const std::string& path) {
    std::vector<uint32_t> records;
    for (int row : grid_->selectedSourceRows()) records.push_back(source_->RecNoAt(row));
    if (records.empty()) {
        platform::showMessage(platform::MessageKind::Information, "Please select the contacts to export.");
        return false;
    }
    if (busy_) return false;
    busy_ = true;
    const std::string table = table_.Path();
    auto error = std::make_shared<std::string>();
    job_->start([path, table, records, error](platform::JobContext&) {
        try {
            xbase::Table t;
            t.Open(table, true, true);
            ExportVCardFile(t, records, path);
        } catch (const std::exception& e) {
            *error = e.what();
        }
    });
    auto* conn = new QMetaObject::Connection;
    *conn = connect(job_, &JobFace::finished, this,
                    [this, error, conn, path, n = records.size()](platform::JobStatus, const QString& message) {
                        disconnect(*conn);
                        delete conn;
                        busy_ = false;
                        std::string text = !error->empty()       ? *error
                                           : !message.isEmpty() ? message.toStdString()
                                                                : std::to_string(n) +
                                                                      (n == 1 ? " contact was" : " contacts were") +
                                                                      " exported to " + path + ".";
                        platform::showMessage(error->empty() && message.isEmpty() ? platform::MessageKind::Information
                                                                                  : platform::MessageKind::Error,
                                              text);
                        emit jobDone(Q(text));
                    });
    return true;
}

}  // namespace telvo::ui
