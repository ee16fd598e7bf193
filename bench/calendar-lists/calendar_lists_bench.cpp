// Scrolls the side bar's events list (over the table-bound event store)
// and tasks list (over the "taskpad" table), 100,000 rows each, page by page
// from top to bottom, and a plain QTableView over a QStandardItemModel
// holding the values those lists show, in the same run. A frame is one
// scroll-bar step of a page and a synchronous repaint of the viewport.
//
//   QT_QPA_PLATFORM=offscreen calendar_lists_bench [rows [runs [events|tasks]]]
//
// The third argument scrolls one list alone (for a profiler).
//
// The tables are written by the xBase writer into a private temporary
// folder, removed at the end.

#include "calendar/dbstorage.h"
#include "calendar/ui/eventsgadget.h"
#include "calendar/ui/tasks.h"
#include "thread_cpu.h"
#include "xbase/xbase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace telvo;
using namespace telvo::ui;

namespace {

struct Frames {
    double totalMs = 0, maxMs = 0, p99Ms = 0, cpuTotalMs = 0, cpuMaxMs = 0;
    int count = 0, over16 = 0;
};

Frames scroll(QAbstractItemView* view) {
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(0);
    view->viewport()->repaint();
    Frames f;
    std::vector<double> each;
    QElapsedTimer all;
    all.start();
    for (int v = 0;; v += bar->pageStep()) {
        QElapsedTimer t;
        t.start();
        const double cpu0 = cpuMs();
        bar->setValue(std::min(v, bar->maximum()));
        view->viewport()->repaint();
        const double ms = t.nsecsElapsed() / 1e6;
        const double cpu = cpuMs() - cpu0;
        f.cpuTotalMs += cpu;
        f.cpuMaxMs = std::max(f.cpuMaxMs, cpu);
        f.maxMs = std::max(f.maxMs, ms);
        each.push_back(ms);
        if (ms >= 16) ++f.over16;
        ++f.count;
        if (v >= bar->maximum()) break;
    }
    f.totalMs = all.nsecsElapsed() / 1e6;
    std::sort(each.begin(), each.end());
    f.p99Ms = each[each.size() * 99 / 100];
    return f;
}

void print(const char* what, const Frames& f) {
    std::printf("%-24s %5d frames  wall: total %8.1f ms  p99 %6.2f  max %6.2f ms  %d over 16 ms;"
                "  cpu: total %8.1f ms  max %6.2f ms\n",
                what, f.count, f.totalMs, f.p99Ms, f.maxMs, f.over16, f.cpuTotalMs, f.cpuMaxMs);
    std::fflush(stdout);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const xbase::TableDef& Pristine(const std::string& alias) {
    for (const auto& p : xbase::PristineTables())
        if (p.alias == alias) return p.def;
    throw std::runtime_error("no table " + alias);
}

struct Folder {
    std::filesystem::path path;
    Folder() {
        char tmpl[] = "/tmp/telvo-calbench-XXXXXX";
        if (!::mkdtemp(tmpl)) throw std::runtime_error("no temporary folder");
        path = tmpl;
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

const char* kSubjects[] = {"Stand-up meeting", "Review the budget", "Call the plumber", "Lunch",
                           "Dentist"};

// n single events over the week from `first`, each an hour long.
void WriteEvents(const std::string& folder, int n, TDateTime first) {
    xbase::Table::Create(folder + "/events.dbf", Pristine("events"));
    xbase::Table t;
    t.Open(folder, "events");
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> minute(0, 7 * 24 * 60 - 61);
    char id[40];
    for (int i = 0; i < n; ++i) {
        std::snprintf(id, sizeof id, "{00000000-0000-0000-0000-%012d}", i);
        const TDateTime start = first + minute(rng) / 1440.0;
        t.Append();
        t.Field("ID").SetString(id);
        t.Field("FLDTYPE").SetInteger(0);
        t.Field("START").SetDateTime(start);
        t.Field("FINISH").SetDateTime(start + 1.0 / 24);
        t.Field("CAPTION").SetString(std::string(kSubjects[i % 5]) + " " + std::to_string(i));
        t.Field("LOCATION").SetString(i % 3 ? "" : "Room 2");
        t.Field("UNIQUE_ID").SetString("000000000000000000");
        t.Field("PRIORITY").SetString("Normal");
        t.Field("COMPLETED").SetBoolean(i % 7 == 0);
        t.Post();
    }
}

void WriteTasks(const std::string& folder, int n, TDateTime first) {
    xbase::Table::Create(folder + "/taskpad.dbf", Pristine("taskpad"));
    xbase::Table::Create(folder + "/tactions.dbf", Pristine("tactions"));
    xbase::Table t;
    t.Open(folder, "taskpad");
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> day(-365, 365);
    char id[16];
    for (int i = 0; i < n; ++i) {
        std::snprintf(id, sizeof id, "T%07d", i);
        t.Append();
        t.Field("TASKID").SetString(id);
        t.Field("SUBJECT").SetString(std::string(kSubjects[i % 5]) + " " + std::to_string(i));
        t.Field("DUEDATE").SetDateTime(first + day(rng));
        t.Field("COMPLETED").SetBoolean(i % 7 == 0);
        t.Post();
    }
}

// A QStandardItemModel holding what the grid shows in its visible columns,
// check states included, one row per grid row.
QStandardItemModel* SameValues(Grid& grid, std::vector<int>& widths) {
    QAbstractItemModel* m = grid.model();
    std::vector<int> cols;
    for (int c = 0; c < m->columnCount(); ++c)
        if (!grid.isColumnHidden(c)) cols.push_back(c);
    const int rows = m->rowCount();
    auto* out = new QStandardItemModel(rows, static_cast<int>(cols.size()));
    widths.clear();
    for (size_t j = 0; j < cols.size(); ++j) {
        out->setHeaderData(static_cast<int>(j), Qt::Horizontal,
                           m->headerData(cols[j], Qt::Horizontal));
        widths.push_back(grid.columnWidth(cols[j]));
    }
    for (int r = 0; r < rows; ++r)
        for (size_t j = 0; j < cols.size(); ++j) {
            const QModelIndex i = m->index(r, cols[j]);
            auto* item = new QStandardItem;
            item->setData(m->data(i, Qt::DisplayRole), Qt::DisplayRole);
            const QVariant check = m->data(i, Qt::CheckStateRole);
            if (check.isValid()) {
                item->setCheckable(true);
                item->setCheckState(static_cast<Qt::CheckState>(check.toInt()));
            }
            out->setItem(r, static_cast<int>(j), item);
        }
    return out;
}

struct Result {
    std::vector<double> base, list, baseCpu, listCpu;
    double worstList = 0, worstBase = 0;
    int over16 = 0, frames = 0;
};

// Scrolls the list's grid and a QTableView over the same values, alternating.
void Compare(const char* name, Grid& grid, int runs, Result& r) {
    int shown = 0;
    while (grid.isColumnHidden(shown)) ++shown;
    const int rowHeight = grid.visualRect(grid.model()->index(0, shown)).height();
    std::vector<int> widths;
    std::unique_ptr<QStandardItemModel> model(SameValues(grid, widths));
    QTableView table;
    table.setModel(model.get());
    table.verticalHeader()->hide();
    table.verticalHeader()->setMinimumSectionSize(1);
    table.verticalHeader()->setDefaultSectionSize(rowHeight);  // the same pages
    table.horizontalHeader()->setVisible(!grid.isHeaderHidden());
    for (size_t j = 0; j < widths.size(); ++j) table.setColumnWidth(static_cast<int>(j), widths[j]);
    table.resize(grid.size());
    table.show();
    QApplication::processEvents();
    std::printf("%s: %d rows of %d pixels, viewport %dx%d\n", name, grid.model()->rowCount(),
                rowHeight, grid.viewport()->width(), grid.viewport()->height());
    for (int run = 0; run < runs; ++run) {
        const Frames b = scroll(&table);
        print("  QTableView", b);
        const Frames g = scroll(&grid);
        print("  list", g);
        r.base.push_back(b.totalMs);
        r.baseCpu.push_back(b.cpuTotalMs);
        r.list.push_back(g.totalMs);
        r.listCpu.push_back(g.cpuTotalMs);
        r.worstList = std::max(r.worstList, g.maxMs);
        r.worstBase = std::max(r.worstBase, b.maxMs);
        r.over16 += g.over16;
        r.frames += g.count;
    }
    table.setModel(nullptr);
    std::printf("%s medians: QTableView %.1f ms (cpu %.1f), list %.1f ms (cpu %.1f): %.2fx (cpu "
                "%.2fx); worst frame list %.2f ms, QTableView %.2f ms; %d of %d list frames of "
                "16 ms or more\n\n",
                name, median(r.base), median(r.baseCpu), median(r.list), median(r.listCpu),
                median(r.list) / median(r.base), median(r.listCpu) / median(r.baseCpu),
                r.worstList, r.worstBase, r.over16, r.frames);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string only = argc > 3 ? argv[3] : "";
    const TDateTime monday = EncodeDate(2026, 12, 14);
    Folder dir;
    const std::string folder = dir.path.string();

    QElapsedTimer t;
    t.start();
    WriteEvents(folder, n, monday);
    WriteTasks(folder, n, monday);
    std::printf("tables written in %.0f ms\n", t.nsecsElapsed() / 1e6);

    if (only != "tasks") {
        xbase::Table table;
        table.Open(folder, "events");
        calendar::TSchedulerDBStorage store(table);
        scheduler::EventsGadget events(store);
        events.resize(900, 600);
        t.start();
        events.SetDays(monday, monday + 6);
        events.show();
        QApplication::processEvents();
        std::printf("events list filled and shown in %.0f ms\n", t.nsecsElapsed() / 1e6);
        if (events.grid().model()->rowCount() != n)
            std::printf("warning: %d rows, not %d\n", events.grid().model()->rowCount(), n);
        Result r;
        Compare("events list", events.grid(), runs, r);
    }
    if (only != "events") {
        xbase::Table tasks, actions;
        tasks.Open(folder, "taskpad");
        actions.Open(folder, "tactions");
        actions.SetTag("taskID");
        TaskData data(tasks, actions);
        TaskListHost host;
        t.start();
        TasksGadget list(data, host);
        list.resize(900, 600);
        list.show();
        QApplication::processEvents();
        std::printf("tasks list filled and shown in %.0f ms\n", t.nsecsElapsed() / 1e6);
        if (list.grid()->model()->rowCount() != n)
            std::printf("warning: %d rows, not %d\n", list.grid()->model()->rowCount(), n);
        Result r;
        Compare("tasks list", *list.grid(), runs, r);
    }
    return 0;
}
