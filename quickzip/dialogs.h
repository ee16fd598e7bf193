#pragma once
// TelvoQuickZip's windows: the zip dialog, the unzip dialog, the
// pass-phrase dialog and the overwrite question, and the program's run
// (which dialog for which command number) behind a factory that tests
// replace.

#include <QDialog>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quickzip/core.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QFileSystemModel;
class QTreeView;

namespace telvo::quickzip {

// Which dialog a command number opens; tests record instead of showing.
class DialogFactory {
public:
    virtual ~DialogFactory() = default;
    // The zip dialog for commands 0-3; the program's exit code.
    virtual int Zip(const StartInfo& start, int command) = 0;
    // The unzip dialog for every other number.
    virtual int Unzip(const StartInfo& start, int command) = 0;
};

class WidgetDialogs : public DialogFactory {
public:
    int Zip(const StartInfo& start, int command) override;
    int Unzip(const StartInfo& start, int command) override;
};

// The program: arguments after the program name. Without a command number
// nothing is shown; an exception leaving a dialog is shown, and the exit
// code is then 1.
int RunQuickZip(const std::vector<std::string>& args, DialogFactory& dialogs, const std::string& registryStore = {});

// The runs' notices and questions answered in message boxes, as the
// dialogs show them.
void AnswerWithBoxes(ZipCallbacks& callbacks);
void AnswerWithBoxes(UnzipCallbacks& callbacks);
void ShowNotice(const Notice& notice);

// The skin's content colour as the window colour.
void ApplyContentColor(QWidget* window);

// Open or save dialog over a "Name|*.x|..." filter; the current folder is
// never changed. True with the chosen path in fileName.
bool ExecuteFileDialog(QWidget* owner, const std::string& defaultExt, const std::string& filter,
                       const std::string& initialDir, const std::string& title, std::string& fileName,
                       bool mustExist, bool overwritePrompt, bool save);

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordDialog(QWidget* parent = nullptr);
    std::string Phrase() const;
    // 0-3: 128, 192, 256-bit AES, Zip 2.0.
    int MethodIndex() const;
    static arc::TEncryptionMethod MethodOf(int index);

    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QRadioButton* Methods[4] = {};
    QPushButton* Button1 = nullptr;

private:
    void applyMask();
    void ok();
    QLabel* label2_ = nullptr;
};

class OverwriteDialog : public QDialog {
    Q_OBJECT
public:
    explicit OverwriteDialog(QWidget* parent = nullptr);
    // Shows the question for file; the answer.
    OverwriteAnswer Ask(const std::string& file);
    QLabel* lblFilename = nullptr;
    QPushButton* btnYes = nullptr;
    QPushButton* btnYesToAll = nullptr;
    QPushButton* btnNo = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    OverwriteAnswer answer_ = OverwriteAnswer::Cancel;
};

class ZipDialog : public QDialog {
    Q_OBJECT
public:
    ZipDialog(const StartInfo& start, int command, QWidget* parent = nullptr);
    // The zip run with what the dialog shows.
    ZipOutcome RunZipNow();
    ZipSettings Settings() const;
    bool MailMode() const { return mail_; }
    int ExitCode() const { return exitCode_; }

    QLabel* ZipItems = nullptr;
    QLineEdit* ZipFile = nullptr;
    QLineEdit* ThePassword = nullptr;
    QPushButton* btnPassword = nullptr;
    QComboBox* TheAction = nullptr;
    QComboBox* TheDeflateType = nullptr;
    QCheckBox* ChkRecurse = nullptr;
    QCheckBox* ChkFullPath = nullptr;

private:
    void browse();
    void password();
    void okClicked();
    ZipSettings base_;
    std::string archivePath_;
    std::string shownName_;  // the name as bytes while the field shows it unchanged
    arc::TEncryptionMethod method_ = arc::emNone;
    bool mail_ = false;
    int exitCode_ = 0;
    QStatusBar* status_ = nullptr;
    QProgressBar* progress1_ = nullptr;
    QProgressBar* progress2_ = nullptr;
};

class UnzipDialog : public QDialog {
    Q_OBJECT
public:
    explicit UnzipDialog(const StartInfo& start, QWidget* parent = nullptr);
    ~UnzipDialog() override;
    // One extraction run with what the dialog shows.
    UnzipResult Extract();
    UnzipSettings Settings() const;

    QLineEdit* ArchiveFile = nullptr;
    QLineEdit* DestPath = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QCheckBox* btnOverwriteExisting = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QLineEdit* FilesToExtract = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void browseArchive();
    void pointTreeAt(const QString& folder);
    // Paths as bytes while their fields show them unchanged: names need
    // not be UTF-8.
    std::string Field(const QLineEdit* field, const std::string& bytes) const;
    std::string archiveBytes_, destBytes_;
    QFileSystemModel* folders_ = nullptr;
    QTreeView* tree_ = nullptr;
    QStatusBar* status_ = nullptr;
    bool running_ = false;
    bool cancel_ = false;
};

}  // namespace telvo::quickzip
