#pragma once
// The keys gadget: key files (".url" files with a title, a user name, a
// protected password and custom fields) in the keys folder; its editor, the
// password suggestion and the custom fields window; the user-name and
// password buttons that hand a key's values to other programs.

#include <QDialog>
#include <QToolButton>
#include <array>

#include "folder.h"
#include "organizer/keyfile.h"

class QCheckBox;
class QLabel;

namespace telvo::ui::gadgets {

// The clipboard the keys windows copy to: a copied password carries the
// desktop's "secret" hint and goes after 30 seconds when still there.
KeyClipboard& SharedKeyClipboard();
// The secret hint's format and value.
inline constexpr const char* kPasswordHintFormat = "x-kde-passwordManagerHint";

// A button that copies a value on a press and offers it to a drag; a hover
// does nothing. value answers the text, or none (after telling why).
class CopyButton : public QToolButton {
    Q_OBJECT
public:
    CopyButton(std::function<std::optional<std::string>()> value, bool secret, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    std::function<std::optional<std::string>()> value_;
    bool secret_;
    QPoint pressed_;
    QString dragText_;
};

class KeysGadget : public FolderGadget {
    Q_OBJECT
public:
    // How long "New Key" waits for its new file.
    static constexpr int kNewFileWaitMs = 2000;
    explicit KeysGadget(GadgetBar& bar);

    // "New Key": asks a name, makes the key file, then opens the editor on it.
    void NewKey();
    void EditSelectedKey();
    // The key editor on a file; true when it was saved.
    bool EditKey(const QString& path);
    void BrowseToUrl();
    void ShowCustomFields();
    CopyButton* UserNameButton() const { return userName_; }
    CopyButton* PasswordButton() const { return password_; }

protected:
    void NewItem() override { NewKey(); }

private:
    std::optional<std::string> SelectedValue(bool password) const;
    void WaitForFile(const QString& path, int waited);
    CopyButton* userName_;
    CopyButton* password_;
};

// "Edit Telvo shortcut".
class KeyEditDialog : public QDialog {
    Q_OBJECT
public:
    KeyEditDialog(const KeyData& key, const QString& path, QWidget* parent = nullptr);
    KeyData Key() const;
    QLineEdit* Title() const { return title_; }
    QLineEdit* UserName() const { return userName_; }
    QLineEdit* Password() const { return password_; }
    QLineEdit* Url() const { return url_; }
    QLineEdit* FieldName(int i) const { return names_[static_cast<size_t>(i)]; }
    QLineEdit* FieldValue(int i) const { return values_[static_cast<size_t>(i)]; }
    QToolButton* ShowPassword() const { return show_; }
    // OK: refused (with the message) while the title or address is empty
    // or the key cannot be saved; saves and closes otherwise.
    void Ok();
    void Suggest();
    // The address from a chosen file, its title from the file's name.
    void TakeFile(const QString& file);

private:
    QString path_;
    QLineEdit *title_, *userName_, *password_, *url_;
    std::array<QLineEdit*, 5> names_{}, values_{};
    QToolButton* show_;
};

// "Suggest a password".
class SuggestDialog : public QDialog {
    Q_OBJECT
public:
    explicit SuggestDialog(QWidget* parent = nullptr);
    QString Password() const;
    void Retry();

private:
    QLineEdit* edit_;
};

// "Custom Fields": the values of a key, each copied or dragged from its button.
class CustomFieldsDialog : public QDialog {
    Q_OBJECT
public:
    CustomFieldsDialog(const KeyData& key, QWidget* parent = nullptr);
    QLabel* FieldName(int i) const { return names_[static_cast<size_t>(i)]; }
    QLabel* FieldValue(int i) const { return values_[static_cast<size_t>(i)]; }
    CopyButton* FieldButton(int i) const { return buttons_[static_cast<size_t>(i)]; }

private:
    std::array<QLabel*, 5> names_{}, values_{};
    std::array<CopyButton*, 5> buttons_{};
};

extern const GadgetKind kKeysKind;

}  // namespace telvo::ui::gadgets
