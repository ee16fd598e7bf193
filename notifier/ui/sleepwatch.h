#pragma once
// Suspend and resume notices of the session's machine: logind's
// PrepareForSleep signal (true before a suspend, false after the resume).
// Only the owner of logind's name is heard, so no other program on the bus
// can switch checking off. Without the bus, nothing is heard and nothing
// fails.
//
//   SleepWatch sleep;   // the system bus
//   connect(&sleep, &SleepWatch::PrepareForSleep, [&](bool start) { ... });

#include <QDBusConnection>
#include <QObject>

namespace telvo::notifier::ui {

inline constexpr const char* kLogindService = "org.freedesktop.login1";
inline constexpr const char* kLogindPath = "/org/freedesktop/login1";
inline constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";

class SleepWatch : public QObject {
    Q_OBJECT
public:
    explicit SleepWatch(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~SleepWatch() override;

    bool Listening() const { return listening_; }

signals:
    void PrepareForSleep(bool start);

private slots:
    void onPrepareForSleep(bool start);

private:
    QDBusConnection bus_;
    bool listening_ = false;
};

}  // namespace telvo::notifier::ui
