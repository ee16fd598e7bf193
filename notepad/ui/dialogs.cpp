#include "notepad/ui/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace telvo::notepad {

QString QtFilter(const QString& pairs) {
    const QStringList parts = pairs.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString caption = parts[i];
        // The caption names its patterns already, as Qt wants them.
        if (!caption.contains(u'(')) caption += " (" + QString(parts[i + 1]).replace(u';', u' ') + ")";
        filters << caption.replace(u';', u' ');
    }
    return filters.join(";;");
}

QString WidgetDialogs::OpenFile(QWidget* parent, const QString& folder, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, QObject::tr("Open"), folder, QtFilter(filter));
}

QString WidgetDialogs::SaveFile(QWidget* parent, const QString& folder, const QString& name, const QString& filter,
                                const QString& defaultSuffix) {
    QFileDialog d(parent, QObject::tr("Save As"), folder, QtFilter(filter));
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    d.setDefaultSuffix(defaultSuffix);
    d.selectFile(name);
    return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first() : QString();
}

QString WidgetDialogs::OpenPicture(QWidget* parent, const QString& folder, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, QObject::tr("Open Picture"), folder, QtFilter(filter));
}

Answer WidgetDialogs::Ask(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::PlainText);
    switch (box.exec()) {
        case QMessageBox::Yes: return Answer::Yes;
        case QMessageBox::No: return Answer::No;
        default: return Answer::Cancel;
    }
}

bool WidgetDialogs::Confirm(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void WidgetDialogs::Warn(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kAppTitle), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void WidgetDialogs::ShowError(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kAppTitle), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool WidgetDialogs::Print(QWidget* parent, QPrinter& printer) {
    QPrintDialog d(&printer, parent);
    return d.exec() == QDialog::Accepted;
}

std::optional<QFont> WidgetDialogs::ChooseFont(QWidget* parent, const QFont& initial) {
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, initial, parent);
    return ok ? std::optional<QFont>(f) : std::nullopt;
}

std::optional<QColor> WidgetDialogs::ChooseColor(QWidget* parent, const QColor& initial) {
    const QColor c = QColorDialog::getColor(initial.isValid() ? initial : QColor(Qt::black), parent);
    return c.isValid() ? std::optional<QColor>(c) : std::nullopt;
}

bool WidgetDialogs::ColorSetup(QWidget* parent, bool& horizontal, bool& vertical) {
    TColorDialogSetupForm form(parent);
    return ShowColorDialogSetup(form, horizontal, vertical);
}

// --- Color Dialog Setup -----------------------------------------------------------

TColorDialogSetupForm::TColorDialogSetupForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Color Dialog Setup"));
    auto* v = new QVBoxLayout(this);
    cbHorizontal = new QCheckBox(tr("Remove &Horizontal Item Padding"), this);
    cbVertical = new QCheckBox(tr("Remove &Vertical Item Padding"), this);
    v->addWidget(cbHorizontal);
    v->addWidget(cbVertical);
    v->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = new QPushButton(tr("OK"), this);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    v->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A fixed frame around the client area, as large as the boxes need.
    setMinimumSize(209, 105);
    adjustSize();
    setFixedSize(sizeHint().expandedTo(QSize(209, 105)));
}

OpeningDialog::OpeningDialog(const QString& fileName, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(kAppTitle));
    auto* v = new QVBoxLayout(this);
    Text = new QLabel(tr("Opening \"%1\"...").arg(fileName), this);
    Text->setTextFormat(Qt::PlainText);
    v->addWidget(Text);
    Bar = new QProgressBar(this);
    Bar->setRange(0, 1000);
    Bar->setTextVisible(false);
    Bar->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QLatin1Char('x')) * 48);
    v->addWidget(Bar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    btnCancel = buttons->button(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
}

void OpeningDialog::SetProgress(int permille) { Bar->setValue(permille); }

bool ShowColorDialogSetup(TColorDialogSetupForm& form, bool& horizontal, bool& vertical) {
    form.cbHorizontal->setChecked(horizontal);
    form.cbVertical->setChecked(vertical);
    if (form.exec() != QDialog::Accepted) return false;
    horizontal = form.cbHorizontal->isChecked();
    vertical = form.cbVertical->isChecked();
    return true;
}

// --- find and replace -----------------------------------------------------------

FindDialog::FindDialog(bool replace, QWidget* parent) : QDialog(parent), replace_(replace) {
    setWindowTitle(replace ? tr("Replace") : tr("Find"));
    auto* h = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* form = new QFormLayout;
    FindText = new QLineEdit(this);
    form->addRow(tr("Fi&nd what:"), FindText);
    if (replace) {
        ReplaceText = new QLineEdit(this);
        form->addRow(tr("Re&place with:"), ReplaceText);
    }
    left->addLayout(form);
    auto* options = new QHBoxLayout;
    auto* boxes = new QVBoxLayout;
    WholeWord = new QCheckBox(tr("Match &whole word only"), this);
    MatchCase = new QCheckBox(tr("Match &case"), this);
    boxes->addWidget(WholeWord);
    boxes->addWidget(MatchCase);
    options->addLayout(boxes);
    Up = new QRadioButton(tr("&Up"), this);
    Down = new QRadioButton(tr("&Down"), this);
    Down->setChecked(true);
    if (!replace) {
        auto* direction = new QGroupBox(tr("Direction"), this);
        auto* d = new QHBoxLayout(direction);
        d->addWidget(Up);
        d->addWidget(Down);
        options->addWidget(direction);
    } else {
        Up->hide();
        Down->hide();
    }
    left->addLayout(options);
    left->addStretch(1);
    h->addLayout(left, 1);

    auto* buttons = new QVBoxLayout;
    FindNext = new QPushButton(tr("&Find Next"), this);
    FindNext->setDefault(true);
    buttons->addWidget(FindNext);
    if (replace) {
        Replace = new QPushButton(tr("&Replace"), this);
        ReplaceAll = new QPushButton(tr("Replace &All"), this);
        buttons->addWidget(Replace);
        buttons->addWidget(ReplaceAll);
    }
    auto* cancel = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    h->addLayout(buttons);

    auto enable = [this] {
        const bool any = !FindText->text().isEmpty();
        FindNext->setEnabled(any);
        if (Replace) Replace->setEnabled(any);
        if (ReplaceAll) ReplaceAll->setEnabled(any);
    };
    connect(FindText, &QLineEdit::textChanged, this, enable);
    enable();
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    connect(FindNext, &QPushButton::clicked, this, [this] { emit findRequested(FindText->text(), Options()); });
    if (replace) {
        connect(Replace, &QPushButton::clicked, this,
                [this] { emit replaceRequested(FindText->text(), ReplaceText->text(), Options(), false); });
        connect(ReplaceAll, &QPushButton::clicked, this,
                [this] { emit replaceRequested(FindText->text(), ReplaceText->text(), Options(), true); });
    }
}

void FindDialog::Start(const QString& text) {
    if (!text.isEmpty()) FindText->setText(text);
    FindText->selectAll();
    show();
    raise();
    activateWindow();
    FindText->setFocus();
}

FindOptions FindDialog::Options() const {
    FindOptions o;
    o.wholeWord = WholeWord->isChecked();
    o.matchCase = MatchCase->isChecked();
    o.down = !Up->isChecked();
    return o;
}

}  // namespace telvo::notepad
