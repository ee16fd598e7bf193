// The access prompt, the lost-password question and the change dialog.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "dialogs.h"
#include "organizer/datamodules.h"
#include "organizer/protect.h"
#include "organizer/sysroutines.h"
#include "platform/hooks.h"
#include "platform/ui/boxprompts.h"

namespace telvo::ui {

namespace {

void Error(const std::string& text) { platform::showMessage(platform::MessageKind::Error, text); }
void Info(const std::string& text) { platform::showMessage(platform::MessageKind::Information, text); }

}  // namespace

// ---- TfrmPassword ----------------------------------------------------------

PasswordPrompt::PasswordPrompt(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setObjectName("frmPassword");
    setWindowTitle("Telvo access password");
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* v = new QVBoxLayout(this);
    v->addWidget(Text("Please enter the Master password to gain access to telvo"));
    auto* row = new QHBoxLayout;
    row->addWidget(Text("Password"));
    edit_ = new QLineEdit;
    edit_->setObjectName("edtPassword");
    edit_->setEchoMode(QLineEdit::Password);
    row->addWidget(edit_, 1);
    v->addLayout(row);
    auto* links = new QHBoxLayout;
    auto* lost = new QPushButton("Lost your Password?");
    lost->setObjectName("btnLostPassword");
    lost->setFlat(true);
    // A link, not a button Enter may press: Enter is OK's.
    lost->setAutoDefault(false);
    lost->setCursor(Qt::PointingHandCursor);
    connect(lost, &QPushButton::clicked, this, [this] { LostPassword(); });
    links->addWidget(lost);
    auto* help = new QToolButton;
    help->setText("?");
    connect(help, &QToolButton::clicked, this,
            [] { OpenHelpTopic("defaultusernameandpassword.htm", ui::PromptsInBoxes()); });
    links->addStretch();
    links->addWidget(help);
    v->addLayout(links);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Ok(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
}

void PasswordPrompt::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().right() + 1 - width() - 10, 200);
    edit_->setFocus();
}

void PasswordPrompt::Ok() {
    if (bar::PromptAccepts(edit_->text().toStdString(), expected_)) {
        accept();
        return;
    }
    Error("Invalid password");
}

void PasswordPrompt::LostPassword() {
    PassQuestionDialog question(dm_, this);
    question.exec();
}

// ---- TfrmPassQuestion ----------------------------------------------------------

PassQuestionDialog::PassQuestionDialog(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setObjectName("frmPassQuestion");
    setWindowTitle("Password Question");
    auto* v = new QVBoxLayout(this);
    v->addWidget(Text("Answer the question below to retrieve your password"));
    auto* q = Text(QString::fromStdString(dm_.TableSettings.AsString("PassQuestion")));
    QFont f = q->font();
    f.setBold(true);
    q->setFont(f);
    v->addWidget(q);
    answer_ = new QLineEdit;
    answer_->setObjectName("edtAnswer");
    answer_->setEchoMode(QLineEdit::Password);
    v->addWidget(answer_);
    show_ = new QCheckBox("Show the answer");
    connect(show_, &QCheckBox::toggled, this,
            [this](bool on) { answer_->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    v->addWidget(show_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Ok(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
}

int PassQuestionDialog::exec() {
    // Wrong answers count over the run: reopening gives no new tries.
    if (bar::RunAnswerAttempts().Exhausted()) {
        Error("Too many wrong answers...exiting");
        return QDialog::Rejected;
    }
    return QDialog::exec();
}

void PassQuestionDialog::Ok() {
    const std::string stored = UnprotectText(dm_.TableSettings.AsString("PassAnswer"));
    if (bar::AnswerMatches(stored, answer_->text().toStdString())) {
        Info("Your password is " + UnprotectText(dm_.TableSettings.AsString("MainPass")));
        accept();
        return;
    }
    Error("Wrong answer...try again");
    if (bar::RunAnswerAttempts().Wrong()) {
        Error("Too many wrong answers...exiting");
        reject();
    }
}

// ---- TfrmMasterPassword ----------------------------------------------------------

MasterPasswordDialog::MasterPasswordDialog(const std::string& current, QWidget* parent)
    : QDialog(parent), password_(current) {
    setObjectName("frmMasterPassword");
    setWindowTitle("Change Master Password");
    auto* v = new QVBoxLayout(this);
    v->addWidget(Text("A Master Password is used to protect sensitive information. If you create a Master Password "
                      "you will be asked to enter it once per session"));
    auto* important = Text("Important");
    QFont f = important->font();
    f.setBold(true);
    important->setFont(f);
    v->addWidget(important);
    v->addWidget(Text("Please make sure you remember the Master Password you have set. If you forget your Master "
                      "Password, you will be unable to access any of the information protected by it"));
    auto field = [&](const char* caption, QLineEdit*& edit) {
        auto* row = new QHBoxLayout;
        auto* l = Text(caption);
        l->setMinimumWidth(150);
        row->addWidget(l);
        edit = new QLineEdit;
        edit->setEchoMode(QLineEdit::Password);
        row->addWidget(edit, 1);
        v->addLayout(row);
    };
    field("Current password", current_);
    field("New password", new_);
    field("Re-enter new password", repeat_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Ok(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
}

void MasterPasswordDialog::Ok() {
    const std::string problem = bar::ChangePasswordProblem(password_, current_->text().toStdString(),
                                                           new_->text().toStdString(), repeat_->text().toStdString());
    if (!problem.empty()) {
        Info(problem);
        return;
    }
    password_ = new_->text().toStdString();
    accept();
}

}  // namespace telvo::ui
