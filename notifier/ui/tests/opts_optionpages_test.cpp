// The option pages: every control reaches its option, the settings file
// and a reopened page; the pages' own rules; hot-key values; browsing;
// quick help.

#include "notifier/settings.h"
#include "notifier/ui/optionpages.h"
#include "notifier/ui/optionspage.h"
#include "notifier/ui/pagesshared.h"
#include "opts_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace telvo::notifier::ui {
namespace opts_optionpages_test {

using test::FakeServices;
using test::TempDir;

// SetUp builds a fresh options widget on the services' window. Options() is the live engine record
// the controls write to. Stored() reads the settings file anew, so it shows only what Save wrote.
class OptionPagesTest : public ::testing::Test {
protected:
    TempDir user, program;
    FakeServices services;
    test::ScriptedMessages messages;
    std::unique_ptr<OptionsPageWidget> page;

    void SetUp() override {
        services.Load(user.path(), program.path());
        page = std::make_unique<OptionsPageWidget>(services, std::make_shared<PagesShared>(),
                                                   services.Window());
        page->resize(700, 500);
    }
    TOptionsRecord& Options() { return services.engine.Options; }
    TOptionsRecord Stored() {
        return LoadOptions(services.engine.IniName, services.engine.ProgramFolder).Options;
    }
    template <class T> T* Find(const QString& name) {
        // A missing object name is reported as a test failure, with the name.
        T* w = page->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    bool ButtonsEnabled() {
        // Save and Cancel are enabled together by a change and disabled together by Save or
        // Cancel, so both must be on.
        return page->SaveButton()->isEnabled() && page->CancelButton()->isEnabled();
    }
    void Tick(QCheckBox* box, bool on) {
        // Clicks only when the state differs, so the change goes through the click signal like a
        // user's. Asking for the current state does nothing.
        if (box->isChecked() != on)
            box->click();
    }
};

// Every row of every table page: control -> options -> file -> the page
// reopened from the file.
TEST_F(OptionPagesTest, EveryTableRowReachesTheFileAndAReopenedPage) {
    // Each row is tested on a freshly opened page. A row that depends on another checkbox gets
    // that box ticked first, so its own control is enabled.
    for (int number : {optGeneralOptions, optAdvancedOptions, optAdvancedInterface, optAdvancedMisc,
                       optMouseButtons}) {
        for (const OptionRow& row : OptionRows(number)) {
            SCOPED_TRACE(row.name);
            page->OpenPage(number);
            if (row.enabledBy)
                Tick(Find<QCheckBox>(row.enabledBy), true);
            // Each case sets a check for an options record (live, stored or reloaded) and a check
            // for the controls of the reopened page.
            std::function<void(const TOptionsRecord&)> expect;
            std::function<void()> expectShown;
            switch (row.kind) {
            case RowKind::Check: {
                // The wanted value is the opposite of the current flag, because the click toggles
                // it.
                const bool want = !(Options().*row.flag);
                Find<QCheckBox>(row.name)->click();
                expect = [&row, want](const TOptionsRecord& o) { EXPECT_EQ(o.*row.flag, want); };
                expectShown = [this, &row, want] {
                    EXPECT_EQ(Find<QCheckBox>(row.name)->isChecked(), want);
                };
                break;
            }
            case RowKind::Number: {
                // Number rows use an edit named "ed" plus the row name. The text goes straight
                // into the option.
                Find<QLineEdit>(QString("ed") + row.name)->setText("37");
                expect = [&row](const TOptionsRecord& o) {
                    // row.number takes a non-const record, hence the const_cast on the read-only
                    // copy.
                    EXPECT_EQ(row.number(const_cast<TOptionsRecord&>(o)), 37);
                };
                expectShown = [this, &row] {
                    EXPECT_EQ(Find<QLineEdit>(QString("ed") + row.name)->text(), "37");
                };
                break;
            }
            case RowKind::CheckNumber: {
                // Unticking first means the box always goes through an off-to-on change, even if
                // it started ticked. Ticking puts row.fill into both the field and the option.
                Tick(Find<QCheckBox>(row.name), false);
                Tick(Find<QCheckBox>(row.name), true);
                auto* field = Find<QLineEdit>(QString(row.name) + "Field");
                EXPECT_EQ(field->text(), QString::number(row.fill)); // ticking fills in
                EXPECT_EQ(row.number(Options()), row.fill);
                field->setText("33");
                expect = [&row](const TOptionsRecord& o) {
                    EXPECT_EQ(row.number(const_cast<TOptionsRecord&>(o)), 33);
                };
                expectShown = [this, &row] {
                    EXPECT_TRUE(Find<QCheckBox>(row.name)->isChecked());
                    EXPECT_EQ(Find<QLineEdit>(QString(row.name) + "Field")->text(), "33");
                };
                break;
            }
            case RowKind::CheckField: {
                // Flips the flag whatever it was, then reads the result back from the options as
                // the expected value.
                Tick(Find<QCheckBox>(row.name), !(Options().*row.flag));
                const bool want = Options().*row.flag;
                Find<QLineEdit>(QString(row.name) + "Field")->setText("17");
                expect = [&row, want](const TOptionsRecord& o) {
                    EXPECT_EQ(o.*row.flag, want);
                    EXPECT_EQ(row.number(const_cast<TOptionsRecord&>(o)), 17);
                };
                expectShown = [this, &row, want] {
                    EXPECT_EQ(Find<QCheckBox>(row.name)->isChecked(), want);
                    EXPECT_EQ(Find<QLineEdit>(QString(row.name) + "Field")->text(), "17");
                };
                break;
            }
            case RowKind::CheckText: {
                Tick(Find<QCheckBox>(row.name), true);
                Find<QLineEdit>(QString(row.name) + "Field")->setText("pa55 word");
                expect = [&row](const TOptionsRecord& o) {
                    EXPECT_TRUE(o.*row.flag);
                    EXPECT_EQ(o.*row.text, "pa55 word");
                };
                expectShown = [this, &row] {
                    EXPECT_TRUE(Find<QCheckBox>(row.name)->isChecked());
                    EXPECT_EQ(Find<QLineEdit>(QString(row.name) + "Field")->text(), "pa55 word");
                };
                break;
            }
            case RowKind::Combo: {
                auto* combo = Find<QComboBox>(row.name);
                // Moves two entries ahead and wraps; with four entries, index 3 becomes 1.
                const int want = (combo->currentIndex() + 2) % combo->count();
                combo->setCurrentIndex(want);
                expect = [&row, want](const TOptionsRecord& o) {
                    EXPECT_EQ(row.number(const_cast<TOptionsRecord&>(o)), want);
                };
                expectShown = [this, &row, want] {
                    EXPECT_EQ(Find<QComboBox>(row.name)->currentIndex(), want);
                };
                break;
            }
            }
            // Controls write to the options at once, before any Save.
            expect(Options());
            EXPECT_TRUE(ButtonsEnabled());
            page->Save();
            // Save writes the file and disables both buttons again.
            EXPECT_FALSE(ButtonsEnabled());
            expect(Stored());
            // Cancel reads the file back and reopens the page.
            Options() = TOptionsRecord{};
            page->Cancel();
            expect(Options());
            expectShown();
        }
    }
}

TEST_F(OptionPagesTest, IntervalPage) {
    page->OpenPage(optInterval);
    // The spin box writes fractional minutes straight into Options.Interval.
    auto* minutes = Find<QDoubleSpinBox>("edInterval");
    minutes->setValue(7.5);
    EXPECT_EQ(Options().Interval, 7.5);
    // Ticking the per-account timer hides the interval panel.
    Find<QCheckBox>("chkTimerAccount")->click();
    EXPECT_TRUE(Options().TimerAccount);
    EXPECT_TRUE(Find<QWidget>("panInterval")->isHidden());
    page->Save();
    EXPECT_EQ(Stored().Interval, 7.5);
    EXPECT_TRUE(Stored().TimerAccount);
    page->Cancel();
    EXPECT_EQ(Find<QDoubleSpinBox>("edInterval")->value(), 7.5);
    EXPECT_TRUE(Find<QCheckBox>("chkTimerAccount")->isChecked());
    // Unticking, then pressing "never", sets Interval to 0 and clears TimerAccount.
    Find<QCheckBox>("chkTimerAccount")->click();
    Find<QPushButton>("btnNever")->click(); // "Only when I click"
    EXPECT_EQ(Options().Interval, 0);
    EXPECT_FALSE(Options().TimerAccount);
}

TEST_F(OptionPagesTest, DefaultsPage) {
    page->OpenPage(optDefaults);
    Find<QLineEdit>("edMailProgram")->setText("/usr/bin/mailer --compose");
    Find<QLineEdit>("edDefSound")->setText("/usr/share/sounds/new.WAV");
    page->Save();
    EXPECT_EQ(Stored().MailProgram, "/usr/bin/mailer --compose");
    EXPECT_EQ(Stored().DefSound, "/usr/share/sounds/new.WAV");
    page->Cancel();
    EXPECT_EQ(Find<QLineEdit>("edMailProgram")->text(), "/usr/bin/mailer --compose");
    // The test button plays the DefSound path through the fake player, which records each path it
    // is given.
    Find<QPushButton>("btnTestDefSound")->click();
    EXPECT_EQ(services.player.played, std::vector<std::string>{"/usr/share/sounds/new.WAV"});
}

TEST_F(OptionPagesTest, LanguageChoice) {
    // RefreshLanguages lists English first and then each language file except Blank, so German is
    // index 1.
    program.write("languages/German.mvlang", "NoName=Unbenannt\r\n");
    program.write("languages/Blank.mvlang", "NoName=\r\n");
    services.engine.RefreshLanguages();
    ASSERT_EQ(Options().Languages, (std::vector<std::string>{"English", "German"}));
    page->OpenPage(optDefaults);
    auto* combo = Find<QComboBox>("cmbLanguage");
    ASSERT_EQ(combo->count(), 2); // "Blank" is never offered
    EXPECT_EQ(combo->itemText(0), "English");
    combo->setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated, which Qt sends only for user choices, so the
    // test emits it by hand.
    emit combo->activated(1);
    EXPECT_EQ(Options().Language, 1);
    page->Save();
    EXPECT_EQ(Stored().Language, 1);

    // A name no longer among the languages leaves the choice but enables the buttons.
    Options().Languages = {"English", "French"};
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    EXPECT_EQ(Options().Language, 1);
    EXPECT_TRUE(ButtonsEnabled());
    // "Klingon" is added to the combo only, not to Languages, so choosing it leaves Language at 0.
    Options().Languages = {"English"};
    Options().Language = 0;
    page->OpenPage(optDefaults);
    combo = Find<QComboBox>("cmbLanguage");
    combo->addItem("Klingon");
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    EXPECT_EQ(Options().Language, 0);
}

TEST_F(OptionPagesTest, HotKeysPage) {
    page->OpenPage(optHotKeys);
    // Row 2 of the page maps to index 1 of Action and HotKey.
    Find<QComboBox>("cmbAction2")->setCurrentIndex(cmdDeleteSpam);
    Find<QKeySequenceEdit>("edHotKey2")
        ->setKeySequence(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
    EXPECT_EQ(Options().Action[1], cmdDeleteSpam);
    // The stored form adds 0x4000 for Ctrl and 0x2000 for Shift to the key letter, so Ctrl+Shift+K
    // is 0x4B|0x6000 = 0x604B.
    EXPECT_EQ(Options().HotKey[1], 'K' | 0x4000 | 0x2000);
    page->Save();
    EXPECT_EQ(Stored().HotKey[1], 'K' | 0x4000 | 0x2000);
    EXPECT_EQ(Stored().Action[1], cmdDeleteSpam);
    page->Cancel();
    EXPECT_EQ(Find<QKeySequenceEdit>("edHotKey2")->keySequence(),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
    // A key the desktop cannot grab is none.
    Find<QKeySequenceEdit>("edHotKey3")->setKeySequence(QKeySequence(Qt::CTRL | Qt::Key_Eacute));
    // The unstorable key becomes 0 in the options and clears the editor.
    EXPECT_EQ(Options().HotKey[2], 0);
    EXPECT_TRUE(Find<QKeySequenceEdit>("edHotKey3")->keySequence().isEmpty());
}

TEST(HotKeyValues, ConvertBothWays) {
    // Each case converts both ways: sequence to stored value and back. Alt adds 0x8000, Ctrl
    // 0x4000 and Shift 0x2000, and the empty sequence matches 0.
    struct Case {
        QKeySequence seq;
        int stored;
    } cases[] = {
        {QKeySequence(Qt::ALT | Qt::Key_M), 'M' | 0x8000},
        {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F12), 0x7B | 0x4000 | 0x8000},
        {QKeySequence(Qt::SHIFT | Qt::Key_Home), 0x24 | 0x2000},
        {QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_5)),
         0x65 | 0x4000},
        {QKeySequence(Qt::Key_Pause), 0x13},
        {QKeySequence(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seq.toString().toStdString());
        EXPECT_EQ(ShortCutFromKeySequence(c.seq), c.stored);
        EXPECT_EQ(KeySequenceFromShortCut(c.stored), c.seq);
    }
    // Only the first key of a sequence counts.
    EXPECT_EQ(ShortCutFromKeySequence(QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_A),
                                                   QKeyCombination(Qt::Key_B))),
              'A' | 0x4000);
    // A key with no stored code gives 0.
    EXPECT_EQ(ShortCutFromKeySequence(QKeySequence(Qt::Key_Eacute)), 0);
}

TEST_F(OptionPagesTest, WhiteBlackPage) {
    page->OpenPage(optWhiteBlack);
    // Lines are split on breaks, and the empty line is dropped from the list.
    Find<QPlainTextEdit>("memWhiteList")->setPlainText("*@friends.example\n\nboss@work.example\n");
    Find<QPlainTextEdit>("memBlackList")->setPlainText("spam@*");
    EXPECT_EQ(Options().WhiteList,
              (std::vector<std::string>{"*@friends.example", "boss@work.example"}));
    page->Save();
    EXPECT_EQ(Stored().BlackList, std::vector<std::string>{"spam@*"});
    // The white list file is written with CRLF ends, one entry per line.
    EXPECT_EQ(user.read("WhiteList.mvdat"), "*@friends.example\r\nboss@work.example\r\n");
    page->Cancel();
    // The reopened memo joins the entries with "\n" and adds no trailing break.
    EXPECT_EQ(Find<QPlainTextEdit>("memWhiteList")->toPlainText(),
              "*@friends.example\nboss@work.example");
}

TEST_F(OptionPagesTest, QuietHours) {
    page->OpenPage(optAdvancedMisc);
    auto* start = Find<QTimeEdit>("edDontCheckStart");
    // The time editors are disabled until chkDontCheckTimes is ticked.
    EXPECT_FALSE(start->isEnabled());
    Find<QCheckBox>("chkDontCheckTimes")->click();
    EXPECT_TRUE(start->isEnabled());
    EXPECT_TRUE(Options().DontCheckTimes);
    start->setTime(QTime(22, 30));
    Find<QTimeEdit>("edDontCheckEnd")->setTime(QTime(6, 0));
    page->Save();
    // Times are stored as fractions of a day: 22:30 is 22.5/24 = 0.9375 and 6:00 is 0.25.
    // EXPECT_NEAR allows for floating-point rounding.
    EXPECT_NEAR(Stored().DontCheckStart, 22.5 / 24, 1e-9);
    EXPECT_NEAR(Stored().DontCheckEnd, 6.0 / 24, 1e-9);
    page->Cancel();
    EXPECT_EQ(Find<QTimeEdit>("edDontCheckStart")->time(), QTime(22, 30));
}

TEST_F(OptionPagesTest, UntickingRetrieveBodyUntickesItsRows) {
    page->OpenPage(optAdvancedOptions);
    auto* body = Find<QCheckBox>("chkGetBody");
    auto* size = Find<QCheckBox>("chkGetBodySize");
    auto* lines = Find<QCheckBox>("chkGetBodyLines");
    // The two body rows stay disabled until chkGetBody is ticked.
    EXPECT_FALSE(size->isEnabled());
    Tick(body, true);
    Tick(size, true);
    Tick(lines, true);
    // Ticking each row fills its default, 20 for size and 50 for lines.
    EXPECT_EQ(Options().GetBodySize, 20);
    EXPECT_EQ(Options().GetBodyLines, 50);
    // Unticking the body box unticks, disables and empties both rows and zeroes their options.
    Tick(body, false);
    EXPECT_FALSE(size->isChecked());
    EXPECT_FALSE(lines->isChecked());
    EXPECT_FALSE(size->isEnabled());
    EXPECT_FALSE(lines->isEnabled());
    EXPECT_TRUE(Find<QLineEdit>("chkGetBodySizeField")->text().isEmpty());
    EXPECT_TRUE(Find<QLineEdit>("chkGetBodyLinesField")->text().isEmpty());
    EXPECT_FALSE(Options().GetBody);
    EXPECT_EQ(Options().GetBodySize, 0);
    EXPECT_EQ(Options().GetBodyLines, 0);
}

TEST_F(OptionPagesTest, LettersInNumberFieldsStoreTheDefault) {
    page->OpenPage(optAdvancedOptions);
    Find<QLineEdit>("edTimeOut")->setText("abc");
    // Text that is not a number stores the default, which is 120 here.
    EXPECT_EQ(Options().TimeOut, 120);
    page->OpenPage(optGeneralOptions);
    Tick(Find<QCheckBox>("chkStartUp"), true);
    auto* wait = Find<QLineEdit>("edFirstWait");
    // An enabled but empty field shows 0. A disabled field shows nothing, and letters there store
    // 0.
    EXPECT_EQ(wait->text(), "0"); // enabled and empty shows 0
    wait->setText("12");
    EXPECT_EQ(Options().FirstWait, 12);
    wait->setText("twelve");
    EXPECT_EQ(Options().FirstWait, 0);
    Tick(Find<QCheckBox>("chkStartUp"), false);
    EXPECT_FALSE(wait->isEnabled());
    EXPECT_TRUE(wait->text().isEmpty()); // disabled shows nothing
}

TEST_F(OptionPagesTest, OpeningAPageEnablesNothing) {
    // Options are filled so each page loads ticked boxes, text and a hot key. Loading them must
    // not count as a change.
    Options().TopLines = 20;
    Options().GetBody = true;
    Options().GetBodyLines = 10;
    Options().PasswordProtect = true;
    Options().Password = "x";
    Options().DontCheckTimes = true;
    Options().WhiteList = {"a@b.c"};
    Options().HotKey[0] = 'Q' | 0x4000;
    // Starts at -1, so that page number is opened as well. The last page opened is
    // kOptionPageCount-1.
    for (int n = -1; n < kOptionPageCount; ++n) {
        SCOPED_TRACE(n);
        page->OpenPage(n);
        EXPECT_FALSE(ButtonsEnabled());
    }
    EXPECT_EQ(page->CurrentFrame()->objectName(), "frame9");
}

TEST_F(OptionPagesTest, SaveTellsTheWindowAndCancelBringsTheFileBack) {
    page->OpenPage(optAdvancedInterface);
    Find<QCheckBox>("chkOnTop")->click();
    page->Save();
    // Save reports once to the services, through the optionsSaved counter.
    EXPECT_EQ(services.optionsSaved, 1);
    Find<QCheckBox>("chkOnTop")->click();
    EXPECT_FALSE(Options().OnTop);
    // Cancel reloads OnTop from the file, ticks its box again and disables both buttons.
    page->Cancel();
    EXPECT_TRUE(Options().OnTop);
    EXPECT_TRUE(Find<QCheckBox>("chkOnTop")->isChecked());
    EXPECT_FALSE(ButtonsEnabled());
}

TEST_F(OptionPagesTest, QuickHelpShowsAHintOnceAndSwallowsThePress) {
    page->show();
    page->OpenPage(optAdvancedOptions);
    auto* box = Find<QCheckBox>("chkQuickCheck");
    const bool before = box->isChecked();
    // Without the help cursor a press is a press.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_NE(box->isChecked(), before);
    EXPECT_EQ(page->HintWindow(), nullptr);

    // StartQuickHelp sets the what's-this override cursor, which the next press uses and then
    // removes.
    page->StartQuickHelp();
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WhatsThisCursor);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, 5));
    // Still unequal to "before", so the help click was swallowed and did not flip the box back.
    EXPECT_NE(box->isChecked(), before); // unchanged by the help click
    ASSERT_NE(page->HintWindow(), nullptr);
    EXPECT_EQ(page->HintWindow()->text().toStdString(),
              "Use the POP3 UIDL command to quickly check if the mail on the server has changed.");
    // The hint opens 20 pixels below the press point, in global coordinates, and is at most 500
    // pixels wide.
    EXPECT_EQ(page->HintWindow()->pos(), box->mapToGlobal(QPoint(5, 5)) + QPoint(0, 20));
    EXPECT_LE(page->HintWindow()->width(), 500);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    page->HintWindow()->close();

    // The hints show as tool tips only on the Defaults page's buttons.
    QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), box->mapToGlobal(QPoint(2, 2)));
    // On this page the filter swallows tool-tip events. On the Defaults page the test button's
    // event is passed on, so Qt shows its tip.
    EXPECT_TRUE(page->eventFilter(box, &tip));
    page->OpenPage(optDefaults);
    EXPECT_FALSE(page->eventFilter(Find<QPushButton>("btnTestDefSound"), &tip));
}

// Browsing: programs among all files, sounds among "*.wav" in any case.
TEST(Browsing, FiltersOfferProgramsAndWavFilesInAnyCase) {
    // EnsureApp is needed because this plain TEST has no fixture that loads the services.
    test::EnsureApp();
    TempDir dir;
    dir.write("Sounds/bell.WAV", "RIFF");
    dir.write("Sounds/chime.wav", "RIFF");
    dir.write("Sounds/readme.txt", "x");
    dir.write("bin/mailer", "#!/bin/sh\n");
    QStringList filters;
    QStringList listed;
    auto answer = [&](const QString& pick) {
        // Captures pick by value because the parameter is gone by the time the timer fires. The
        // shot reads the open dialog, then selects and accepts through a queued call.
        QTimer::singleShot(0, [&, pick] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            filters = d->nameFilters();
            listed.clear();
            const QDir folder = d->directory();
            for (const QString& f : folder.entryList(QDir::Files))
                if (QDir::match(d->nameFilters().first().section('(', 1).chopped(1).split(' '), f))
                    listed << f;
            d->selectFile(pick);
            QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
        });
    };
    answer(QString::fromStdString(dir.file("Sounds/bell.WAV")));
    // No sound yet: the program folder's "Sounds".
    EXPECT_EQ(BrowseSound(nullptr, nullptr, "", dir.path()).toStdString(),
              dir.file("Sounds/bell.WAV"));
    EXPECT_EQ(filters, QStringList{"WAV files (*.[wW][aA][vV])"});
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"bell.WAV", "chime.wav"}));

    answer(QString::fromStdString(dir.file("bin/mailer")));
    // The current value, a path followed by arguments, is passed in. The dialog offers all files,
    // so the extensionless program is listed.
    EXPECT_EQ(BrowseProgram(nullptr, nullptr, QString::fromStdString(dir.file("bin/old --x")))
                  .toStdString(),
              dir.file("bin/mailer"));
    EXPECT_EQ(filters, QStringList{"All Files (*)"});
    EXPECT_TRUE(listed.contains("mailer"));
}

}  // namespace opts_optionpages_test
} // namespace telvo::notifier::ui
