// Scrolls 100,000 events page by page and times every frame (scroll and
// a synchronous repaint), for the grid plain and grouped by date and for a
// plain QTableView over a QStandardItemModel with the same values; times
// grouping by date against that model's sort of the date column.
//
//   QT_QPA_PLATFORM=offscreen grid_bench [rows [runs]]

#include "platform/ui/grid.h"
#include "platform/ui/grid_memsource.h"
#include "thread_cpu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

using namespace telvo::ui;

namespace {

// One scroll's results in milliseconds: wall times come from QElapsedTimer and cpu times from the
// thread's CPU clock; cpuMaxAt is the zero-based frame that used the most CPU.
struct Frames {
    double firstMs = 0, maxMs = 0, totalMs = 0, p99Ms = 0, cpuTotalMs = 0, cpuMaxMs = 0;
    int count = 0, over16 = 0, cpuOver16 = 0, cpuMaxAt = 0;
};

// Steps the scroll bar a page at a time from 0, clamping the last step to the maximum, and
// repaints synchronously so each frame includes its paint. With maximum 1000 and page step 400 the
// values are 0, 400, 800 and 1000: four frames, ending after the one at the maximum. At least one
// frame is always taken, so each is never empty.
Frames scroll(QAbstractItemView* view) {
    QScrollBar* bar = view->verticalScrollBar();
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
        if (cpu > f.cpuMaxMs) {
            f.cpuMaxMs = cpu;
            f.cpuMaxAt = f.count;
        }
        if (cpu >= 16) ++f.cpuOver16;
        if (f.count == 0) f.firstMs = ms;
        f.maxMs = std::max(f.maxMs, ms);
        each.push_back(ms);
        if (ms >= 16) ++f.over16;
        ++f.count;
        if (v >= bar->maximum()) break;
    }
    // The total spans the whole loop, bookkeeping between frames included, but not the reset
    // below.
    f.totalMs = all.nsecsElapsed() / 1e6;
    std::sort(each.begin(), each.end());
    // Nearest-rank p99: with 200 frames the index is 198, the second slowest.
    f.p99Ms = each[each.size() * 99 / 100];
    // Back to the top and painted there, so a later scroll of the same view starts at row 0.
    bar->setValue(0);
    view->viewport()->repaint();
    return f;
}

// The second line is padded to sit under the first; the means divide totals by count, which scroll
// never leaves at 0.
void print(const char* what, const Frames& f) {
    std::printf("%-22s %5d frames  wall: total %8.1f ms  mean %5.2f  p99 %6.2f  max %6.2f  first "
                "%5.2f ms  %d over 16 ms\n"
                "%-22s              cpu:  total %8.1f ms  mean %5.2f  max %6.2f ms (frame %d)  %d "
                "over 16 ms\n",
                what, f.count, f.totalMs, f.totalMs / f.count, f.p99Ms, f.maxMs, f.firstMs,
                f.over16, "", f.cpuTotalMs, f.cpuTotalMs / f.count, f.cpuMaxMs, f.cpuMaxAt,
                f.cpuOver16);
}

// Sorts a copy, leaving the caller's vector in run order; an even size gives the upper middle,
// e.g. index 2 of 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // The 0 keeps a platform already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    // This fixed date and the seed 7 below make every run of the program build the same rows.
    const QDate today(2026, 12, 16);

    // The same values for both: a year either side of today.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> day(-365, 365), minute(0, 24 * 60 - 1);
    const char* subjects[] = {"Stand-up meeting", "Review the budget", "Call the plumber", "Lunch",
                              "Dentist"};
    const char* contacts[] = {"Ann", "Bob", "Cy", "Dee", ""};
    // Each row holds ID, caption, start, contact and completed, in the order of the source's
    // fields. For i = 12 that is {00000012}, "Call the plumber 12", a random start, contacts[2]
    // and false, as 12 is no multiple of 7.
    std::vector<std::vector<QVariant>> rows;
    rows.reserve(n);
    for (int i = 0; i < n; ++i)
        rows.push_back({QString("{%1}").arg(i, 8, 10, QChar('0')),
                        QString("%1 %2").arg(subjects[i % 5]).arg(i),
                        QDateTime(today.addDays(day(rng)), QTime(0, 0).addSecs(60 * minute(rng))),
                        contacts[(i / 5) % 5], i % 7 == 0});
    MemorySource source({{"ID", FieldKind::Text},
                         {"CAPTION", FieldKind::Text},
                         {"START", FieldKind::DateTime},
                         {"CONTACT", FieldKind::Text},
                         {"COMPLETED", FieldKind::Boolean}});
    source.setRows(rows);

    const std::vector<GridColumn> columns = {
        GridColumn("COMPLETED", "", ColumnKind::Check, 24).fixedWidth(),
        GridColumn("CAPTION", "Subject", ColumnKind::Text, 260),
        GridColumn("START", "Start", ColumnKind::Date, 160),
        GridColumn("CONTACT", "Contact", ColumnKind::Text, 120)};

    // Builds the baseline with the grid's four columns in the same order from the same rows; it is
    // rebuilt each run because the timed sort reorders it, and the caller deletes it.
    auto baselineModel = [&] {
        auto* m = new QStandardItemModel(n, 4);
        m->setHorizontalHeaderLabels({"", "Subject", "Start", "Contact"});
        for (int i = 0; i < n; ++i) {
            auto* check = new QStandardItem;
            check->setCheckable(true);
            check->setCheckState(rows[i][4].toBool() ? Qt::Checked : Qt::Unchecked);
            m->setItem(i, 0, check);
            m->setItem(i, 1, new QStandardItem(rows[i][1].toString()));
            auto* start = new QStandardItem;
            // Kept as a QDateTime rather than text, so the sort compares date-times.
            start->setData(rows[i][2], Qt::DisplayRole);
            m->setItem(i, 2, start);
            m->setItem(i, 3, new QStandardItem(rows[i][3].toString()));
        }
        return m;
    };

    // Read from a throwaway grid once it is shown and laid out, so the baseline rows get the same
    // height; the probe is destroyed at the end of the block.
    int rowHeight = 0;
    {
        Grid probe(source);
        probe.setColumns(columns);
        probe.resize(900, 600);
        probe.show();
        QApplication::processEvents();
        rowHeight = probe.visualRect(probe.model()->index(0, 0)).height();
    }
    std::printf("%d rows of %d pixels\n", n, rowHeight);
    std::fflush(stdout);
    std::vector<double> baseTotal, plainTotal, groupTotal, baseSort, grouping, baseCpu, plainCpu,
        groupCpu;
    double worstCpuFrame = 0;
    double worstFrame = 0;
    int over16 = 0, frames = 0;
    // At least one run, so the medians never index an empty vector.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    for (int run = 0; run < runs; ++run) {
        QStandardItemModel* model = baselineModel();
        QTableView table;
        table.setModel(model);
        table.verticalHeader()->hide();
        // Lowered to 1 so the default size set next is not held at the header's minimum.
        table.verticalHeader()->setMinimumSectionSize(1);
        table.verticalHeader()->setDefaultSectionSize(rowHeight);  // the same pages as the grid
        table.resize(900, 600);
        table.show();
        QApplication::processEvents();
        const Frames b = scroll(&table);
        print("QTableView baseline", b);
        baseTotal.push_back(b.totalMs);
        baseCpu.push_back(b.cpuTotalMs);

        QElapsedTimer t;
        t.start();
        // The baseline's counterpart to grouping by date; only the sort itself is timed.
        model->sort(2);
        baseSort.push_back(t.nsecsElapsed() / 1e6);
        table.close();
        // Detached before the delete, so the view keeps no pointer to the freed model.
        table.setModel(nullptr);
        delete model;

        Grid grid(source);
        grid.setColumns(columns);
        // Matches the date the rows were spread around, so every run forms the same groups.
        grid.setToday([today] { return today; });
        grid.resize(900, 600);
        grid.show();
        QApplication::processEvents();
        const Frames p = scroll(&grid);
        print("grid plain", p);
        plainTotal.push_back(p.totalMs);
        plainCpu.push_back(p.cpuTotalMs);

        // Covers setGroupColumn and the one repaint that shows the groups, not the grouped scroll
        // after it.
        t.start();
        grid.setGroupColumn(2);
        grid.viewport()->repaint();  // the groups laid out and shown
        grouping.push_back(t.nsecsElapsed() / 1e6);
        const Frames g = scroll(&grid);
        print("grid grouped by date", g);
        groupTotal.push_back(g.totalMs);
        groupCpu.push_back(g.cpuTotalMs);
        // Worst frames and over-16 counts span both grid scrolls of every run; baseline frames are
        // left out.
        worstCpuFrame = std::max({worstCpuFrame, p.cpuMaxMs, g.cpuMaxMs});
        worstFrame = std::max({worstFrame, p.maxMs, g.maxMs});
        over16 += p.over16 + g.over16;
        frames += p.count + g.count;
        std::printf("%-22s %8.1f ms;  baseline sort of the column %8.1f ms\n", "group by date",
                    grouping.back(), baseSort.back());
        std::fflush(stdout);
    }
    // A ratio above 1 means the grid took longer than the baseline.
    std::printf(
        "\nmedians: baseline scroll %.1f ms, grid plain %.1f ms (%.2fx), grouped %.1f ms (%.2fx)\n",
        median(baseTotal), median(plainTotal), median(plainTotal) / median(baseTotal),
        median(groupTotal), median(groupTotal) / median(baseTotal));
    std::printf("cpu: baseline scroll %.1f ms, grid plain %.1f ms (%.2fx), grouped %.1f ms "
                "(%.2fx); worst grid "
                "frame %.2f ms\n",
                median(baseCpu), median(plainCpu), median(plainCpu) / median(baseCpu),
                median(groupCpu), median(groupCpu) / median(baseCpu), worstCpuFrame);
    std::printf("grouping %.1f ms vs baseline sort %.1f ms (%.2fx); worst grid frame %.2f ms, %d "
                "of %d over 16 ms\n",
                median(grouping), median(baseSort), median(grouping) / median(baseSort), worstFrame,
                over16, frames);
    return 0;
}
