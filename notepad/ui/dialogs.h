#pragma once
// The editor's dialogs. Modal ones sit behind EditorDialogs, so that tests
// answer them; the find and replace dialogs are modeless windows that tell
// the editor what to look for.

#include <QDialog>
#include <QFont>
#include <QColor>
#include <optional>

#include "notepad/core.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPrinter;
class QPushButton;
class QRadioButton;

namespace telvo::notepad {

class EditorDialogs {
public:
    virtual ~EditorDialogs() = default;
    // Filters are "Caption|patterns" pairs joined by "|"; an empty answer is Cancel.
    virtual QString OpenFile(QWidget* parent, const QString& folder, const QString& filter) = 0;
    virtual QString SaveFile(QWidget* parent, const QString& folder, const QString& name, const QString& filter,
                             const QString& defaultSuffix) = 0;
    virtual QString OpenPicture(QWidget* parent, const QString& folder, const QString& filter) = 0;
    // Yes, No or Cancel, with the question icon.
    virtual Answer Ask(QWidget* parent, const QString& caption, const QString& text) = 0;
    // Yes or No, with the question icon; No is the default, and closed
    // unanswered is No too.
    virtual bool Confirm(QWidget* parent, const QString& caption, const QString& text) = 0;
    virtual void Warn(QWidget* parent, const QString& text) = 0;
    virtual void ShowError(QWidget* parent, const QString& text) = 0;
    // The print dialog over printer; true on OK.
    virtual bool Print(QWidget* parent, QPrinter& printer) = 0;
    virtual std::optional<QFont> ChooseFont(QWidget* parent, const QFont& initial) = 0;
    virtual std::optional<QColor> ChooseColor(QWidget* parent, const QColor& initial) = 0;
    // "Color Dialog Setup": the flags in and out; true on OK.
    virtual bool ColorSetup(QWidget* parent, bool& horizontal, bool& vertical) = 0;
};

// The real dialogs.
class WidgetDialogs : public EditorDialogs {
public:
    QString OpenFile(QWidget* parent, const QString& folder, const QString& filter) override;
    QString SaveFile(QWidget* parent, const QString& folder, const QString& name, const QString& filter,
                     const QString& defaultSuffix) override;
    QString OpenPicture(QWidget* parent, const QString& folder, const QString& filter) override;
    Answer Ask(QWidget* parent, const QString& caption, const QString& text) override;
    bool Confirm(QWidget* parent, const QString& caption, const QString& text) override;
    void Warn(QWidget* parent, const QString& text) override;
    void ShowError(QWidget* parent, const QString& text) override;
    bool Print(QWidget* parent, QPrinter& printer) override;
    std::optional<QFont> ChooseFont(QWidget* parent, const QFont& initial) override;
    std::optional<QColor> ChooseColor(QWidget* parent, const QColor& initial) override;
    bool ColorSetup(QWidget* parent, bool& horizontal, bool& vertical) override;
};

// "Caption|*.a;*.b|Other|*.c" as a Qt file dialog filter.
QString QtFilter(const QString& pairs);

// How far the opening of a document got, with Cancel: closing the box, by
// Cancel, Esc or otherwise, asks for the opening to stop.
class OpeningDialog : public QDialog {
    Q_OBJECT
public:
    OpeningDialog(const QString& fileName, QWidget* parent = nullptr);
    void SetProgress(int permille);

    QLabel* Text = nullptr;
    QProgressBar* Bar = nullptr;
    QPushButton* btnCancel = nullptr;
};

// "Color Dialog Setup".
class TColorDialogSetupForm : public QDialog {
    Q_OBJECT
public:
    explicit TColorDialogSetupForm(QWidget* parent = nullptr);
    QCheckBox* cbHorizontal = nullptr;
    QCheckBox* cbVertical = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

// Sets the boxes from the flags, shows the form; on OK the boxes go back
// into the flags. True on OK.
bool ShowColorDialogSetup(TColorDialogSetupForm& form, bool& horizontal, bool& vertical);

struct FindOptions {
    bool wholeWord = false;
    bool matchCase = false;
    bool down = true;
};

// The find dialog, and with replace the replace dialog: modeless.
class FindDialog : public QDialog {
    Q_OBJECT
public:
    explicit FindDialog(bool replace, QWidget* parent = nullptr);
    void Start(const QString& text);  // shown with text to find
    FindOptions Options() const;
    bool IsReplace() const { return replace_; }

    QLineEdit* FindText = nullptr;
    QLineEdit* ReplaceText = nullptr;  // replace only
    QCheckBox* WholeWord = nullptr;
    QCheckBox* MatchCase = nullptr;
    QRadioButton* Up = nullptr;
    QRadioButton* Down = nullptr;
    QPushButton* FindNext = nullptr;
    QPushButton* Replace = nullptr;     // replace only
    QPushButton* ReplaceAll = nullptr;  // replace only

signals:
    void findRequested(const QString& text, telvo::notepad::FindOptions options);
    void replaceRequested(const QString& text, const QString& with, telvo::notepad::FindOptions options, bool all);

private:
    bool replace_;
};

}  // namespace telvo::notepad

Q_DECLARE_METATYPE(telvo::notepad::FindOptions)
