#include "editanddial.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>

#include "organizer/actions.h"
#include "platform/ui/boxprompts.h"
#include "platform/ui/qtsetup.h"

namespace telvo::ui {

EditAndDial::EditAndDial(QWidget* parent) : QWidget(parent) {
    edit_ = new QLineEdit(this);
    edit_->setObjectName("edit");
    edit_->setToolTip("Phone Number");
    button_ = new QToolButton(this);
    button_->setObjectName("dialButton");
    button_->setToolTip("Dial the phone number");
    button_->setIcon(standardIcon(QStyle::SP_DialogYesButton));
    button_->setAutoRaise(true);
    connect(button_, &QToolButton::clicked, this, [this] { Dial(); });
    edit_->installEventFilter(this);
    setFocusProxy(edit_);
    // Never lower than the button.
    setMinimumHeight(24);
    resize(121, 24);
}

QString EditAndDial::text() const { return edit_->text(); }
void EditAndDial::setText(const QString& text) { edit_->setText(text); }

void EditAndDial::SetButtonEnabled(bool on) {
    buttonEnabled_ = on;
    button_->setEnabled(on);
}

bool EditAndDial::Dial() {
    std::string calledParty;
    if (BeforeDial) BeforeDial(calledParty);
    const std::string number = DialText(edit_->text().trimmed().toStdString());
    if (!DialNumber(number, ui::PromptsInBoxes())) return false;
    emit dialled(QString::fromStdString(number));
    return true;
}

QSize EditAndDial::sizeHint() const { return {121, std::max(24, edit_->sizeHint().height())}; }
QSize EditAndDial::minimumSizeHint() const { return {60, 24}; }

void EditAndDial::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const EditDialGeometry g = EditDialLayout(width(), height());
    edit_->setGeometry(0, 0, g.editWidth, g.height);
    button_->setGeometry(g.buttonLeft, 0, g.buttonWidth, g.height);
}

bool EditAndDial::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress && !shortCut_.isEmpty()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        if (pressed == shortCut_) {
            // The dial runs first, then the edit's own key handling.
            if (buttonEnabled_) Dial();
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace telvo::ui
