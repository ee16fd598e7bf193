// "Telvo Properties": the settings record edited in place; OK saves
// "settings.bin", Cancel (button, close box or Escape) drops the edit.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "dialogs.h"
#include "organizer/datamodules.h"
#include "organizer/protect.h"
#include "platform/hooks.h"
#include "telvobar.h"

namespace telvo::ui {

namespace {

QComboBox* ListOnly(const std::vector<std::string>& items) {
    auto* c = new QComboBox;
    c->setEditable(false);
    for (const auto& i : items) c->addItem(QString::fromStdString(i));
    return c;
}

}  // namespace

PropertiesDialog::PropertiesDialog(TelvoBar* bar, QWidget* parent)
    : QDialog(parent), bar_(bar), dm_(bar->Data()), hold_(bar) {
    setObjectName("frmProperties");
    setWindowTitle("Telvo Properties");
    auto* v = new QVBoxLayout(this);
    header_ = Text("Telvo Properties");
    QFont hf = header_->font();
    hf.setPointSize(hf.pointSize() + 3);
    hf.setBold(true);
    header_->setFont(hf);
    v->addWidget(header_);
    tabs_ = new QTabWidget;
    v->addWidget(tabs_, 1);

    auto check = [this](const char* caption, const char* field) {
        auto* c = new QCheckBox(caption);
        c->setObjectName(field);
        checks_.push_back({field, c});
        return c;
    };

    // General
    auto* general = new QWidget;
    auto* gv = new QVBoxLayout(general);
    auto* startup = new QGroupBox("Startup");
    auto* sv = new QVBoxLayout(startup);
    sv->addWidget(check("Load Telvo at Startup", "LoadTelvoAtStartup"));
    sv->addWidget(check("Display \"Getting Started\" at startup", "DisplayGettingStarted"));
    sv->addWidget(check("Start telvo pinned to the desktop", "TelvoPinned"));
    gv->addWidget(startup);
    auto* options = new QGroupBox(" Options ");
    auto* ov = new QVBoxLayout(options);
    ov->addWidget(Text("Note: these options will only take effect after a restart"));
    auto* restart = new QPushButton("Restart Telvo now");
    connect(restart, &QPushButton::clicked, this, [this] { RestartNow(); });
    ov->addWidget(restart);
    ov->addWidget(check("Sizeable frame", "Sizeable"));
    ov->addWidget(check("Show telvo on taskbar", "ShowTelvoOnTaskbar"));
    gv->addWidget(options);
    gv->addStretch();
    tabs_->addTab(general, "General");

    // Positioning
    auto* positioning = new QWidget;
    auto* pv = new QVBoxLayout(positioning);
    auto slider = [&](const char* caption, QSlider*& s, QLabel*& label, int (*at)(int)) {
        pv->addWidget(Text(caption));
        auto* row = new QHBoxLayout;
        s = new QSlider(Qt::Horizontal);
        s->setRange(0, bar::kDelayPositions - 1);
        s->setPageStep(1);
        s->setTickPosition(QSlider::TicksBelow);
        label = new QLabel;
        label->setMinimumWidth(50);
        connect(s, &QSlider::valueChanged, label, [label, at](int p) { label->setNum(at(p)); });
        row->addWidget(s, 1);
        row->addWidget(label);
        pv->addLayout(row);
    };
    slider("Delay in milli-seconds before opening telvo", openDelay_, openLabel_, bar::OpenDelayAt);
    slider("Delay in milli-seconds before closing telvo", closeDelay_, closeLabel_, bar::CloseDelayAt);
    pv->addStretch();
    tabs_->addTab(positioning, "Positioning");

    // Calendar
    auto* calendar = new QWidget;
    auto* cv = new QVBoxLayout(calendar);
    auto* week = new QGroupBox(" Calendar work week ");
    auto* wv = new QVBoxLayout(week);
    auto row = [&](QVBoxLayout* into, const char* caption, QWidget* w) {
        auto* r = new QHBoxLayout;
        auto* l = Text(caption);
        l->setMinimumWidth(110);
        r->addWidget(l);
        r->addWidget(w, 1);
        into->addLayout(r);
    };
    firstDay_ = ListOnly(bar::WeekDayNames());
    startTime_ = ListOnly(bar::HalfHourTexts());
    endTime_ = ListOnly(bar::HalfHourTexts());
    firstDay_->setObjectName("FirstDayOfWeek");
    startTime_->setObjectName("WorkTimeStart");
    endTime_->setObjectName("WorkTimeEnd");
    row(wv, "First day of week", firstDay_);
    row(wv, "Start time", startTime_);
    row(wv, "End time", endTime_);
    auto* days = new QHBoxLayout;
    const char* dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const char* dayFields[] = {"WorkSun", "WorkMon", "WorkTue", "WorkWed", "WorkThu", "WorkFri", "WorkSat"};
    for (int i = 0; i < 7; ++i) {
        days->addWidget(check(dayNames[i], dayFields[i]));
    }
    wv->addLayout(days);
    cv->addWidget(week);
    auto* calOptions = new QGroupBox(" Calendar options ");
    auto* co = new QVBoxLayout(calOptions);
    timeScale_ = ListOnly(bar::TimeScaleTexts());
    timeScale_->setObjectName("TimeScale");
    row(co, "Time scale", timeScale_);
    cv->addWidget(calOptions);
    cv->addStretch();
    tabs_->addTab(calendar, "Calendar");

    // Password
    auto* password = new QWidget;
    auto* wp = new QVBoxLayout(password);
    auto* passwords = new QGroupBox(" Passwords ");
    auto* pw = new QVBoxLayout(passwords);
    passMinutes_ = new QSpinBox;
    passMinutes_->setRange(0, 100000);
    row(pw, "Time period in minutes", passMinutes_);
    auto* change = new QPushButton("Change master password");
    connect(change, &QPushButton::clicked, this, [this] { ChangePassword(); });
    pw->addWidget(change);
    pw->addWidget(check("Use a master password", "UseMasterPassword"));
    wp->addWidget(passwords);
    auto* lost = new QGroupBox(" Lost Password ");
    auto* lv = new QVBoxLayout(lost);
    lv->addWidget(Text("Question to ask when you lost your password"));
    question_ = new QLineEdit;
    question_->setMaxLength(60);
    lv->addWidget(question_);
    lv->addWidget(Text("Answer to the question"));
    answer_ = new QLineEdit;
    answer_->setEchoMode(QLineEdit::Password);
    lv->addWidget(answer_);
    auto* showAnswer = new QCheckBox("Show the answer");
    connect(showAnswer, &QCheckBox::toggled, this,
            [this](bool on) { answer_->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    lv->addWidget(showAnswer);
    wp->addWidget(lost);
    wp->addStretch();
    tabs_->addTab(password, "Password");

    // EMail
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    auto* mail = new QWidget;
    auto* mv = new QVBoxLayout(mail);
    struct Sig {
        const char* caption;
        const char* field;
        const char* check;
    };
    for (const Sig& s : {Sig{"Email Signature", "EmailSignature", "AddEmailSignature"},
                         Sig{"Email Resend Signature", "ResendEmailSignature", "AddResendSignature"},
                         Sig{"Zipped Email Signature", "EMailZipSignature", "AddZipSignature"},
                         Sig{"Mail Merge Email Signature", "MailMergeSignature", "AddMailMergeSignature"}}) {
        mv->addWidget(Text(s.caption));
        auto* edit = new QTextEdit;
        edit->setAcceptRichText(false);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setFixedHeight(70);
        signatures_.push_back({s.field, edit});
        mv->addWidget(edit);
        mv->addWidget(check("Add signature to email", s.check));
    }
    scroll->setWidget(mail);
    tabs_->addTab(scroll, "EMail");
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int i) { header_->setText(tabs_->tabText(i)); });

    auto* buttons = new QHBoxLayout;
    auto* about = new QPushButton("About Telvo");
    connect(about, &QPushButton::clicked, this, [this] {
        AboutBox box(this);
        box.exec();
    });
    buttons->addWidget(about);
    buttons->addStretch();
    auto* ok = new QPushButton("OK");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
    auto* cancel = new QPushButton("Cancel");
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    v->addLayout(buttons);

    PaintWithPanelColor(this, bar_->Style());
    Load();
}

PropertiesDialog::~PropertiesDialog() = default;

QCheckBox* PropertiesDialog::Check(const char* field) const {
    for (const auto& [name, box] : checks_)
        if (name == field) return box;
    return nullptr;
}

void PropertiesDialog::Load() {
    TMemData& t = dm_.TableSettings;
    if (t.GetState() == TMemData::State::Browse) t.Edit();
    for (const auto& [field, box] : checks_) box->setChecked(t.AsBoolean(field));
    openDelay_->setValue(bar::OpenDelayPosition(static_cast<int>(t.AsInteger("DelayBeforeOpen"))));
    closeDelay_->setValue(bar::CloseDelayPosition(static_cast<int>(t.AsInteger("DelayBeforeClose"))));
    openLabel_->setNum(bar::OpenDelayAt(openDelay_->value()));
    closeLabel_->setNum(bar::CloseDelayAt(closeDelay_->value()));
    // What the calendar works by, its own values where the settings hold none.
    const bar::CalendarWeekChoice week = bar::ReadCalendarWeek(
        t.AsString("FirstDayOfWeek"), t.AsString("WorkTimeStart"), t.AsString("WorkTimeEnd"), t.AsString("TimeScale"));
    firstDay_->setCurrentIndex(week.firstDay);
    startTime_->setCurrentIndex(week.start);
    endTime_->setCurrentIndex(week.end);
    timeScale_->setCurrentIndex(week.timeScale);
    passMinutes_->setValue(static_cast<int>(t.AsInteger("PassTimeMinutes")));
    question_->setText(QString::fromStdString(t.AsString("PassQuestion")));
    answer_->setText(QString::fromStdString(UnprotectText(t.AsString("PassAnswer"))));
    for (const auto& [field, edit] : signatures_) edit->setPlainText(QString::fromStdString(t.AsString(field)));
}

bool PropertiesDialog::Store() {
    TMemData& t = dm_.TableSettings;
    const std::string answer = answer_->text().toStdString();
    if (const std::string problem = ProtectedTextProblem(answer); !problem.empty()) {
        platform::showMessage(platform::MessageKind::Information, problem);
        tabs_->setCurrentIndex(3);
        return false;
    }
    // Turning the password off or changing the question needs the current
    // password, or anyone at an unlocked bar could take the lock away.
    const std::string current = UnprotectText(t.AsString("MainPass"));
    const bool wasOn = t.AsBoolean("UseMasterPassword");
    const bool turningOff = wasOn && !Check("UseMasterPassword")->isChecked();
    const bool newQuestion = question_->text().toStdString() != t.AsString("PassQuestion") ||
                             answer != UnprotectText(t.AsString("PassAnswer"));
    if (!current.empty() && (turningOff || newQuestion)) {
        PasswordPrompt prompt(dm_, this);
        prompt.SetExpected(current);
        if (prompt.exec() != QDialog::Accepted) return false;
    }
    if (t.GetState() == TMemData::State::Browse) t.Edit();
    for (const auto& [field, box] : checks_) t.SetBoolean(field, box->isChecked());
    t.SetInteger("DelayBeforeOpen", bar::OpenDelayAt(openDelay_->value()));
    t.SetInteger("DelayBeforeClose", bar::CloseDelayAt(closeDelay_->value()));
    t.SetString("FirstDayOfWeek", firstDay_->currentText().toStdString());
    t.SetString("WorkTimeStart", startTime_->currentText().toStdString());
    t.SetString("WorkTimeEnd", endTime_->currentText().toStdString());
    t.SetString("TimeScale", timeScale_->currentText().toStdString());
    t.SetInteger("PassTimeMinutes", passMinutes_->value());
    t.SetString("PassQuestion", question_->text().toStdString());
    t.SetString("PassAnswer", ProtectText(answer));
    if (mainPassChanged_) t.SetString("MainPass", ProtectText(newMainPass_));
    for (const auto& [field, edit] : signatures_) t.SetString(field, edit->toPlainText().toStdString());
    return true;
}

bool PropertiesDialog::Ok() {
    if (!Store()) return false;
    try {
        dm_.SaveSettings();
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Error, e.what());
        return false;
    }
    QDialog::accept();
    return true;
}

void PropertiesDialog::Cancel() {
    dm_.CancelSettings();
    QDialog::reject();
}

void PropertiesDialog::reject() { Cancel(); }

void PropertiesDialog::RestartNow() {
    if (Ok()) bar_->SetRestartRequested(true);
}

void PropertiesDialog::ChangePassword() {
    const std::string held = mainPassChanged_ ? newMainPass_ : UnprotectText(dm_.TableSettings.AsString("MainPass"));
    MasterPasswordDialog dialog(held, this);
    if (dialog.exec() != QDialog::Accepted) return;
    newMainPass_ = dialog.Password();
    mainPassChanged_ = true;
}

}  // namespace telvo::ui
