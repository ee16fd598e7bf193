/*
 * Wraps a JobRunner so that each job it starts reports to this object: the runner's posted calls
 * are queued onto this object's thread, and the listener built here turns notices and the job's
 * end into signals. Message questions are answered on the spot through showMessage. Any other
 * question goes out as a signal, or is declined when no slot is connected.
 */
#include "platform/ui/jobface.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QPointer>

namespace telvo::ui {

JobFace::JobFace(QObject* parent) : QObject(parent) {
    // Registering these types lets queued signal connections carry them across threads.
    qRegisterMetaType<platform::JobNotice>("telvo::platform::JobNotice");
    qRegisterMetaType<std::shared_ptr<platform::JobQuestion>>("std::shared_ptr<telvo::platform::JobQuestion>");
    qRegisterMetaType<platform::JobStatus>("telvo::platform::JobStatus");
    // Calls posted to this object run on its thread, in order; those still
    // queued when it goes are dropped with it.
    runner_ = std::make_unique<platform::JobRunner>([this](std::function<void()> call) {
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    });
}

JobFace::~JobFace() { runner_.reset(); }

std::shared_ptr<platform::Job> JobFace::start(platform::JobRunner::Operation operation) {
    return runner_->start(std::move(operation), listener());
}

platform::JobListener JobFace::listener() {
    platform::JobListener l;
    l.notice = [this](const platform::JobNotice& n) { emit notice(n); };
    l.question = [this](std::shared_ptr<platform::JobQuestion> q) {
        // A true result ends the handling here; any other question falls through to the signal.
        if (platform::answerWith<std::variant<platform::MessageQuestion>>(
                *q, [](const platform::MessageQuestion& m) { return platform::showMessage(m.request); }))
            return;
        if (isSignalConnected(QMetaMethod::fromSignal(&JobFace::question)))
            emit question(q);
        else
            q->decline();
    };
    l.finished = [this](platform::JobStatus s, const std::string& m) {
        emit finished(s, QString::fromStdString(m));
    };
    return l;
}

}  // namespace telvo::ui
