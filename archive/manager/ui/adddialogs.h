#pragma once
// The dialogs of New and Add: the add dialog (writer, masks and every
// writer option), the pass-phrase dialog and the split dialog. Each works
// on values (AddSettings, SplitQuestion); the writer itself lives in the
// job that runs it.

#include <QDialog>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/kinds/zip/splitter.h"
#include "archive/manager/addrun.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QWidget;

namespace telvo::zipman {

// "Encrypt added files...": the pass phrase and how it enciphers.
class TfrmPassword : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPassword(QWidget* parent = nullptr);
    std::string Password() const;
    // emAES2_128, emAES2_192, emAES2_256 or emZIP_v2.
    arc::TEncryptionMethod Method() const;
    void ApplyMask();

    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr;
    QLabel* lblConfirm = nullptr;
    QCheckBox* CheckBox1 = nullptr;  // "Mask pass phrase"
    std::vector<QRadioButton*> rbMethods;
    QPushButton *Button1 = nullptr, *Button2 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void accept() override;
};

// "Splitting": how the zip splitter cuts a new archive into volumes.
class TfrmSplitArchive : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSplitArchive(QWidget* parent = nullptr);
    void Fill(const SplitQuestion& question);
    SplitReply Reply() const;
    // The splitter the labels are computed with.
    const arc::TArchiveSplitter& Splitter() const { return calc_; }

    std::vector<QRadioButton*> rbPartTypes, rbSizeTypes;
    QLineEdit* Edit3 = nullptr;  // "Other Size"
    QLabel *lblOtherSize = nullptr, *lblArchiveSize = nullptr, *lblVolumeSize = nullptr, *lblVolumes = nullptr;
    QGroupBox *RadioGroup1 = nullptr, *RadioGroup2 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr;

protected:
    void accept() override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PartTypeClicked();
    void SizeTypeClicked();
    void OtherSizeEdited();
    // The typed size into the splitter; false (and a box) when it is no
    // whole number, the part size then stays.
    bool TakeOtherSize();
    void UpdateLabels();
    int SelectedPartType() const;
    int SelectedSizeType() const;

    arc::TArchiveSplitter calc_;
    QButtonGroup *partGroup_ = nullptr, *sizeGroup_ = nullptr;
    bool filling_ = false;
};

// "Add Files": chooses the writer of a new archive (or keeps the one of an
// existing archive), the masks to add and exclude, and the writer options.
class TfrmAddFiles : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddFiles(QWidget* parent = nullptr);
    ~TfrmAddFiles() override;

    // Before showing: the target archive, its kind when it exists (atNA for
    // a new archive), the writer chosen last (None at first), the folder
    // masks without one start from.
    void Prepare(const std::string& archive, arc::TArcType existingKind, Writer lastChoice,
                 const std::string& currentFolder);
    // After OK: what the writer gets.
    AddSettings Settings() const;
    Writer Chosen() const { return writer_; }
    void ChooseWriter(Writer writer);
    void ShowSettings(bool shown);
    bool SettingsShown() const;
    // Enter in the mask box.
    void EnterFileSpec();
    void AddChosenFiles(const QStringList& files);

    // Modal parts, replaced by tests.
    std::function<bool(TfrmPassword&)> ExecPassword;
    std::function<QStringList(const QString& start)> ChooseFiles;
    std::function<QString(const QString& start)> ChooseFolder;

    QLineEdit *edtDefaultDir = nullptr, *edtFileSpec = nullptr;
    QPushButton *btnSelectDir = nullptr, *btnAddFiles = nullptr, *btnOK = nullptr, *btnClose = nullptr,
                *btnPassword = nullptr, *btnSettings = nullptr;
    QListWidget *lstFileSpec = nullptr, *lstExcludeSpec = nullptr;
    QCheckBox *CheckBox2 = nullptr;  // "FileSpec List"
    QCheckBox *cbEncryptHeaders = nullptr, *CheckBox1 = nullptr, *cbRecurseDirs = nullptr,
              *cbIncludeHiddenDirs = nullptr;
    std::map<Writer, QRadioButton*> writerButtons;
    QComboBox *ComboBox1 = nullptr, *ComboBox2 = nullptr, *ComboBox3 = nullptr, *ComboBox4 = nullptr,
              *ComboBox5 = nullptr, *ComboBox6 = nullptr;
    // The attribute boxes in the order of kAttributeBoxes, for Attributes
    // and AttributesEx.
    std::vector<QCheckBox*> attributes, attributesEx;
    QWidget* settingsPanel = nullptr;
    TfrmPassword* frmPassword = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    void accept() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InitializeWriter();
    void MethodChanged();
    void PasswordClicked();
    void ListShownChanged();
    void UpdateOk();
    void DeleteSelected(QListWidget* list);
    QListWidget* ShownList() const;
    void SaveSize();

    Writer writer_ = Writer::None;
    std::string archive_;
    std::string folder_;
    bool choosing_ = false;
    std::string password_;
    arc::TEncryptionMethod encryption_ = arc::emNone;
    bool sized_ = false;
    int smallHeight_ = 0;  // the height without the settings panel
};

}  // namespace telvo::zipman
