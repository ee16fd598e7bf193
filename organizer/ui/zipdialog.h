#pragma once
// "Zip and Email Options": the archive for files dropped on the side bar's
// zip target, "Zip" or "Zip and email", and a pass phrase; OK writes the
// archive on a worker (the status line names each file, Cancel stops it)
// and closes only once the archive is complete.
//
//   ZipDialog dialog(droppedPaths, &bar);
//   if (dialog.exec() == QDialog::Accepted && dialog.ZipAndEmail())
//       zipmail::MailArchive(dialog.ArchivePath(), dialog.Written(), signature, PromptsInBoxes());

#include <QDialog>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "organizer/zipmail.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;

namespace telvo::ui {

class JobFace;

// "Encrypt added files...": the pass phrase twice and the method.
class ZipPasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit ZipPasswordDialog(QWidget* parent = nullptr);

    QString PassPhrase() const;
    int MethodChoice() const;  // 0..2 AES 128/192/256, 3 Zip 2.0
    QLineEdit* PhraseEdit() const { return edit1_; }
    QLineEdit* ConfirmEdit() const { return edit2_; }
    QCheckBox* MaskBox() const { return mask_; }
    QRadioButton* MethodButton(int choice) const { return methods_[choice]; }

    // "&Ok": with masking on, different texts keep the dialog open; else it
    // closes with OK when there is a pass phrase, with Cancel when not.
    void Confirm();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ApplyMask();

    QLineEdit* edit1_;
    QLineEdit* edit2_;
    QLabel* label2_;
    QCheckBox* mask_;
    QRadioButton* methods_[4];
};

class ZipDialog : public QDialog {
    Q_OBJECT
public:
    explicit ZipDialog(std::vector<std::string> files, QWidget* parent = nullptr);
    ~ZipDialog() override;

    std::string ArchivePath() const { return archive_; }
    void SetArchivePath(const std::string& path);
    bool ZipAndEmail() const;
    void SetZipAndEmail(bool on);
    const zipmail::Result& Written() const { return written_; }
    std::string PassPhrase() const { return passPhrase_; }
    void SetPassPhrase(const std::string& phrase, int methodChoice);

    QLineEdit* NameBox() const { return name_; }
    QPushButton* PasswordButton() const { return password_; }
    QPushButton* OkButton() const { return ok_; }
    QStatusBar* Status() const { return status_; }
    bool Running() const { return running_; }

    // The browse button's check of a chosen name; false (and the message)
    // keeps the earlier name.
    bool ChooseArchive(const QString& chosen);
    // Starts writing; the dialog closes with OK when the archive is in place.
    void StartWriting();

    void reject() override;

signals:
    // A zipmail::Outcome.
    void writingFinished(int outcome);

private:
    void Browse();
    void AskPassword();
    void ShowFile(const QString& file);
    void Finished(zipmail::Outcome outcome);

    std::vector<std::string> files_;
    std::string archive_;
    std::string passPhrase_;
    int methodChoice_ = 3;
    zipmail::Result written_;
    bool running_ = false;
    std::shared_ptr<std::atomic<bool>> cancel_;

    QLineEdit* name_;
    QPushButton* browse_;
    QRadioButton* zipOnly_;
    QRadioButton* zipAndEmail_;
    QPushButton* password_;
    QPushButton* ok_;
    QPushButton* cancelButton_;
    QProgressBar* progress_;
    QStatusBar* status_;
    JobFace* job_;
};

}  // namespace telvo::ui
