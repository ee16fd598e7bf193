// The contacts form offscreen: vCard import in the background, the list
// grouped by folder, both modes, the dial buttons, the merge of the
// selected contacts, export, and the side bar's way to the form.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include "bar_env.h"
#include "organizer/datamodules.h"
#include "organizer/ui/gadgets/contacts.h"
#include "organizer/ui/program.h"
#include "organizer/vcard.h"
#include "platform/ui/grid.h"
#include "xbase/xbase.h"

namespace telvo::ui {
namespace contacts_test {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Three cards with deliberate gaps: Ann has an address, a title, a work and a cell phone; Bo has
// only an address; Cy has only a home phone and no address. The dial-button, merge and export
// tests below depend on exactly these gaps.
const char* kCards =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nEMAIL:ann@example.org\r\nTITLE:Dr.\r\n"
    "TEL;TYPE=WORK:+44 20 1111\r\nTEL;TYPE=CELL:+44 7700 2222\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Bo;;;\r\nFN:Bo Berg\r\nEMAIL:bo@example.org\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Cole;Cy;;;\r\nFN:Cy Cole\r\nTEL;TYPE=HOME:555 0100\r\nEND:VCARD\r\n";

// Each test starts with a freshly created addrbook table and Friends.vcf written under root; root,
// messages, launcher, Write and Read come from BarProfile.
class Contacts : public test::BarProfile {
protected:
    void SetUp() override {
        BarProfile::SetUp();
        // Of the pristine table definitions, only the one aliased addrbook is created, since the
        // form works on that table alone.
        for (const auto& t : xbase::PristineTables())
            if (t.alias == "addrbook") xbase::Table::Create(root + "addrbook.dbf", t.def);
        // The table is opened before any form exists, because every ContactsGadget takes it in its
        // constructor.
        table.Open(root + "addrbook.dbf");
        Write(root + "Friends.vcf", kCards);
    }
    void TearDown() override {
        // The table is closed before the base class tears down, reversing the order used in SetUp.
        table.Close();
        BarProfile::TearDown();
    }
    // The import runs in the background. The spy is attached before ImportFile, so a jobDone that
    // comes quickly is still counted, and wait runs the event loop for up to 60 seconds. An ASSERT
    // in a void helper returns only from the helper, so the test goes on after a timeout.
    void Import(ContactsGadget& form, const std::string& file) {
        QSignalSpy done(&form, &ContactsGadget::jobDone);
        form.ImportFile(file);
        ASSERT_TRUE(done.wait(60000));
    }
    // Rows are source rows mapped through the grid model, so grouping by folder does not shift
    // them. Focus goes to the first row given, which is what the dial buttons follow. The
    // selection is then rebuilt from nothing, so only the listed rows end up selected. An empty
    // list clears the selection and leaves focus as it was.
    static void Select(ContactsGadget& form, const std::vector<int>& rows) {
        Grid* grid = form.List();
        if (!rows.empty()) grid->setFocusedSourceRow(rows.front());
        grid->selectionModel()->clearSelection();
        for (int row : rows)
            grid->selectionModel()->select(grid->gridModel()->indexOfSourceRow(row),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    xbase::Table table;
};

// The new form is empty. One import must give one summary message, three rows and a single group
// whose caption carries the file's name.
TEST_F(Contacts, ImportFillsTheListGroupedByFolder) {
    ContactsGadget form(table);
    EXPECT_EQ(form.List()->gridModel()->visibleRowCount(), 0);
    Import(form, root + "Friends.vcf");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "3 contacts were imported.");
    GridModel* model = form.List()->gridModel();
    EXPECT_EQ(model->visibleRowCount(), 3);
    ASSERT_EQ(model->groupCount(), 1);
    EXPECT_EQ(model->groupCaption(0).toStdString().find("Friends") != std::string::npos, true);
    // Per these checks, column 0 holds the full name, column 1 the address and column 2 the last
    // name; row 2 is Cy Cole.
    EXPECT_EQ(form.List()->model()->data(model->indexOfSourceRow(0, 0)).toString(), "Ann Lee");
    EXPECT_EQ(form.List()->model()->data(model->indexOfSourceRow(0, 1)).toString(), "ann@example.org");
    EXPECT_EQ(form.List()->model()->data(model->indexOfSourceRow(2, 2)).toString(), "Cole");

    // A second file gives a second folder; a file with failures says which.
    Write(root + "Work.vcf", std::string(kCards) + "BEGIN:VCARD\r\nFN:Cut short\r\n");
    // Messages are cleared so the next count sees only the second import.
    messages.clear();
    Import(form, root + "Work.vcf");
    // Six rows: three from Friends.vcf and the three complete cards of Work.vcf. The fourth card
    // has no END:VCARD and adds no row.
    EXPECT_EQ(model->visibleRowCount(), 6);
    EXPECT_EQ(model->groupCount(), 2);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("1 card could not be read:\nCard 4 (line 22) \"Cut short\""), std::string::npos)
        << messages[0];
}

// A "Unicode" file without its BOM is read; a file the import cannot read
// says so, and the list stays as it was.
TEST_F(Contacts, ImportSaysWhatItCannotRead) {
    ContactsGadget form(table);
    std::string utf16;
    // Following each byte with a zero byte gives little-endian UTF-16 for this ASCII text, with no
    // byte order mark.
    for (const char* c = kCards; *c; ++c) utf16 += {*c, '\0'};
    Write(root + "Unicode.vcf", utf16);
    Import(form, root + "Unicode.vcf");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "3 contacts were imported.");
    EXPECT_EQ(form.List()->gridModel()->visibleRowCount(), 3);

    // The file is semicolon-separated text and has no BEGIN:VCARD line at all.
    Write(root + "Phones.csv", "Name;Phone\r\nAnn Lee;555 0100\r\n");
    messages.clear();
    Import(form, root + "Phones.csv");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], root + "Phones.csv holds no vCard: no line of it reads BEGIN:VCARD.");
    // The list still holds three rows, so a failed import neither clears it nor adds to it.
    EXPECT_EQ(form.List()->gridModel()->visibleRowCount(), 3);
}

TEST_F(Contacts, ModesSwitchPanelsAndStepText) {
    ContactsGadget form(table);
    // The form is shown so that isVisible means something; a widget that has never been shown
    // always reports itself invisible.
    form.show();
    EXPECT_EQ(form.Mode(), ContactsMode::MergeEmails);
    EXPECT_EQ(form.StepText(), "Step 1: Select 1 or more contacts");
    EXPECT_TRUE(form.StepsPanel()->isVisible());
    EXPECT_FALSE(form.DetailsPanel()->isVisible());
    form.SetMode(ContactsMode::Dialer);
    EXPECT_EQ(form.StepText(), "Select a contact and press one of the dialer buttons");
    EXPECT_FALSE(form.StepsPanel()->isVisible());
    EXPECT_TRUE(form.DetailsPanel()->isVisible());
}

TEST_F(Contacts, DialButtonsFollowTheFocusedContact) {
    std::vector<std::string> dialled;
    ContactsOptions options;
    // The dial option collects plain calls. Per the comment below, the Skype variant goes to the
    // launcher instead.
    options.dial = [&](const std::string& n) { dialled.push_back(n); };
    ContactsGadget form(table, options);
    Import(form, root + "Friends.vcf");
    form.SetMode(ContactsMode::Dialer);
    Select(form, {0});
    EXPECT_TRUE(form.EmailButton()->isEnabled());
    // The second argument of DialButton picks the Skype variant. Ann has a work and a cell number
    // but no home number, so only the home buttons are off.
    EXPECT_TRUE(form.DialButton(ContactsGadget::BusinessPhone, false)->isEnabled());
    EXPECT_TRUE(form.DialButton(ContactsGadget::Mobile, true)->isEnabled());
    EXPECT_FALSE(form.DialButton(ContactsGadget::HomePhone, false)->isEnabled());
    form.DialButton(ContactsGadget::Mobile, false)->click();
    EXPECT_EQ(dialled, Strings{"+44 7700 2222"});
    form.DialButton(ContactsGadget::BusinessPhone, true)->click();  // Skype: the launcher's dialler
    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(launcher->calls[0].kind, "dial");
    EXPECT_EQ(launcher->calls[0].target, "+44 20 1111");

    // Cy has only a home phone and no address, so the email and mobile buttons turn off and home
    // turns on.
    Select(form, {2});  // no address
    EXPECT_FALSE(form.EmailButton()->isEnabled());
    EXPECT_TRUE(form.DialButton(ContactsGadget::HomePhone, false)->isEnabled());
    EXPECT_FALSE(form.DialButton(ContactsGadget::Mobile, false)->isEnabled());
}

TEST_F(Contacts, MergeOfThreeContacts) {
    ContactsOptions options;
    // The signature option returns an on flag and the text that closes every merged body.
    options.signature = [] { return std::make_pair(true, std::string("Regards")); };
    ContactsGadget form(table, options);
    Import(form, root + "Friends.vcf");
    messages.clear();
    Write(root + "letter.txt", "Dear \xC2\xAB" "Title\xC2\xBB \xC2\xAB" "LastName\xC2\xBB,\n");
    form.SetMergeFile(root + "letter.txt");
    EXPECT_EQ(form.MergeBox()->text().toStdString(), root + "letter.txt");
    Select(form, {0, 1, 2});
    // The result is the count merged: one launcher mail call per selected contact, including Cy,
    // who has no address.
    EXPECT_EQ(form.MergeContacts(), 3);
    ASSERT_EQ(launcher->calls.size(), 3u);
    EXPECT_EQ(launcher->calls[0].mail.to, Strings{"ann@example.org"});
    // The body is the filled template line, blank lines, then the signature.
    EXPECT_EQ(launcher->calls[0].mail.body, "Dear Dr. Lee,\n\n\n\n\nRegards");
    EXPECT_EQ(launcher->calls[1].mail.to, Strings{"bo@example.org"});
    // Bo has no title, so that slot is empty and leaves two spaces after Dear.
    EXPECT_EQ(launcher->calls[1].mail.body, "Dear  Berg,\n\n\n\n\nRegards");
    // Cy's mail still goes out, but with no recipient.
    EXPECT_TRUE(launcher->calls[2].mail.to.empty());
    EXPECT_TRUE(messages.empty());

    // A merge file that is gone is refused.
    fs::remove(root + "letter.txt");
    // The file is checked on each merge call; a missing file gives 0 and a message.
    EXPECT_EQ(form.MergeContacts(), 0);
    EXPECT_EQ(messages.back(), root + "letter.txt does not exist.");
}

TEST_F(Contacts, ExportWritesTheSelectedContacts) {
    ContactsGadget form(table);
    Import(form, root + "Friends.vcf");
    messages.clear();
    // With nothing selected, ExportSelected returns false at once with a message and starts no
    // background job.
    EXPECT_FALSE(form.ExportSelected(root + "out.vcf"));
    EXPECT_EQ(messages.back(), "Please select the contacts to export.");
    Select(form, {0, 2});
    // The spy is attached before the export starts, for the same reason as in Import.
    QSignalSpy done(&form, &ContactsGadget::jobDone);
    ASSERT_TRUE(form.ExportSelected(root + "out.vcf"));
    ASSERT_TRUE(done.wait(60000));
    // The output is read back with the same parser; the cards come out in row order, 0 then 2.
    const vcard::ParseResult r = vcard::Parse(Read(root + "out.vcf"));
    ASSERT_EQ(r.contacts.size(), 2u);
    EXPECT_EQ(r.contacts[0].formattedName, "Ann Lee");
    EXPECT_EQ(r.contacts[1].formattedName, "Cy Cole");
    EXPECT_EQ(messages.back(), "2 contacts were exported to " + root + "out.vcf.");
}

// The merge file buttons: a new template opens in the editor inside the
// templates folder, an edit needs an existing file.
TEST_F(Contacts, MergeFileButtonsStayInTheTemplatesFolder) {
    const std::string folder = root + "user/Merge Templates/";
    ContactsOptions options;
    options.templatesFolder = folder;
    ContactsGadget form(table, options);
    // The lookup matches a button's exact caption and returns nullptr if none matches.
    auto button = [&form](const char* text) {
        for (QPushButton* b : form.findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return static_cast<QPushButton*>(nullptr);
    };
    QPushButton* newFile = button("New merge file");
    QPushButton* edit = button("Edit merge file");
    ASSERT_NE(newFile, nullptr);
    ASSERT_NE(edit, nullptr);
    const std::string editor = platform::ProgramFolder() + "telvoeditor";

    // Edit is refused both with no merge file and with a missing one, and neither refusal launches
    // anything.
    edit->click();
    EXPECT_EQ(messages.back(), "Please browse to a text file");
    form.SetMergeFile(root + "none.txt");
    edit->click();
    EXPECT_EQ(messages.back(), root + "none.txt does not exist.");
    EXPECT_TRUE(launcher->calls.empty());

    // The name box answered as a user types.
    auto answerWith = [](const QString& text) {
        QTimer::singleShot(0, [text] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QInputDialog*>(w); d && d->isVisible()) {
                    d->setTextValue(text);
                    d->accept();
                }
        });
    };
    struct Case {
        const char* answer;
        std::string path;  // empty: nothing opens
    };
    // Spaces are trimmed and .txt is added, while an existing .txt suffix is kept. A blank name, a
    // name that leads out of the folder and ".." are all refused.
    const Case cases[] = {
        {"  reminder  ", folder + "reminder.txt"},
        {"notes.txt", folder + "notes.txt"},
        {"   ", ""},
        {"../outside", ""},
        {"..", ""},
    };
    for (const Case& c : cases) {
        launcher->calls.clear();
        // The merge file is reset for each case, so the unchanged check in a refused case compares
        // against a known value.
        form.SetMergeFile(root + "before.txt");
        answerWith(c.answer);
        newFile->click();
        if (c.path.empty()) {
            EXPECT_TRUE(launcher->calls.empty()) << c.answer;
            EXPECT_EQ(form.MergeFile(), root + "before.txt") << c.answer;
            continue;
        }
        ASSERT_EQ(launcher->calls.size(), 1u) << c.answer;
        EXPECT_EQ(launcher->calls[0].target, editor);
        EXPECT_EQ(launcher->calls[0].args, Strings{c.path});
        EXPECT_EQ(form.MergeFile(), c.path);
    }
    EXPECT_TRUE(fs::is_directory(folder));
    // Refusing ../outside also means no file was written outside the folder.
    EXPECT_FALSE(fs::exists(root + "user/outside.txt"));

    // Editing an existing file in the folder hands its path to the editor as the only argument.
    Write(folder + "reminder.txt", "Dear \xC2\xAB" "FirstName\xC2\xBB");
    form.SetMergeFile(folder + "reminder.txt");
    launcher->calls.clear();
    edit->click();
    ASSERT_EQ(launcher->calls.size(), 1u);
    EXPECT_EQ(launcher->calls[0].args, Strings{folder + "reminder.txt"});
}

TEST_F(Contacts, TheBarShowsTheFormAndSetsItsMergeFile) {
    // The splash and the bar's timers are turned off for the test.
    ProgramOptions options;
    options.splash = false;
    options.bar.timers = false;
    TelvoProgram program(options);
    ASSERT_TRUE(program.Start());
    TelvoBar& bar = *program.Bar();
    // The calendar window holds the form from the start, hidden.
    ASSERT_NE(bar.Contacts(), nullptr);
    // The bar's form and the calendar window's form are the same object.
    EXPECT_EQ(bar.Contacts(), bar.Calendar().ContactsForm());
    EXPECT_FALSE(bar.Contacts()->isVisible());
    QAction* merge = bar.ActionNamed("Merge emails");
    ASSERT_NE(merge, nullptr);
    EXPECT_TRUE(merge->isEnabled());
    merge->trigger();
    EXPECT_TRUE(bar.Contacts()->isVisible());
    EXPECT_EQ(bar.Contacts()->window()->windowTitle(), "Telvo - Merge emails");
    // The template path is passed to the form unchanged; letter.txt is never written in this test,
    // so the file does not need to exist.
    bar.SetContactsTemplate(QString::fromStdString(root + "letter.txt"));
    EXPECT_EQ(bar.Contacts()->MergeFile(), root + "letter.txt");
    // The program is shut down explicitly before it is destroyed at scope exit.
    program.Shutdown();
}

}  // namespace contacts_test
}  // namespace telvo::ui
