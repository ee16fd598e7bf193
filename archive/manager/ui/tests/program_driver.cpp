// telvozip for the program tests, the real program on an archive after one
// command:
//   driver <archive> <entry>           View/Run of the entry (nothing is
//                                      started: the launcher records); prints
//                                      the extracted copy's path once done
//   driver <archive> <entry> <folder>  extracts the entry into the folder;
//                                      prints "asked" when the overwrite
//                                      question shows, and leaves it open

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "archive/manager/ui/arclistview.h"
#include "archive/manager/ui/cmddialogs.h"
#include "archive/manager/ui/dialogs.h"
#include "archive/manager/ui/mainwindow.h"
#include "archive/manager/ui/program.h"
#include "platform/launcher.h"

int main(int argc, char** argv) {
    using namespace telvo;
    if (argc != 3 && argc != 4) return 2;
    auto launcher = std::make_shared<platform::RecordingLauncher>();
    platform::SetLauncher(launcher);
    const std::string entry = argv[2];
    const std::string folder = argc == 4 ? argv[3] : "";
    char* args[] = {argv[0], argv[1], nullptr};
    return zipman::RunTelvoZip(2, args, [&](zipman::TfrmMain& w) {
        w.WaitForJob();  // the listing
        const auto& rows = w.ListView1->Model()->Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].Path() == entry) {
                const QModelIndex at = w.ListView1->Model()->index(int(i), 0);
                w.ListView1->selectionModel()->select(at, QItemSelectionModel::Select | QItemSelectionModel::Rows);
                w.ListView1->selectionModel()->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
            }
        if (!folder.empty()) {
            w.ExecExtract = [&](zipman::TfrmExtract& d) {
                d.rbSelected->setChecked(true);
                d.Edit1->setText(QString::fromStdString(folder));
                return true;
            };
            w.ExecOverwrite = [](zipman::TfrmOverwrite& d) {
                QTimer::singleShot(0, [] {
                    std::printf("asked\n");
                    std::fflush(stdout);
                });
                return d.exec();
            };
            w.ExtractCommand();
            return;
        }
        w.ExecRunFile = [](zipman::TfrmRunFile& d) {
            d.accept();
            return true;
        };
        w.actViewRun->trigger();
        w.WaitForJob();
        std::printf("%s\n", launcher->calls.empty() ? "-" : launcher->calls[0].target.c_str());
        std::fflush(stdout);
    });
}
