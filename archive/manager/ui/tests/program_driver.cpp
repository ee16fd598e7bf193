// telvozip for the program tests: driver <archive> <entry> runs the real
// program on the archive after a View/Run of the entry (nothing is started:
// the launcher records), and prints the extracted copy's path once done.

#include <QItemSelectionModel>
#include <cstdio>
#include <memory>
#include <string>

#include "archive/manager/ui/arclistview.h"
#include "archive/manager/ui/cmddialogs.h"
#include "archive/manager/ui/mainwindow.h"
#include "archive/manager/ui/program.h"
#include "platform/launcher.h"

int main(int argc, char** argv) {
    using namespace telvo;
    if (argc != 3) return 2;
    auto launcher = std::make_shared<platform::RecordingLauncher>();
    platform::SetLauncher(launcher);
    const std::string entry = argv[2];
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
