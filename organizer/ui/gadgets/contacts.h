#pragma once
// The contacts form: the address book "addrbook" as a list grouped by
// folder, vCard import and export, the mail merge and the dialer. It stands
// alone in a window, and the calendar window embeds it for "Merge emails"
// and "Dialer" (SetMode switches the panels and the step text).
//
//   ContactsGadget form(dm.TableContacts, {.signature = ..., .dial = ...});
//   form.SetMode(ContactsMode::Dialer);
//   form.SetMergeFile(path);   // the templates gadget's pick

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "organizer/mailmerge.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QToolButton;

namespace telvo::xbase {
class Table;
}

namespace telvo::ui {

class Grid;
class JobFace;
class ContactsSource;

enum class ContactsMode { MergeEmails, Dialer };

struct ContactsOptions {
    // AddMailMergeSignature and MailMergeSignature when a merge starts.
    std::function<std::pair<bool, std::string>()> signature;
    // Where the dial buttons send a number; empty: the "dial:" action.
    std::function<void(const std::string& number)> dial;
    // The merge templates folder; empty: the user folder's "MergeTemplates".
    std::string templatesFolder;
};

class ContactsGadget : public QWidget {
    Q_OBJECT
public:
    // The table must stay open while the form lives.
    ContactsGadget(xbase::Table& contacts, ContactsOptions options = {}, QWidget* parent = nullptr);
    ~ContactsGadget() override;

    void SetMode(ContactsMode mode);
    ContactsMode Mode() const { return mode_; }
    QString StepText() const;

    void SetMergeFile(const std::string& path);
    std::string MergeFile() const;
    // "Merge emails": the merge for the selected contacts (none: one message).
    int MergeContacts();

    // The table was changed behind the list (another window, an import).
    void Reload();
    // Imports a vCard file in the background; the list follows when done.
    void ImportFile(const std::string& path);
    // Exports the selected contacts in the background; false (and a
    // message) when none is selected.
    bool ExportSelected(const std::string& path);

    // The numbers of the focused contact, as the dial buttons use them.
    enum Number { BusinessPhone, BusinessFax, HomePhone, HomeFax, Pager, Mobile, kNumbers };
    std::string NumberOf(Number which) const;
    void DialFocused(Number which, bool skype);

    Grid* List() const { return grid_; }
    QWidget* DetailsPanel() const { return details_; }
    QWidget* StepsPanel() const { return steps_; }
    QPushButton* DialButton(Number which, bool skype) const { return dialButtons_[which][skype ? 1 : 0]; }
    QPushButton* EmailButton() const { return emailButton_; }
    QLineEdit* MergeBox() const { return mergeBox_; }
    std::vector<MergeContact> SelectedContacts() const;
    bool Busy() const { return busy_; }

signals:
    // An import or export ended; the list shows the table again.
    void jobDone(const QString& summary);

private:
    void BuildDetails();
    void BuildSteps();
    void FocusedChanged(int row);
    void Browse();
    void NewMergeFile();
    void EditMergeFile();
    void ChooseImport();
    void ChooseExport();
    std::string TemplatesFolder() const;
    QString Value(int row, const char* field) const;

    xbase::Table& table_;
    ContactsOptions options_;
    ContactsMode mode_ = ContactsMode::MergeEmails;
    bool busy_ = false;
    std::unique_ptr<ContactsSource> source_;
    QLabel* header_;
    QSplitter* splitter_;
    Grid* grid_;
    QWidget* details_;
    QWidget* steps_;
    QLabel* detailValues_[12] = {};
    QPushButton* dialButtons_[kNumbers][2] = {};
    QPushButton* emailButton_;
    QLineEdit* mergeBox_;
    JobFace* job_;
};

}  // namespace telvo::ui
