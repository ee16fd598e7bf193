#pragma once
// The "Options" page of TelvoPop's main window: the option page chosen on
// the ribbon inside the group box, "Save Options" and "Cancel", and the
// quick help that shows a control's hint on a click.

#include "notifier/ui/optionpages.h"
#include "notifier/ui/pages.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <memory>

class QGroupBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace telvo::notifier::ui {

struct PagesShared;

class OptionsPageWidget : public QWidget, public OptionsPage {
    Q_OBJECT
public:
    OptionsPageWidget(MainWindowServices& services, std::shared_ptr<PagesShared> shared,
                      QWidget* parent);
    ~OptionsPageWidget() override;

    QWidget* Widget() override { return this; }
    bool HasPendingEdits() const override;
    void SavePendingEdits() override { Save(); }
    void Activated() override { OpenPage(optInterval); }
    void OpenPage(int number) override;

    // The navigation's choice: the page of that number under that caption.
    void tvOptionsChanged(int number, const QString& caption);
    void Save();
    void Cancel();
    // The help cursor: the next click on a control of the page shows its hint.
    void StartQuickHelp();

    OptionFrame* CurrentFrame() const { return frame_; }
    int CurrentNumber() const { return number_; }
    QPushButton* SaveButton() const { return save_; }
    QPushButton* CancelButton() const { return cancel_; }
    // The last hint window shown by the quick help.
    QLabel* HintWindow() const { return hint_; }

    // Quick help and the pages' tool tips.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void EnableButtons(bool on);
    void WatchControls(QWidget* frame);
    void ShowHint(QWidget* control, const QPoint& globalPos);

    MainWindowServices& services_;
    std::shared_ptr<PagesShared> shared_;
    OptionsContext ctx_;
    QGroupBox* panOptions_ = nullptr;
    QTreeWidget* tvOptions_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* quickHelp_ = nullptr;
    OptionFrame* frame_ = nullptr;
    int number_ = -1;
    bool helpCursor_ = false;
    QPointer<QLabel> hint_;
};

} // namespace telvo::notifier::ui
