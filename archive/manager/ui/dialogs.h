#pragma once
// The extract, overwrite and password dialogs of the archive manager.

#include <QDialog>
#include <cstdint>
#include <string>

#include "archive/manager/runs.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeView;
class QFileSystemModel;
class QInputDialog;

namespace telvo::zipman {

// "Extract": where to, which entries, and how.
class TfrmExtract : public QDialog {
    Q_OBJECT
public:
    explicit TfrmExtract(QWidget* parent = nullptr);
    // Before showing: the folder list's folder and whether rows are selected.
    void Prepare(const std::string& folder, bool rowsSelected);
    // The dialog's choices on top of the archive's settings.
    void Apply(ExtractSettings& settings) const;
    bool AllFiles() const;

    QLineEdit* Edit1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QRadioButton *rbSelected = nullptr, *rbAll = nullptr;
    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr, *CheckBox4 = nullptr,
              *cbRecurseDirs = nullptr;
    QPushButton* btnExtract = nullptr;

private:
    // "&Extract": a folder that is not there keeps the dialog open.
    void ExtractClicked();
    bool rowsSelected_ = false;
    QTreeView* folders_ = nullptr;
    QFileSystemModel* model_ = nullptr;
};

// "File already exists... save?": one existing output file.
class TfrmOverwrite : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOverwrite(QWidget* parent = nullptr);
    void Fill(const OverwriteQuestion& question);
    OverwriteReply Reply(int result) const;

    QLabel *lblExisting = nullptr, *lblExistingSize = nullptr, *lblEntry = nullptr, *lblEntrySize = nullptr;
    QLineEdit* Edit1 = nullptr;
    QCheckBox* DontAsk = nullptr;
    std::string asked_;

    enum Result { Yes = 10, No = 11, Cancel = 12 };
};

// "Archive Comment...": an archive comment, read only.
class TfrmComment : public QDialog {
    Q_OBJECT
public:
    explicit TfrmComment(QWidget* parent = nullptr);
    // The comment's bytes as stored (the local 8-bit code page).
    void SetComment(const std::string& comment);
    QPlainTextEdit* Memo1 = nullptr;
};

// "Enter password...": an extractor's question for an entry's password.
void PreparePasswordBox(QInputDialog& box, const PasswordQuestion& question);

}  // namespace telvo::zipman
