// TelvoZip's windows and dialogs at their first show, on a large and a small
// screen: whole on the work area with room for the window manager's frame,
// and wide enough for their titles.

#include <gtest/gtest.h>

#include <QInputDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "archive/manager/ui/adddialogs.h"
#include "archive/manager/ui/cmddialogs.h"
#include "archive/manager/ui/dialogs.h"
#include "archive/manager/ui/mainwindow.h"
#include "archive/manager/ui/tests/qtapp.h"
#include "platform/ui/tests/onscreen_check.h"

namespace telvo::zipman {
namespace {

TEST(ZipWindowsOnScreen, EveryWindowShowsWholeAndWideEnoughForItsTitle) {
    App();
    QTemporaryDir dir;
    const std::string store = dir.filePath("registry.ini").toStdString();
    TfrmMain main({}, store);
    const std::vector<ui::test::WindowCase> cases = {
        {"main window", [&] { return new TfrmMain({}, store); }},
        {"pass phrase", [&] { return new TfrmPassword(&main); }},
        {"overwrite", [&] { return new TfrmOverwrite(&main); }},
        {"extract", [&] { return new TfrmExtract(&main); }},
        {"add, its size kept from a larger screen",
         [&] {
             QSettings("Telvo", "TelvoZip").setValue("AddFiles/size", QSize(1500, 1100));
             return new TfrmAddFiles(&main);
         }},
        {"split", [&] { return new TfrmSplitArchive(&main); }},
        {"test", [&] { return new TfrmTestArchive(&main); }},
        {"run", [&] { return new TfrmRunFile(&main); }},
        {"encode", [&] { return new TfrmUUEncode(&main); }},
        {"comment editor", [&] { return new TfrmEditComments(&main); }},
        {"comment viewer", [&] { return new TfrmComment(&main); }},
        {"errors", [&] { return new TfrmErrorMsgs(&main); }},
        {"password prompt",
         [&] {
             // as the extraction asks for an entry's password
             auto* prompt = new QInputDialog(&main);
             prompt->setWindowTitle("Enter password...");
             prompt->setLabelText("a.txt");
             prompt->setTextEchoMode(QLineEdit::Password);
             return prompt;
         }},
    };
    main.show();
    ui::test::ExpectWholeAtFirstShow(cases);
    QSettings("Telvo", "TelvoZip").remove("AddFiles");
}

}  // namespace
}  // namespace telvo::zipman
