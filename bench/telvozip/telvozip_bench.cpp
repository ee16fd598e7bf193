// TelvoZip's window on the zip benchmark's data, each run its own process:
// opening a 100,000-entry archive in the main window (offscreen) until the
// first rows are painted and until the whole list is in, against `7z l`;
// extracting the 2,000-file corpus through the window's Extract command
// against TUnZip alone and `unzip -o -q`.
//
//   telvozip_bench [open] [extract]     the driver: makes the data, runs the rows
//   telvozip_bench child-open ARCHIVE RESULTS
//   telvozip_bench child-window-extract ARCHIVE FOLDER RESULTS
//   telvozip_bench child-unzip ARCHIVE FOLDER RESULTS
//
// A child appends what it timed inside itself to RESULTS ("key seconds"
// lines); the driver times every process from outside.
#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QStandardPaths>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../archive-process/procbench.h"
#include "../zip-formats/zipcorpus.h"
#include "archive/engine/tests/testutil.h"
#include "archive/kinds/zip/unzip.h"
#include "archive/manager/ui/arclistview.h"
#include "archive/manager/ui/dialogs.h"
#include "archive/manager/ui/mainwindow.h"
#include "platform/hooks.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const Clock::time_point kStart = Clock::now();  // as near main() as a static gets

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void Record(const std::string& results, const std::string& key, double seconds) {
    std::ofstream(results, std::ios::app) << key << ' ' << seconds << '\n';
}

QApplication* MakeApp() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // the user's settings and history stay out of it
    QStandardPaths::setTestModeEnabled(true);
    static int argc = 1;
    static char name[] = "telvozip_bench";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

// Notes the end of the first paint of the list that shows rows.
class FirstRows : public QObject {
public:
    explicit FirstRows(telvo::zipman::TArcListView* view) : view_(view) { view->viewport()->installEventFilter(this); }
    double seconds = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || seconds >= 0 || view_->Model()->rowCount() == 0) return false;
        // Paint now, then take the time: the filter runs before the paint.
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        seconds = Since(kStart);
        return true;
    }

private:
    telvo::zipman::TArcListView* view_;
};

int ChildOpen(const std::string& archive, const std::string& results) {
    MakeApp();
    telvo::zipman::TfrmMain w({}, results + ".registry");
    w.ShowArchiveComment = [](const std::string&) {};
    w.resize(900, 600);
    w.show();
    FirstRows first(w.ListView1);
    // when the first rows reach the model, to tell the listing's share from the paint's
    double rowsIn = -1;
    auto* model = w.ListView1->Model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, model, [&] {
        if (rowsIn < 0) rowsIn = Since(kStart);
    });
    const auto asked = Clock::now();
    Record(results, "window", Since(kStart));
    w.DisplayFile(archive);
    w.WaitForJob();
    // the full list painted
    w.ListView1->viewport()->repaint();
    Record(results, "rows-in-from-open", rowsIn - std::chrono::duration<double>(asked - kStart).count());
    Record(results, "first", first.seconds);
    Record(results, "first-from-open", first.seconds - std::chrono::duration<double>(asked - kStart).count());
    Record(results, "full", Since(kStart));
    Record(results, "full-from-open", Since(asked));
    const bool ok = w.ListView1->Model()->rowCount() > 0 && first.seconds > 0;
    std::fflush(nullptr);
    std::_Exit(ok ? 0 : 1);  // no item-by-item teardown of 100,000 rows
}

int ChildWindowExtract(const std::string& archive, const std::string& folder, const std::string& results) {
    MakeApp();
    int extracted = -1;
    telvo::platform::setMessageHook([&](const telvo::platform::MessageRequest& r) {
        if (r.text.rfind("Files Extracted: ", 0) == 0) extracted = std::atoi(r.text.c_str() + 17);
        return telvo::platform::MessageAnswer::Ok;
    });
    telvo::zipman::TfrmMain w({}, results + ".registry");
    w.show();
    w.DisplayFile(archive);
    w.WaitForJob();
    w.ExecExtract = [&](telvo::zipman::TfrmExtract& d) {
        d.Edit1->setText(QString::fromStdString(folder));
        return true;
    };
    const auto t0 = Clock::now();
    w.ExtractCommand();
    w.WaitForJob();
    Record(results, "window-extract", Since(t0));
    std::fflush(nullptr);
    std::_Exit(extracted > 0 ? 0 : 1);
}

int ChildUnzip(const std::string& archive, const std::string& folder, const std::string& results) {
    const auto t0 = Clock::now();
    telvo::arc::TUnZip u;
    u.SetArchiveFile(archive);
    u.SetExtractDir(folder);
    // as the Extract dialog leaves them: the window's run does the same work
    u.RestoreFileAttr = false;
    u.ConfirmOverwrites = true;
    const int n = u.Extract();
    Record(results, "component-extract", Since(t0));
    return n > 0 ? 0 : 1;
}

// Medians of what the children recorded since the file was last read.
std::map<std::string, std::vector<double>> ReadResults(const std::string& results) {
    std::map<std::string, std::vector<double>> out;
    std::ifstream in(results);
    std::string key;
    double v;
    while (in >> key >> v) out[key].push_back(v);
    in.close();
    fs::remove(results);
    return out;
}

int Driver(int argc, char** argv, const std::string& self) {
    telvo::arc::test::TempDir dir;
    const std::string results = dir.file("results.txt");
    const std::string many = dir.file("many.zip"), corpus = dir.file("ref.zip");
    const int reps = 5;
    if (FILE* up = ::popen("uptime", "r")) {
        char line[256];
        if (std::fgets(line, sizeof line, up)) std::printf("load:%s", line);
        ::pclose(up);
    }

    if (procbench::Wanted(argc, argv, "open")) {
        procbench::MustRun({"/usr/bin/python3", "-c", telvo::arc::test::kManyEntriesScript, many});
        std::vector<procbench::Tool> tools = {
            {"window", nullptr, {self, "child-open", many, results}, "", {}, {}, 0},
            {"7z l", nullptr, {"7z", "l", many}, "", {}, {}, 0},
        };
        procbench::Measure("open a 100,000-entry zip (whole processes)", tools, reps);
        auto in = ReadResults(results);
        std::printf("| in the window's process (median of %d) | window shown %.3f s; first rows painted %.3f s "
                    "(%.3f s after the open, the first rows in the model after %.3f s); full list %.3f s "
                    "(%.3f s after the open) |\n",
                    reps, procbench::Median(in["window"]), procbench::Median(in["first"]),
                    procbench::Median(in["first-from-open"]), procbench::Median(in["rows-in-from-open"]),
                    procbench::Median(in["full"]),
                    procbench::Median(in["full-from-open"]));
        std::fflush(stdout);
    }

    if (procbench::Wanted(argc, argv, "extract")) {
        telvo::arc::test::MakeZipCorpusFiles(dir.file("src"));
        procbench::MustRun({"zip", "-q", "-r", "-6", corpus, "."}, dir.file("src"));
        fs::remove_all(dir.file("src"));
        const std::string out = dir.file("out");
        auto fresh = [out] { fs::remove_all(out); };
        std::vector<procbench::Tool> tools = {
            {"window", fresh, {self, "child-window-extract", corpus, out, results}, "", {}, {}, 0},
            {"TUnZip", fresh, {self, "child-unzip", corpus, out, results}, "", {}, {}, 0},
            {"unzip", fresh, {"unzip", "-o", "-q", corpus, "-d", out}, "", {}, {}, 0},
        };
        procbench::Measure("extract the 2,000-file corpus (whole processes)", tools, reps);
        fs::remove_all(out);
        auto in = ReadResults(results);
        const double win = procbench::Median(in["window-extract"]), alone = procbench::Median(in["component-extract"]);
        std::printf("| extraction alone, in each process (median of %d) | window's Extract job %.3f s; "
                    "TUnZip.Extract %.3f s (%+.1f %%) |\n",
                    reps, win, alone, (win / alone - 1) * 100);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "child-open" && argc == 4) return ChildOpen(argv[2], argv[3]);
    if (mode == "child-window-extract" && argc == 5) return ChildWindowExtract(argv[2], argv[3], argv[4]);
    if (mode == "child-unzip" && argc == 5) return ChildUnzip(argv[2], argv[3], argv[4]);
    if (mode.rfind("child-", 0) == 0) {
        std::fprintf(stderr, "usage: see the head of telvozip_bench.cpp\n");
        return 2;
    }
    return Driver(argc, argv, fs::canonical("/proc/self/exe").string());
}
