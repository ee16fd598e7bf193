#pragma once
// A status bar of fixed-width text panels, a single-text mode that covers
// them, and a container panel at the right for the progress of long work
// (progress bars and a stop button, hidden while idle).
//
//   ui::StatusBar bar;
//   bar.addPanel(280); bar.addPanel(70);
//   bar.setPanelText(0, "Ready");
//   ui::ProgressPanel* p = bar.addProgressPanel(1, "Stop and disconnect.");
//   p->start(); p->setValue(0, 40); ... p->finish();
//   QObject::connect(p, &ui::ProgressPanel::stopRequested, ...);
//
// Panel texts are shown as plain text, cut with an ellipsis when wider
// than the panel (textFits says so, for callers that then set a hint).

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolButton>
#include <vector>

namespace telvo::ui {

class ProgressPanel : public QWidget {
    Q_OBJECT
public:
    // bars: how many progress bars (e.g. per file and whole archive).
    explicit ProgressPanel(int bars, const QString& stopHint, QWidget* parent = nullptr);

    int barCount() const { return static_cast<int>(bars_.size()); }
    QProgressBar* bar(int i) const { return bars_.at(static_cast<size_t>(i)); }
    void setValue(int bar, int percent);
    int value(int bar) const;

    // Share the window's stop command (its shortcut is then the keyboard
    // path); by default the panel has its own action, Escape while shown.
    void setStopAction(QAction* action);
    QAction* stopAction() const { return stop_; }
    QToolButton* stopButton() const { return button_; }

    void start();   // bars to 0, shown
    void finish();  // bars to 0, hidden
    bool running() const { return running_; }

signals:
    void stopRequested();

private:
    std::vector<QProgressBar*> bars_;
    QToolButton* button_ = nullptr;
    QAction* stop_ = nullptr;
    QAction* ownStop_ = nullptr;
    bool running_ = false;
};

class StatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);

    // A text panel of a fixed width in pixels; returns its index.
    int addPanel(int width, const QString& hint = {});
    int panelCount() const { return static_cast<int>(panels_.size()); }
    void setPanelText(int i, const QString& text);
    QString panelText(int i) const;
    void setPanelHint(int i, const QString& hint);
    bool textFits(int i) const;
    QLabel* panelLabel(int i) const;

    // Single-text mode: one text over the whole width in place of the panels.
    void setSimpleMode(bool on);
    bool simpleMode() const { return simple_; }
    void setSimpleText(const QString& text);
    QString simpleText() const { return simpleText_; }
    QLabel* simpleLabel() const { return simpleLabel_; }

    // A panel at the right edge holding any widgets, kept in both modes.
    QWidget* addContainerPanel(QWidget* content);
    ProgressPanel* addProgressPanel(int bars, const QString& stopHint = {});

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    struct Panel {
        QLabel* label;
        QString text;
    };
    void showPanelText(Panel& p);

    std::vector<Panel> panels_;
    QWidget* panelRow_ = nullptr;
    QLabel* simpleLabel_ = nullptr;
    QString simpleText_;
    bool simple_ = false;
};

}  // namespace telvo::ui
