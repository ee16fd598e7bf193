#pragma once
// The side bar's dialogs and small windows. Each takes its rules from the
// window-free code (barrules.h, the data modules) and keeps the bar in
// while it is up.

#include <QDialog>
#include <QFrame>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "organizer/barrules.h"
#include "organizer/memdata.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTextEdit;
class QTreeView;
class QFileSystemModel;
class QListView;
class QFontComboBox;

namespace telvo {
class TDM;
}

namespace telvo::ui {

class TelvoBar;
class JobFace;

// A label for the dialogs' texts: plain, so an outside name never renders
// as markup, and wrapped to the dialog's width.
QLabel* Text(const QString& text);

// Keeps the bar from sliding out while a dialog is up.
class HoldBarOut {
public:
    explicit HoldBarOut(TelvoBar* bar);
    ~HoldBarOut();
    HoldBarOut(const HoldBarOut&) = delete;
    HoldBarOut& operator=(const HoldBarOut&) = delete;

private:
    TelvoBar* bar_;
    bool was_;
};

// The splash: white, 207 x 205, shaped by its picture.
class SplashWindow : public QWidget {
public:
    SplashWindow();
};

// ---- access password (1.112) --------------------------------------------

class PasswordPrompt : public QDialog {
    Q_OBJECT
public:
    PasswordPrompt(TDM& dm, QWidget* parent = nullptr);
    void SetExpected(const std::string& password) { expected_ = password; }
    QLineEdit* Edit() const { return edit_; }
    void Ok();
    void LostPassword();

protected:
    void showEvent(QShowEvent* e) override;

private:
    TDM& dm_;
    std::string expected_;
    QLineEdit* edit_;
};

class PassQuestionDialog : public QDialog {
    Q_OBJECT
public:
    PassQuestionDialog(TDM& dm, QWidget* parent = nullptr);
    QLineEdit* Answer() const { return answer_; }
    QCheckBox* ShowAnswer() const { return show_; }
    void Ok();
    int exec() override;

private:
    TDM& dm_;
    QLineEdit* answer_;
    QCheckBox* show_;
};

class MasterPasswordDialog : public QDialog {
    Q_OBJECT
public:
    MasterPasswordDialog(const std::string& current, QWidget* parent = nullptr);
    const std::string& Password() const { return password_; }
    QLineEdit* Current() const { return current_; }
    QLineEdit* NewPassword() const { return new_; }
    QLineEdit* Repeat() const { return repeat_; }
    void Ok();

private:
    std::string password_;
    QLineEdit *current_, *new_, *repeat_;
};

// ---- properties (1.111) -------------------------------------------------------

class PropertiesDialog : public QDialog {
    Q_OBJECT
public:
    PropertiesDialog(TelvoBar* bar, QWidget* parent = nullptr);
    ~PropertiesDialog() override;
    QTabWidget* Tabs() const { return tabs_; }
    QCheckBox* Check(const char* field) const;
    QSlider* OpenDelay() const { return openDelay_; }
    QSlider* CloseDelay() const { return closeDelay_; }
    QLabel* CloseDelayLabel() const { return closeLabel_; }
    QLineEdit* Answer() const { return answer_; }
    QLineEdit* Question() const { return question_; }
    QComboBox* StartTime() const { return startTime_; }
    QLabel* Header() const { return header_; }
    // OK: false (the dialog stays) when a value cannot be kept.
    bool Ok();
    void Cancel();
    void RestartNow();
    void ChangePassword();
    void reject() override;

private:
    void Load();
    bool Store();
    TelvoBar* bar_;
    TDM& dm_;
    HoldBarOut hold_;
    QTabWidget* tabs_;
    QLabel* header_;
    std::vector<std::pair<std::string, QCheckBox*>> checks_;
    QSlider *openDelay_, *closeDelay_;
    QLabel *openLabel_, *closeLabel_;
    QComboBox *firstDay_, *startTime_, *endTime_, *timeScale_;
    QSpinBox* passMinutes_;
    QLineEdit *question_, *answer_;
    std::vector<std::pair<std::string, QTextEdit*>> signatures_;
    std::string newMainPass_;
    bool mainPassChanged_ = false;
};

// ---- data folder (1.110) -------------------------------------------------

// Opening a folder checks (and may upgrade) it as a job: the dialog's
// commands are off until it has ended, and the dialog cannot be closed
// meanwhile (an upgrade is not stopped half-way).
class DataFolderDialog : public QDialog {
    Q_OBJECT
public:
    DataFolderDialog(TelvoBar* bar, const std::string& iniPath, QWidget* parent = nullptr);
    ~DataFolderDialog() override;
    QComboBox* List() const { return list_; }
    QLabel* Status() const { return status_; }
    QPushButton* CreateButton() const { return create_; }
    QPushButton* OpenButton() const { return open_; }
    void CheckFolder();
    void AddFolder(const std::string& folder);  // what browsing chose
    // Start opening the listed folder (the dialog closes once it is open);
    // false when it was refused at once or a run is on.
    bool OpenFolder(bool force);
    // Start opening the original Telvo folder; the dialog stays.
    void SelectOriginal();
    bool Running() const { return running_; }
    const bar::RecentFolders& Recent() const { return recent_; }
    void reject() override;

signals:
    // A run of OpenFolder or SelectOriginal has ended.
    void runFinished();

private:
    void Fill();
    void SaveRecent();
    std::string Listed() const;
    // Prepares folder as a job, then opens it and calls opened; a refused
    // folder ends the run (the user was told).
    bool Select(const std::string& folder, bool force, std::function<void()> opened);
    void SetCommandsEnabled(bool on);
    TelvoBar* bar_;
    HoldBarOut hold_;
    std::string iniPath_;
    bar::RecentFolders recent_;
    QComboBox* list_;
    QLabel* status_;
    QPushButton *create_, *open_;
    std::vector<QWidget*> commands_;  // off while a run is on
    JobFace* job_ = nullptr;
    bool running_ = false;
};

// ---- about (1.130) ------------------------------------------------------------

class AboutBox : public QDialog {
public:
    explicit AboutBox(QWidget* parent = nullptr);
    QLabel* Version() const { return version_; }
    QLabel* Comments() const { return comments_; }

private:
    QLabel *version_, *comments_;
};

// ---- appearance and themes (1.126) ----------------------------------------------

class AppearanceDialog : public QDialog {
    Q_OBJECT
public:
    // pick: the colour picker (default QColorDialog); nullopt when cancelled.
    using Picker = std::function<std::optional<QColor>(const QColor& start)>;
    AppearanceDialog(TelvoBar* bar, QWidget* parent = nullptr);
    void SetPicker(Picker pick) { pick_ = std::move(pick); }
    void PickHeader();
    void PickBody();
    void PickFont();
    void LoadTheme(const std::string& fileName);
    // Save to a chosen file; confirm answers the "File Exists" question.
    bool SaveTheme(const std::string& fileName, const std::function<bool()>& confirmOverwrite);
    void ShowThemes();
    QCheckBox* Gradient() const { return gradient_; }
    QSlider* Transparency() const { return transparency_; }
    QLabel* TransparencyLabel() const { return transparencyLabel_; }
    QWidget* Swatch(int i) const { return swatches_[i]; }

private:
    void Refresh();
    TelvoBar* bar_;
    Picker pick_;
    QWidget* swatches_[3] = {};
    QCheckBox* gradient_;
    QFontComboBox* font_;
    QSlider* transparency_;
    QLabel* transparencyLabel_;
};

class ThemesDialog : public QDialog {
    Q_OBJECT
public:
    ThemesDialog(AppearanceDialog* picker, const std::string& folder, QWidget* parent = nullptr);
    QListWidget* Files() const { return files_; }
    void ApplySelected();
    void DeleteSelected(const std::function<bool()>& confirm);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Fill();
    AppearanceDialog* picker_;
    std::string folder_;
    QListWidget* files_;
};

// ---- search engines (1.127) --------------------------------------------------------

class EditUrlDialog : public QDialog {
    Q_OBJECT
public:
    EditUrlDialog(TMemData& engines, QWidget* parent = nullptr);
    QTableWidget* Grid() const { return grid_; }
    QPushButton* EditButton() const { return edit_; }
    QWidget* Navigator() const { return navigator_; }
    void SetEditing(bool on);
    // The engine of the row becomes the table's current record.
    void Choose(int row);
    void AddEngine();
    void DeleteEngine();
    // Takes a changed cell into the table; refused addresses stay out.
    bool CommitRow(int row);
    int OpeningWidth() const { return openingWidth_; }

private:
    void Fill();
    int RecordOfRow(int row) const;
    TMemData& engines_;
    QTableWidget* grid_;
    QPushButton* edit_;
    QWidget* navigator_;
    int openingWidth_ = 0;
    bool filling_ = false;
};

// ---- pages and gadgets manager (1.124) ------------------------------------------------

class AddGadgetsWindow : public QWidget {
    Q_OBJECT
public:
    AddGadgetsWindow(TelvoBar* bar, QWidget* parent = nullptr);
    QTableWidget* Catalogue() const { return catalogue_; }
    void NewPage(const QString& answer);
    void CatalogueClick(int row, int column);
    const TMemData& Apps() const { return apps_; }
    // "Apps.bin" as loaded (an empty table when it was missing); never over
    // a table that did not read.
    void SaveApps();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Each description row as high as its wrapped text.
    void FitRows();
    TelvoBar* bar_;
    TMemData apps_;
    bool appsWritable_ = true;
    QTableWidget* catalogue_;
};

// ---- floating host (1.125) ------------------------------------------------------

class TelvoHost : public QWidget {
    Q_OBJECT
public:
    // panel: the Home panel carried (0-2), or -1 for a page's gadget, which
    // docks back through dockBack.
    TelvoHost(TelvoBar* bar, int panel, std::function<void(TelvoHost*)> dockBack = {});
    int Panel() const { return panel_; }
    void Carry(QWidget* content);
    QWidget* Content() const { return content_; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    TelvoBar* bar_;
    int panel_;
    std::function<void(TelvoHost*)> dockBack_;
    QWidget* content_ = nullptr;
};

// ---- new document and folder root (1.129) ----------------------------------------------

struct DocumentType {
    std::string description;
    std::string extension;  // with the dot
    std::string templatePath;  // the file a new document copies; may be empty
    std::string iconName;
};
// The templates of the XDG Templates folder, then the registry store's
// "Software\Classes" types by the classic rules (".lnk" never; ".xls" and
// ".ppt" always; others with "ShellNew"), sorted by extension.
std::vector<DocumentType> ListDocumentTypes(const std::string& templatesFolder, const std::string& registryFile);
// Creates name in folder as a copy of the type's template; false (with a
// message) when there is no template or the file exists.
bool CreateDocument(const DocumentType& type, const std::string& folder, const std::string& name);

class NewDocDialog : public QDialog {
    Q_OBJECT
public:
    NewDocDialog(const std::vector<DocumentType>& types, QWidget* parent = nullptr);
    QListWidget* List() const { return list_; }
    const DocumentType* Selected() const;

private:
    std::vector<DocumentType> types_;
    QListWidget* list_;
};

class ChoosePathDialog : public QDialog {
    Q_OBJECT
public:
    ChoosePathDialog(TelvoBar* bar, const std::string& registryFile, QWidget* parent = nullptr);
    ~ChoosePathDialog() override;
    void FillSpecialFolders(const std::string& scope);
    void SetFolder(const QString& folder);
    QString Folder() const;
    void Apply();
    void SpecialClicked(int row);
    std::function<void(const QString&)> onApply;  // the gadget's StartFolder
    QListWidget* Special() const { return special_; }

private:
    TelvoBar* bar_;
    std::string registryFile_;
    bool timerWasEnabled_ = false;
    bool couldSlideOut_ = true;
    QFileSystemModel* dirs_;
    QFileSystemModel* files_;
    QTreeView* tree_;
    QListView* contents_;
    QListWidget* special_;
    std::vector<std::pair<QString, QString>> specialFolders_;
};

}  // namespace telvo::ui
