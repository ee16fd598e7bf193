#pragma once
// Answers the occurrence-or-series question the next modal loop shows.

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QRadioButton>
#include <QString>
#include <QTimer>

namespace telvo::ui::scheduler::testing {

// choice: "rbOccurrence", "rbSeries", or "" to cancel. Each question asked
// adds its title to `asked`; nothing is added when none comes.
inline void AnswerSelection(const char* choice, QStringList& asked) {
    QTimer::singleShot(0, [choice, &asked] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d || d->objectName() != "TfmRecurrenceSelectionForm") return;
        asked << d->windowTitle();
        if (!*choice) return d->reject();
        if (auto* b = d->findChild<QRadioButton*>(choice)) b->setChecked(true);
        d->accept();
    });
}

// Runs what is still posted, so an answer no question took does not reach
// the next one.
inline void FlushAnswers() { QCoreApplication::processEvents(); }

}  // namespace telvo::ui::scheduler::testing
