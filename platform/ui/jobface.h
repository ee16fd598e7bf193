#pragma once
// The window's side of a background job: a QObject whose signals carry the
// job's notices, questions and end, delivered on the thread it lives on.
//
//   auto* face = new ui::JobFace(this);
//   connect(face, &ui::JobFace::notice, this, [](const platform::JobNotice& n) { ... });
//   connect(face, &ui::JobFace::finished, this, &Window::onDone);
//   face->start([path](platform::JobContext& ctx) { ... });
//
// Message-hook questions from the core are answered here, on the window
// thread, through the process-wide message hook (a message box in the Qt
// programs); other questions go out through `question` (a window answers
// them with platform::answerWith), and are declined when nothing listens.

#include <QObject>
#include <QString>
#include <memory>

#include "platform/job.h"

namespace telvo::ui {

class JobFace : public QObject {
    Q_OBJECT
public:
    explicit JobFace(QObject* parent = nullptr);
    // Cancels what still runs and waits for it.
    ~JobFace() override;

    std::shared_ptr<platform::Job> start(platform::JobRunner::Operation operation);

signals:
    void notice(const telvo::platform::JobNotice& notice);
    void question(std::shared_ptr<telvo::platform::JobQuestion> question);
    void finished(telvo::platform::JobStatus status, const QString& message);

private:
    platform::JobListener listener();
    std::unique_ptr<platform::JobRunner> runner_;
};

}  // namespace telvo::ui
