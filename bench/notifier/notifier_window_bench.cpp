// TelvoPop's main window: rebuilding the mail lists for 10,000 messages over
// 5 accounts (both grids filled and laid out) against a plain QTableView on
// a QStandardItemModel with the same values, alternating, medians of 5; and
// the longest gap between the window thread's ticks of a 10 ms timer while
// the window checks a dovecot box of 5,000 messages (the check runs as a
// job, so the gap shows what the window thread still does itself).
//   notifier_window_bench [messages] [box]
#include <QApplication>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "dovecot_server.h"
#include "notifier/ui/maillist.h"
#include "notifier/ui/mainwindow.h"
#include "test_support.h"

using namespace telvo::notifier;
using namespace telvo::notifier::ui;

namespace {

// Takes the middle of a sorted copy: with the five counted runs, the third smallest.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each of the five accounts gets total / 5 messages numbered from 1, so a remainder is dropped:
// 10,003 gives 10,000 rows.
void Fill(Notifier& e, int total) {
    for (int a = 0; a < 5; ++a) {
        auto acc = e.AddAccount();
        acc->Name = "Account " + std::to_string(a + 1);
        // Even-indexed accounts get clRed, odd ones clBlue.
        acc->Color = a % 2 ? "clBlue" : "clRed";
        acc->Enabled = true;
        for (int i = 1; i <= total / 5; ++i) {
            auto m = acc->Mail->Add();
            m->MsgNum = i;
            m->UID = "uid" + std::to_string(i);
            // The values vary: Size from 0 to 96, every third message new, every eleventh spam,
            // 300 senders, and Date rising by 0.01 per message from 46000.
            m->Size = i % 97;
            m->New = i % 3 == 0;
            m->Spam = i % 11 == 0;
            TMailFields& f = m->EditFields();
            f.From = "Sender " + std::to_string(i % 300);
            f.Subject = "Subject line number " + std::to_string(i);
            f.MailTo = "me@example.org";
            f.Status = "Unknown";
            f.Date = 46000 + i / 100.0;
        }
    }
}

// Builds the same rows the window lists (from window.source) into a plain eight-column model, then
// shows and grabs a table so that layout and painting are in the time. Returns seconds.
double PlainTable(PopMainWindow& window) {
    QElapsedTimer t;
    t.start();
    QStandardItemModel model(0, 8);
    // The account name is looked up per row through r.num.
    for (const auto& r : window.source->Rows()) {
        const TMailItem& m = *r.item;
        QList<QStandardItem*> row;
        row << new QStandardItem(QString::number(m.New ? 7 : 2)) << new QStandardItem(QString::fromStdString(m.Fields().Status))
            << new QStandardItem(QString::fromStdString(window.engine().Accounts.Get(r.num)->Name))
            << new QStandardItem(QString::fromStdString(m.Fields().From))
            << new QStandardItem(QString::fromStdString(m.Fields().Subject))
            << new QStandardItem(QString::number(m.Fields().Date)) << new QStandardItem(QString::number(m.Size) + " KB")
            << new QStandardItem(QString::fromStdString(m.Fields().MailTo));
        // appendRow hands the items made with new to the model, which frees them when it goes.
        model.appendRow(row);
    }
    // The model and view are locals, so their teardown happens after t.elapsed() is read and is
    // never timed.
    QTableView view;
    view.setModel(&model);
    view.resize(900, 500);
    view.show();
    QApplication::processEvents();
    // grab() renders the widget, so painting is finished before the timer is read.
    view.grab();
    return t.elapsed() / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A non-numeric argument reads as 0.
    const int total = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int boxSize = argc > 2 ? std::atoi(argv[2]) : 5000;
    test::TempDir dir;

    {
        // The settings point at the temporary folder and loading is turned off; the engine is
        // loaded by hand on the next lines, before the mail is filled in.
        PopWindowSetup s;
        s.iniPath = dir.path();
        s.programFolder = dir.path();
        s.player = std::make_shared<RecordingPlayer>();
        s.trayAvailable = [] { return true; };
        s.load = false;
        PopMainWindow window(std::move(s));
        window.engine().Load(dir.path(), dir.path());
        Fill(window.engine(), total);
        window.Start();
        window.resize(1180, 680);
        window.show();
        std::vector<double> ours, plain;
        // Six rounds, with the first thrown away. Odd rounds time ours first and even rounds the
        // plain table first, so ours leads in 3 of the 5 counted rounds (1, 3 and 5).
        for (int rep = 0; rep < 6; ++rep) {
            auto measureOurs = [&] {
                QElapsedTimer t;
                t.start();
                // The window's own rebuild; processEvents and grab then make its layout and
                // painting count, as in PlainTable.
                window.ShowMailAccount(0, true);
                QApplication::processEvents();
                window.grab();
                return t.elapsed() / 1000.0;
            };
            double a, b;
            if (rep % 2) {
                a = measureOurs();
                b = PlainTable(window);
            } else {
                b = PlainTable(window);
                a = measureOurs();
            }
            if (rep == 0) continue;  // warm-up
            ours.push_back(a);
            plain.push_back(b);
        }
        // The count printed is the source's row count, total / 5 × 5.
        std::printf("lists of %d messages over 5 accounts: %.3f s (two filtered grids) vs %.3f s (QTableView on "
                    "QStandardItemModel), ratio %.2f\n",
                    int(window.source->Rows().size()), Median(ours), Median(plain), Median(ours) / Median(plain));
    }

    // Without a dovecot server the window check is skipped and the run still exits with 0.
    test::DovecotServer server(false);
    if (!server.Running()) {
        std::printf("no dovecot: %s\n", server.Error().c_str());
        return 0;
    }
    // The messages are named 1 to boxSize and come from 50 senders.
    for (int i = 1; i <= boxSize; ++i)
        server.Deliver(std::to_string(i), test::MakeMessage("a" + std::to_string(i % 50) + "@example.org",
                                                            "Message " + std::to_string(i),
                                                            "m" + std::to_string(i) + "@bench"));
    PopWindowSetup s;
    s.iniPath = dir.path();
    s.programFolder = dir.path();
    s.player = std::make_shared<RecordingPlayer>();
    s.trayAvailable = [] { return true; };
    s.load = false;
    PopMainWindow window(std::move(s));
    Notifier& e = window.engine();
    e.Load(dir.path(), dir.path());
    auto acc = e.AddAccount();
    acc->Name = "Box";
    acc->Server = "127.0.0.1";
    acc->Port = server.Port();
    acc->Login = test::DovecotServer::kUser;
    acc->Password = test::DovecotServer::kPassword;
    acc->Enabled = true;
    e.SetProtocol(1);
    e.Options.TimeOut = 120;
    window.Start();
    window.show();
    QElapsedTimer clock;
    // last starts at 0, so the first gap is measured from clock.start().
    qint64 last = 0, longest = 0;
    QTimer tick;
    // Each tick stores the gap since the one before. A gap well above 10 ms means the window
    // thread was busy for that long.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    tick.start(10);
    e.CheckAllMail();
    while (e.CheckJobRunning() || e.FBusy) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    tick.stop();
    // The rows listed are the visible rows of the good and junk grids together.
    std::printf("check of %d messages: %.2f s, longest gap between 10 ms ticks %lld ms, %d rows listed\n", boxSize,
                clock.elapsed() / 1000.0, longest, window.goodGrid->gridModel()->visibleRowCount() +
                                                        window.junkGrid->gridModel()->visibleRowCount());
    return 0;
}
