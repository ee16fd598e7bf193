// The calendar window over a data folder of 10,000 events (series, all-day
// events, reminders) written by the demo table writer:
//   - a double-click on the side bar's calendar gadget until the window's
//     scheduler view has painted, in a fresh process each time (the window
//     is made hidden at start and shown by the double-click);
//   - each switch among the "Day", "Week" and "Month" views until the view
//     has painted.
// "Painted" is the end of the event processing in which the view received
// its paint event, so a figure also holds whatever else was queued then.
//
//   calendar_window_bench [runs]      runs fresh processes of itself
//   calendar_window_bench once FOLDER one double-click and the switches

#include "calendar/demoevents.h"
#include "calendar/ui/calendargadget.h"
#include "calendar/ui/view.h"
#include "xbase/xbase.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace telvo;
using namespace telvo::ui::scheduler;

namespace {

struct PaintSpy : QObject {
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted = true;
        return false;
    }
};

// Milliseconds from the timer's start until the spy saw a paint and that
// round of event processing ended; -1 after 5 s without one.
double UntilPainted(PaintSpy& spy, QElapsedTimer& t) {
    while (!spy.painted) {
        QApplication::processEvents(QEventLoop::AllEvents);
        if (t.elapsed() > 5000) return -1;
    }
    return t.nsecsElapsed() / 1e6;
}

const xbase::TableDef& Pristine(const std::string& alias) {
    for (const auto& p : xbase::PristineTables())
        if (p.alias == alias) return p.def;
    throw std::runtime_error("no table " + alias);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int Once(int argc, char** argv, const std::string& folder) {
    QApplication app(argc, argv);
    xbase::Table events, resources, global;
    events.Open(folder, "events");
    resources.Open(folder, "resource");
    global.Open(folder, "global");
    CalendarWindowSetup setup;
    setup.events = &events;
    setup.resources = &resources;
    setup.global = &global;
    setup.holidaysFile = folder + "/Holidays.hol";
    TfrmMyCalendar gadget(setup);
    gadget.resize(TfrmMyCalendar::kWidth, TfrmMyCalendar::kHeight);
    gadget.show();
    QApplication::processEvents();
    TfrmMyCalFull* window = gadget.CalendarWindow();
    std::fprintf(stderr, "%d stored events\n", window->Storage().EventCount());
    PaintSpy spy;
    window->View()->installEventFilter(&spy);
    QElapsedTimer t;
    t.start();
    gadget.DateNavigator1DblClick();
    std::printf("open %.1f\n", UntilPainted(spy, t));
    // Every switch among day (0), week (2) and month (3), both ways.
    const int order[] = {0, 2, 3, 0, 3, 2, 0};
    for (int i = 1; i < 7; ++i) {
        window->SetView(order[i - 1]);
        spy.painted = false;
        while (!spy.painted && t.elapsed() < 60000) QApplication::processEvents();  // settled
        spy.painted = false;
        t.start();
        window->SetView(order[i]);
        std::printf("switch %d-%d %.1f\n", order[i - 1], order[i], UntilPainted(spy, t));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "once") return Once(argc, argv, argv[2]);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char tmpl[] = "/tmp/telvo-calwin-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string folder = tmpl;
    calendar::MakeDemoEventsTable(folder, 10000, 1, EncodeDate(2026, 12, 15));
    xbase::Table::Create(folder + "/global.dbf", Pristine("global"));
    std::map<std::string, std::vector<double>> figures;
    for (int run = 0; run < runs; ++run) {
        const std::string cmd = std::string("'") + argv[0] + "' once '" + folder + "'";
        FILE* p = ::popen(cmd.c_str(), "r");
        char line[256];
        while (p && std::fgets(line, sizeof line, p)) {
            std::fputs(line, stdout);
            std::string s(line);
            const auto sp = s.rfind(' ');
            figures[s.substr(0, sp)].push_back(std::atof(s.c_str() + sp + 1));
        }
        if (p) ::pclose(p);
    }
    std::filesystem::remove_all(folder);
    std::printf("\nmedians of %d (ms; budgets: open 300, switch 50):\n", runs);
    for (const auto& [what, v] : figures)
        std::printf("%-14s %7.1f  (min %.1f, max %.1f)\n", what.c_str(), median(v),
                    *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    return 0;
}
