// Languages: a pseudo-language made from "Blank.mvlang" changes every text
// every window shows (but those kept out of translation), English comes
// back whole, and "Blank.mvlang" holds every text shown. The translated
// message boxes.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "notifier/ui/accountspage.h"
#include "notifier/ui/customize.h"
#include "notifier/ui/optionspage.h"
#include "notifier/ui/pagesshared.h"
#include "notifier/ui/rulespage.h"
#include "notifier/ui/showmemo.h"
#include "notifier/ui/translate.h"
#include "opts_support.h"

namespace telvo::notifier::ui {
namespace opts_language_test {

using platform::MessageAnswer;
using platform::MessageKind;
using test::FakeServices;
using test::TempDir;

// A text as a language file writes it: no "&", line breaks as "~".
std::string EntryOf(const QString& text) {
    QString t = text;
    t.remove('&');
    t.replace("\r\n", "~").replace("\n", "~");
    return t.toStdString();
}

// Uses the folder named by TELVO_PROGRAM_DIR, or the current folder when that variable is unset.
std::string ShippedBlank() {
    const char* dir = std::getenv("TELVO_PROGRAM_DIR");
    return std::string(dir ? dir : ".") + "/languages/Blank.mvlang";
}

// Collects only the keys, the text before the first "=" of each line; values are ignored, so
// "a=b=c" yields "a". If the file cannot be opened, the loop never runs and the set is empty.
std::set<std::string> BlankEntries() {
    std::set<std::string> entries;
    std::ifstream in(ShippedBlank(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Language files use CRLF line ends; dropping the trailing "\r" keeps it out of any key
        // that has no "=" after it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t eq = line.find('=');
        // rfind('#', 0) only checks position zero, so lines starting with "#" are comments and
        // lines without "=" are skipped.
        if (eq != std::string::npos && line.rfind('#', 0) != 0) entries.insert(line.substr(0, eq));
    }
    return entries;
}

// Every window of the option, account and rule pages, with sample data, in
// the states that show each of their controls.
class Windows {
public:
    // Builds sample data on the engine before any page exists: two enabled POP3 accounts and one
    // rule with two condition rows, so the lists and the rule editor have entries to show.
    explicit Windows(FakeServices& services) : services_(services) {
        Notifier& e = services.engine;
        e.Options.TimerAccount = true;
        e.Options.GetBody = true;
        for (const char* name : {"Home", "Work"}) {
            TAccountItemPtr a = e.AddAccount();
            a->Name = name;
            a->Server = "pop.example.org";
            a->Port = 110;
            a->Protocol = "POP3";
            a->Enabled = true;
        }
        auto rule = std::make_shared<TRuleItem>();
        rule->Name = "Invoices";
        rule->Enabled = true;
        rule->Wav = "/s/ding.wav";
        rule->EXE = "/usr/bin/true";
        rule->TrayColor = 0xFF;
        rule->Rows = {{raStatus, rcEquals, "3", false}, {raSubject, rcRegExpr, "^inv", true}};
        e.Rules.push_back(rule);
    }

    // Calls visit with each window in each state.
    void ForEach(const std::function<void(const std::string&, QWidget*)>& visit) {
        // All three pages get the same PagesShared, and each is built on the services' window,
        // which is shown first.
        auto shared = std::make_shared<PagesShared>();
        QWidget* window = services_.Window();
        window->resize(800, 600);
        window->show();
        {
            // Each page lives in its own block, so it is destroyed before the next one is built.
            OptionsPageWidget page(services_, shared, window);
            page.resize(760, 560);
            page.show();
            // The one options widget is switched through every page number, 0 to
            // kOptionPageCount-1, and visited once per page.
            for (int n = 0; n < kOptionPageCount; ++n) {
                page.OpenPage(n);
                visit("options page " + std::to_string(n), &page);
            }
        }
        {
            AccountsPageWidget page(services_, shared, window);
            page.resize(760, 560);
            page.show();
            visit("accounts page", &page);
        }
        {
            RulesPageWidget page(services_, shared, window);
            page.resize(760, 560);
            page.show();
            // Selects and shows rule 0 so its editor is filled before the first visit.
            // ShowRuleEdit then changes which row is edited for the second visit.
            page.RuleList()->setCurrentRow(0);
            page.ShowRule(0);
            visit("rules page, status row", &page);
            page.ShowRuleEdit(2, 1);
            visit("rules page, expression row", &page);
        }
        {
            // The toolbar and action are declared before the dialog, so they are destroyed after
            // it and outlive every pointer the dialog was given.
            QToolBar bar("Clean EMail");
            bar.setObjectName("tbGood");
            QAction check("Check mail");
            check.setObjectName("actCheckAll");
            check.setProperty("category", "Mail");
            bar.addAction(&check);
            CustomizeDialog dialog({&bar}, {&check}, "/nonexistent/TelvoPop.customize", nullptr);
            dialog.show();
            visit("customize dialog", &dialog);
            dialog.hide();
        }
        {
            // MakeMemo hands back a raw pointer; the unique_ptr owns the dialog and deletes it at
            // the end of the block.
            std::unique_ptr<QDialog> memo(MakeMemo("Connection Info", "+OK ready", 450, 250));
            memo->show();
            visit("connection info", memo.get());
        }
        window->hide();
    }

private:
    FakeServices& services_;
};

// Each test gets fresh user and program folders, which SetUp loads into the fake services, and a
// ScriptedMessages object that lives as long as the test.
class LanguageTest : public ::testing::Test {
protected:
    TempDir user, program;
    FakeServices services;
    test::ScriptedMessages messages;

    void SetUp() override { services.Load(user.path(), program.path()); }

    // A language that marks every text of "Blank.mvlang".
    void MakePseudoLanguage() {
        // Writes each Blank key k as "k=[[k]]" with CRLF ends. Multi-line keys keep their "~", so
        // "Save~now" becomes "[[Save~now]]". Pseudo is index 1 in Languages, after English.
        std::ostringstream file;
        file << "# pseudo-language made by the test\r\n";
        for (const std::string& e : BlankEntries()) file << e << "=[[" << e << "]]\r\n";
        program.write("languages/Pseudo.mvlang", file.str());
        services.engine.Options.Languages = {"English", "Pseudo"};
    }
    // The index selects from Options.Languages, where 0 is English. ReadTranslateStrings must run
    // after the index changes, or TranslatorOf keeps the old strings.
    void UseLanguage(int language) {
        services.engine.Options.Language = language;
        ReadTranslateStrings(services.engine);
    }
};

TEST_F(LanguageTest, BlankHoldsEveryTextShown) {
    // Fails once, with the path, when the file is absent. Without this check every shown text
    // would fail on its own.
    ASSERT_TRUE(std::filesystem::exists(ShippedBlank())) << ShippedBlank();
    const std::set<std::string> blank = BlankEntries();
    std::set<std::string> shown;
    Windows(services).ForEach([&](const std::string& where, QWidget* w) {
        for (const QString& text : TextsOf(w)) {
            shown.insert(EntryOf(text));
            // Each text is compared in key form, with "&" removed and breaks as "~", the same form
            // Blank.mvlang stores.
            EXPECT_TRUE(blank.count(EntryOf(text))) << where << ": \"" << EntryOf(text) << "\"";
        }
    });
    // Maintainers: TELVOPOP_SHOWN_TEXTS=file lists them for the language file.
    if (const char* out = std::getenv("TELVOPOP_SHOWN_TEXTS")) {
        // The set sorts the texts and drops repeats; each is written with an empty value, ready to
        // paste into a language file.
        std::ofstream f(out, std::ios::binary);
        for (const std::string& s : shown) f << s << "=\r\n";
    }
}

TEST_F(LanguageTest, APseudoLanguageChangesEveryTextAndEnglishComesBackWhole) {
    MakePseudoLanguage();
    // Within this lambda, an ASSERT returns from the lambda only, so a failing window does not
    // stop the visits to the windows that follow.
    Windows(services).ForEach([&](const std::string& where, QWidget* w) {
        SCOPED_TRACE(where);
        const QStringList english = TextsOf(w);
        ASSERT_FALSE(english.isEmpty());
        // Switches to Pseudo and retranslates the live widget tree in place, without rebuilding
        // the window.
        UseLanguage(1);
        TranslateTree(w, TranslatorOf(services.engine));
        const QStringList pseudo = TextsOf(w);
        // The same count is needed so the i-th pseudo text lines up with the i-th English text.
        ASSERT_EQ(pseudo.size(), english.size());
        for (int i = 0; i < english.size(); ++i)
            EXPECT_TRUE(pseudo[i].startsWith("[[")) << "\"" << english[i].toStdString() << "\" shows as \""
                                                    << pseudo[i].toStdString() << "\"";
        UseLanguage(0);
        TranslateTree(w, TranslatorOf(services.engine));
        // The comparison is exact, so "&" marks and line breaks must also come back.
        EXPECT_EQ(TextsOf(w), english);
    });
}

TEST_F(LanguageTest, TheWalkKeepsOutMarkedObjectsAndDataAndFollowsChangedTexts) {
    // Called here only to set Languages; the file is then written again with just five entries.
    MakePseudoLanguage();
    program.write("languages/Pseudo.mvlang",
                  "OK=[[OK]]\r\nCancel=[[Cancel]]\r\nAll Accounts=[[All Accounts]]\r\nRule=[[Rule]]\r\n"
                  "Account Info changed.~Do you want to save it?=[[Account Info changed.]]~[[save?]]\r\n");
    QWidget root;
    // The key drops the "&", so "&OK" finds "OK". The "&" returns on the way back to English.
    auto* ok = new QPushButton("&OK", &root);
    auto* kept = new QLabel("Cancel", &root);
    // kNoTranslate keeps this label out of the walk, so it still says "Cancel" under Pseudo.
    kept->setProperty(kNoTranslate, true);
    auto* combo = new QComboBox(&root);
    // AddComboItem marks its item as translatable. A plain addItem entry is data and stays "Rule",
    // even though a "Rule" key exists, and the current index stays 1.
    AddComboItem(combo, "All Accounts", nullptr);
    combo->addItem("Rule");  // a data item: an account named "Rule"
    combo->setCurrentIndex(1);
    auto* status = new QLabel("Cancel", &root);
    UseLanguage(1);
    TranslateTree(&root, TranslatorOf(services.engine));
    EXPECT_EQ(ok->text(), "[[OK]]");
    EXPECT_EQ(kept->text(), "Cancel");
    EXPECT_EQ(combo->itemText(0), "[[All Accounts]]");
    EXPECT_EQ(combo->itemText(1), "Rule");
    EXPECT_EQ(combo->currentIndex(), 1);
    // Its window set a new text meanwhile: that is the English now.
    status->setText("Rule");
    // Back in English, status shows the text set while Pseudo was active, not the "Cancel" it
    // started with. Under Pseudo again, that new English is translated.
    UseLanguage(0);
    TranslateTree(&root, TranslatorOf(services.engine));
    EXPECT_EQ(ok->text(), "&OK");
    EXPECT_EQ(status->text(), "Rule");
    UseLanguage(1);
    TranslateTree(&root, TranslatorOf(services.engine));
    EXPECT_EQ(status->text(), "[[Rule]]");
    // A two-line text with its "~" entry.
    EXPECT_EQ(TranslatorOf(services.engine)("Account Info changed.\r\nDo you want to save it?"),
              "[[Account Info changed.]]\r\n[[save?]]");
}

TEST_F(LanguageTest, MessageBoxesAreBuiltTranslated) {
    // Both "&Yes" and "Yes" are listed so the Yes button is translated whether or not its text
    // carries a mnemonic.
    program.write("languages/Pseudo.mvlang",
                  "&Yes=Ja\r\nYes=Ja\r\nNo=Nein\r\nConfirm=Frage\r\nDelete Rule?=Regel loeschen?\r\n"
                  "Warning=Warnung\r\nOK=Gut\r\n");
    services.engine.Options.Languages = {"English", "Pseudo"};
    UseLanguage(1);
    QString title, text;
    QStringList buttons;
    // The timer is armed before TranslateDlg because that call does not return until a button is
    // pressed. The zero-delay shot runs inside the box's own event loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        for (QAbstractButton* b : box->buttons()) buttons << b->text();
        box->button(QMessageBox::No)->click();
    });
    const MessageAnswer answer =
        TranslateDlg({MessageKind::Confirmation, {}, "Delete Rule?"}, TranslatorOf(services.engine));
    // The answer comes from the No button clicked by the timer.
    EXPECT_EQ(answer, MessageAnswer::No);
    EXPECT_EQ(title, "Frage");
    EXPECT_EQ(text, "Regel loeschen?");
    // Sorted because QMessageBox orders its buttons by the platform's button layout.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Ja", "Nein"}));

    // The box that does not wait: on top, deleted when closed.
    QPointer<QMessageBox> box =
        TranslateMsg({MessageKind::Warning, {}, "Incompatible Plugin:  x.so"}, TranslatorOf(services.engine));
    // TranslateMsg returns at once with the box already open. The QPointer goes null once the box
    // is deleted, which WaitFor polls for after the OK click.
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(box->windowTitle(), "Warnung");
    EXPECT_EQ(box->button(QMessageBox::Ok)->text(), "Gut");
    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(test::WaitFor([&] { return box.isNull(); }));
}

TEST_F(LanguageTest, TheInstalledHookAsksInTheLanguage) {
    // Only this one entry is needed. Once the hook is installed, platform::showMessage opens its
    // box in the current language.
    program.write("languages/Pseudo.mvlang", "No rule selected=Keine Regel gewaehlt\r\n");
    services.engine.Options.Languages = {"English", "Pseudo"};
    UseLanguage(1);
    InstallTranslatedMessageHook(services.engine);
    QString text;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(platform::showMessage(MessageKind::Error, "No rule selected"), MessageAnswer::Ok);
    EXPECT_EQ(text, "Keine Regel gewaehlt");
    // Removes the hook so later tests get plain message boxes. EXPECT failures do not return
    // early, so this line always runs.
    platform::setMessageHook(nullptr);
}

}  // namespace opts_language_test
}  // namespace telvo::notifier::ui
