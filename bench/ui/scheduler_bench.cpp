// Paints a month view and a week view holding 10,000 events, frame by frame,
// with QCalendarWidget painting the same month in the same run as the
// reference. A frame is a step to the next or previous period (the view's
// list refreshed from the store and laid out again) and a synchronous repaint.
//
//   QT_QPA_PLATFORM=offscreen scheduler_bench [events [frames]]

#include <QApplication>
#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

#include "calendar/ui/demo/scheduler_data.h"
#include "calendar/ui/view.h"
#include "thread_cpu.h"

using namespace telvo;
using namespace telvo::ui::scheduler;

namespace {

struct Frames {
    std::vector<double> wall, cpu;
};

Frames run(int frames, const std::function<void(int)>& frame) {
    Frames f;
    for (int i = 0; i < frames; ++i) {
        QElapsedTimer t;
        t.start();
        const double c0 = cpuMs();
        frame(i);
        f.cpu.push_back(cpuMs() - c0);
        f.wall.push_back(t.nsecsElapsed() / 1e6);
    }
    return f;
}

void print(const char* what, Frames f) {
    auto stats = [](std::vector<double> v, double& mean, double& median, double& max) {
        std::sort(v.begin(), v.end());
        mean = 0;
        for (double x : v) mean += x;
        mean /= v.size();
        median = v[v.size() / 2];
        max = v.back();
    };
    double wm, wmed, wmax, cm, cmed, cmax;
    stats(f.wall, wm, wmed, wmax);
    stats(f.cpu, cm, cmed, cmax);
    const long over = std::count_if(f.wall.begin(), f.wall.end(), [](double x) { return x >= 16; });
    std::printf("%-34s %3zu frames  wall mean %6.2f median %6.2f max %6.2f ms (%ld >= 16 ms)  cpu mean %6.2f max %6.2f ms\n",
                what, f.wall.size(), wm, wmed, wmax, over, cm, cmax);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 40;

    calendar::TSchedulerStorage store;
    store.SetClock(std::make_shared<FakeClock>(demo::DemoNow()));
    // 10,000 events over seven weeks around now: about 200 a day.
    demo::FillManyEvents(store, demo::DemoNow(), count);
    const TDateTime today = DateOf(demo::DemoNow());
    std::printf("%d events in the store\n", store.EventCount());

    SchedulerView view;
    view.resize(1100, 700);
    view.SetStorage(&store);
    view.show();

    QCalendarWidget reference;
    reference.resize(1100, 700);
    reference.setFirstDayOfWeek(Qt::Monday);
    reference.show();
    QApplication::processEvents();
    // The calendar paints its days in an item view: repaint that, as the view repaints itself.
    QWidget* days = reference.findChild<QAbstractItemView*>()->viewport();

    // The month: March 2026 and February in turn, both full of events.
    view.GoToDate(today, DateMode::Month);
    view.repaint();
    print("month view, first paint", run(1, [&](int) { view.repaint(); }));
    print("month view, repaint", run(frames, [&](int) {
        view.update();
        view.repaint();
    }));
    print("month view, next/previous month", run(frames, [&](int i) {
        view.Step(i % 2 ? -1 : 1);
        view.repaint();
    }));
    print("QCalendarWidget, repaint", run(frames, [&](int) { days->repaint(); }));
    print("QCalendarWidget, next/previous month", run(frames, [&](int i) {
        if (i % 2) reference.showPreviousMonth();
        else reference.showNextMonth();
        days->repaint();
    }));

    view.GoToDate(today, DateMode::Week);
    view.repaint();
    print("week view, repaint", run(frames, [&](int) { view.repaint(); }));
    print("week view, next/previous week", run(frames, [&](int i) {
        view.Step(i % 2 ? -1 : 1);
        view.repaint();
    }));
    view.GoToDate(today, DateMode::Day);
    view.SelectDays(today - 2, today + 2);
    view.repaint();
    print("day view (5 days), repaint", run(frames, [&](int) { view.repaint(); }));
    return 0;
}
