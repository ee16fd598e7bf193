#pragma once
// A phone number edit with a dial button at its right end. The button, or
// its short-cut key in the edit, hands the number to the desktop's dialler
// (a tel: address); the side bar keeps a hidden one for "dial:" actions.
//
//   EditAndDial dial;
//   dial.SetButtonShortCut(QKeySequence("Ctrl+D"));
//   dial.setText("+44 20 7946 0958");
//   dial.Dial();

#include <QKeySequence>
#include <QWidget>
#include <functional>
#include <string>

class QLineEdit;
class QToolButton;

namespace telvo::ui {

class EditAndDial : public QWidget {
    Q_OBJECT
public:
    explicit EditAndDial(QWidget* parent = nullptr);

    QLineEdit* Edit() const { return edit_; }
    QToolButton* Button() const { return button_; }
    QString text() const;
    void setText(const QString& text);

    bool ButtonEnabled() const { return buttonEnabled_; }
    void SetButtonEnabled(bool on);
    // An empty sequence: no key dials.
    void SetButtonShortCut(const QKeySequence& keys) { shortCut_ = keys; }
    QKeySequence ButtonShortCut() const { return shortCut_; }
    // Asked for the called party before each call; the desktop's tel:
    // address has no place for it, so it only reaches BeforeDial's caller.
    std::function<void(std::string& calledParty)> BeforeDial;

    // Places the call; false when there was no number or no dialler (the
    // user was told).
    bool Dial();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void dialled(const QString& number);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* edit_;
    QToolButton* button_;
    bool buttonEnabled_ = true;
    QKeySequence shortCut_;
};

}  // namespace telvo::ui
