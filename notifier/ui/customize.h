#pragma once
// Toolbar customising: which commands each bar shows, in which order, and
// whether their captions show. Layouts are kept in our own ini form,
//
//   [Bar.tbMail]
//   Actions=actCheckAll,actStopChecking,-,actDelete     ("-" a separator)
//   Captions=1                                          (0 none, 1 selective, 2 all)
//
// "TelvoPop.customize" for the main window's bars, "Preview.customize" for
// the preview's. They are written only to the user folder; the program
// folder's copy is the default.

#include <QDialog>
#include <QPointer>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QListWidget;
class QToolBar;

namespace telvo::notifier::ui {

struct BarLayout {
    std::string Bar;                  // the bar's objectName
    std::vector<std::string> Actions; // object names, "-" for a separator
    int Captions = 0;
};

std::string CustomizeFileName(bool preview);
// Empty when the file is missing or names no bar.
std::vector<BarLayout> ReadCustomizeFile(const std::string& path);
// Replaces the file; throws std::runtime_error when it cannot be written.
void WriteCustomizeFile(const std::string& path, const std::vector<BarLayout>& bars);
// The file to read: the user folder's when it exists, else the program folder's.
std::string CustomizeFileToRead(const std::string& userFolder, const std::string& programFolder,
                                bool preview);

BarLayout LayoutOf(const QToolBar* bar);
// Puts the named actions on the bar in order (unknown names are left out;
// actions without a name stay first) and applies the caption option.
void ApplyBarLayout(QToolBar* bar, const BarLayout& layout, const std::vector<QAction*>& available);
// Applies what the file says to the bars it names.
void ApplyCustomizeFile(const std::string& path, const std::vector<QToolBar*>& bars,
                        const std::vector<QAction*>& available);

// The dialog: a bar, its commands in order, the commands that can join it
// by category, and the caption option. Changes show on the bar at once;
// closing writes the layouts to the user folder.
class CustomizeDialog : public QDialog {
    Q_OBJECT
public:
    CustomizeDialog(std::vector<QToolBar*> bars, std::vector<QAction*> available,
                    std::string userFile, QWidget* parent = nullptr);
    // Made for these bars (the window's bars are made again with its preview).
    bool MadeFor(const std::vector<QToolBar*>& bars) const;
    // Writes the file; false (with a message) when it cannot.
    bool SaveLayouts();
    void SelectBar(int index);
    QListWidget* BarList() const { return onBar_; }
    QListWidget* CommandList() const { return commands_; }
    void AddSelected();
    void RemoveSelected();
    void MoveSelected(int delta);
    void AddSeparator();
    void SetCaptions(int option);

protected:
    void done(int result) override;

private:
    QToolBar* Bar() const;
    void FillCategories();
    void FillCommands();
    void FillBarList();
    void Apply();
    QAction* Find(const std::string& name) const;

    std::vector<QPointer<QToolBar>> bars_;
    std::vector<QAction*> available_;
    std::string userFile_;
    QComboBox* barBox_;
    QComboBox* categoryBox_;
    QComboBox* captionsBox_;
    QListWidget* commands_;
    QListWidget* onBar_;
};

} // namespace telvo::notifier::ui
