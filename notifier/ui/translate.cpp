#include "notifier/ui/translate.h"

#include "notifier/engine.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>

namespace telvo::notifier::ui {

using platform::MessageAnswer;
using platform::MessageKind;
using platform::MessageRequest;

namespace {

// Item data that holds an item's English text and the text last shown.
constexpr int kEnglishRole = Qt::UserRole + 770;
constexpr int kShownRole = Qt::UserRole + 771;

// The English text behind what an object shows now: the remembered one
// while the object still shows what the walk put there, else (new, or
// changed by its window since) the text itself.
QString EnglishOf(const QVariant& english, const QVariant& shown, const QString& current) {
    return english.isValid() && shown.toString() == current ? english.toString() : current;
}

QString TranslatedProperty(QObject* o, const QByteArray& key, const QString& current,
                           const TrFn& tr) {
    const QByteArray enKey = "_trEn_" + key, shownKey = "_trShown_" + key;
    const QString english = EnglishOf(o->property(enKey), o->property(shownKey), current);
    const QString translated = english.isEmpty() ? english : Tr(tr, english.toStdString());
    o->setProperty(enKey, english);
    o->setProperty(shownKey, translated);
    return translated;
}

template <class Get, class Set>
void TranslateText(QObject* o, const char* key, Get get, Set set, const TrFn& tr) {
    const QString current = get();
    if (current.isEmpty() && !o->property(QByteArray("_trEn_") + key).isValid())
        return;
    const QString translated = TranslatedProperty(o, key, current, tr);
    if (translated != current)
        set(translated);
}

template <class Item> void TranslateItem(Item* item, int column, const TrFn& tr) {
    if (!item)
        return;
    const QString current = item->text(column);
    const QString english =
        EnglishOf(item->data(column, kEnglishRole), item->data(column, kShownRole), current);
    const QString translated = english.isEmpty() ? english : Tr(tr, english.toStdString());
    item->setData(column, kEnglishRole, english);
    item->setData(column, kShownRole, translated);
    if (translated != current)
        item->setText(column, translated);
}

// QTableWidgetItem has no column argument.
struct TableHeaderItem {
    QTableWidgetItem* item;
    QString text(int) const { return item->text(); }
    QVariant data(int, int role) const { return item->data(role); }
    void setData(int, int role, const QVariant& v) { item->setData(role, v); }
    void setText(int, const QString& t) { item->setText(t); }
};

void TranslateComboItems(QComboBox* combo, const TrFn& tr) {
    for (int i = 0; i < combo->count(); ++i) {
        const QVariant english = combo->itemData(i, kEnglishRole);
        if (!english.isValid())
            continue; // a data item (an account's name)
        const QString translated = Tr(tr, english.toString().toStdString());
        if (combo->itemText(i) != translated)
            combo->setItemText(i, translated);
    }
}

void TranslateOwnTexts(QObject* o, const TrFn& tr) {
    if (auto* a = qobject_cast<QAction*>(o)) {
        if (auto* menu = qobject_cast<QMenu*>(a->parent()); menu && menu->menuAction() == a)
            return;
        // An action's tool tip follows its text unless it was set apart.
        const bool ownTip = a->toolTip() != QString(a->text()).remove('&');
        TranslateText(
            o, "text", [a] { return a->text(); }, [a](const QString& t) { a->setText(t); }, tr);
        if (ownTip)
            TranslateText(
                o, "toolTip", [a] { return a->toolTip(); },
                [a](const QString& t) { a->setToolTip(t); }, tr);
        return;
    }
    auto* w = qobject_cast<QWidget*>(o);
    if (!w)
        return;
    TranslateText(
        o, "windowTitle", [w] { return w->windowTitle(); },
        [w](const QString& t) { w->setWindowTitle(t); }, tr);
    TranslateText(
        o, "toolTip", [w] { return w->toolTip(); }, [w](const QString& t) { w->setToolTip(t); },
        tr);
    if (auto* l = qobject_cast<QLabel*>(w)) {
        TranslateText(
            o, "text", [l] { return l->text(); }, [l](const QString& t) { l->setText(t); }, tr);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        // A tool button that shows an action takes its text from the action.
        if (auto* tb = qobject_cast<QToolButton*>(b); tb && tb->defaultAction())
            return;
        TranslateText(
            o, "text", [b] { return b->text(); }, [b](const QString& t) { b->setText(t); }, tr);
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        TranslateText(
            o, "title", [g] { return g->title(); }, [g](const QString& t) { g->setTitle(t); }, tr);
    } else if (auto* m = qobject_cast<QMenu*>(w)) {
        TranslateText(
            o, "title", [m] { return m->title(); }, [m](const QString& t) { m->setTitle(t); }, tr);
    } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        for (int i = 0; i < tabs->count(); ++i)
            TranslateText(
                o, QByteArray("tab" + QByteArray::number(i)).constData(),
                [tabs, i] { return tabs->tabText(i); },
                [tabs, i](const QString& t) { tabs->setTabText(i, t); }, tr);
    } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
        for (int c = 0; c < tree->columnCount(); ++c)
            TranslateItem(tree->headerItem(), c, tr);
    } else if (auto* table = qobject_cast<QTableWidget*>(w)) {
        for (int c = 0; c < table->columnCount(); ++c)
            if (QTableWidgetItem* h = table->horizontalHeaderItem(c)) {
                TableHeaderItem item{h};
                TranslateItem(&item, 0, tr);
            }
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        TranslateComboItems(combo, tr);
    }
}

void Walk(QObject* o, const TrFn& tr) {
    if (!o->property(kNoTranslate).toBool())
        TranslateOwnTexts(o, tr);
    for (QObject* child : o->children())
        Walk(child, tr);
    if (auto* items = dynamic_cast<TranslatableItems*>(o))
        items->TranslateItems(tr);
}

// Texts as the language files hold them.
bool IsWord(const QString& s) {
    for (QChar c : s)
        if (c.isLetter())
            return true;
    return false;
}

void AddText(QStringList& out, const QString& text) {
    if (IsWord(text))
        out << text;
}

void CollectTexts(QWidget* root, QWidget* w, QStringList& out) {
    if (w != root && !w->isVisibleTo(root))
        return;
    if (!w->property(kNoTranslate).toBool()) {
        if (w->isWindow())
            AddText(out, w->windowTitle());
        AddText(out, w->toolTip());
        if (auto* l = qobject_cast<QLabel*>(w))
            AddText(out, l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            AddText(out, b->text());
        if (auto* g = qobject_cast<QGroupBox*>(w))
            AddText(out, g->title());
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            for (int i = 0; i < tabs->count(); ++i)
                AddText(out, tabs->tabText(i));
        if (auto* combo = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < combo->count(); ++i)
                if (combo->itemData(i, kEnglishRole).isValid())
                    AddText(out, combo->itemText(i));
        if (auto* tree = qobject_cast<QTreeWidget*>(w); tree && !tree->isHeaderHidden())
            for (int c = 0; c < tree->columnCount(); ++c)
                AddText(out, tree->headerItem()->text(c));
        if (auto* table = qobject_cast<QTableWidget*>(w);
            table && table->horizontalHeader()->isVisible())
            for (int c = 0; c < table->columnCount(); ++c)
                if (QTableWidgetItem* h = table->horizontalHeaderItem(c))
                    AddText(out, h->text());
    }
    for (QObject* child : w->children())
        if (auto* cw = qobject_cast<QWidget*>(child); cw && !cw->isWindow())
            CollectTexts(root, cw, out);
}

QMessageBox::StandardButtons ButtonsOf(const MessageRequest& request) {
    QMessageBox::StandardButtons buttons = request.kind == MessageKind::Confirmation
                                               ? QMessageBox::Yes | QMessageBox::No
                                               : QMessageBox::Ok;
    if (request.withCancel)
        buttons |= QMessageBox::Cancel;
    return buttons;
}

QMessageBox* BuildBox(const MessageRequest& request, const TrFn& tr, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    switch (request.kind) {
    case MessageKind::Information:
        box->setIcon(QMessageBox::Information);
        break;
    case MessageKind::Warning:
        box->setIcon(QMessageBox::Warning);
        break;
    case MessageKind::Error:
        box->setIcon(QMessageBox::Critical);
        break;
    case MessageKind::Confirmation:
        box->setIcon(QMessageBox::Question);
        break;
    }
    static const char* const kCaptions[] = {"Information", "Warning", "Error", "Confirm"};
    box->setWindowTitle(request.caption.empty() ? Tr(tr, kCaptions[int(request.kind)])
                                                : Tr(tr, request.caption));
    // Outside text (a sender, a server's answer) is never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(Tr(tr, request.text));
    box->setStandardButtons(ButtonsOf(request));
    static const std::pair<QMessageBox::StandardButton, const char*> kButtons[] = {
        {QMessageBox::Ok, "OK"},
        {QMessageBox::Yes, "&Yes"},
        {QMessageBox::No, "&No"},
        {QMessageBox::Cancel, "Cancel"}};
    for (auto [which, caption] : kButtons)
        if (QAbstractButton* b = box->button(which))
            b->setText(Tr(tr, caption));
    box->setDefaultButton(request.kind != MessageKind::Confirmation ? QMessageBox::Ok
                          : request.defaultNo                         ? QMessageBox::No
                                                                      : QMessageBox::Yes);
    box->setEscapeButton(request.withCancel                          ? QMessageBox::Cancel
                         : request.kind == MessageKind::Confirmation ? QMessageBox::No
                                                                     : QMessageBox::Ok);
    return box;
}

void CentreOnScreen(QWidget* w) {
    w->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = w->frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        w->move(r.topLeft());
    }
}

} // namespace

TrFn TranslatorOf(Notifier& engine) {
    return [&engine](const std::string& s) {
        return engine.Translate ? engine.Translate(s)
                                : engine.Lang.Translate(s, engine.Options.Language);
    };
}

void ReadTranslateStrings(Notifier& engine) {
    if (engine.Lang.LastLanguage != engine.Options.Language)
        engine.Lang.ReadTranslateStrings(engine.ProgramFolder, engine.Options);
}

void TranslateTree(QObject* root, const TrFn& tr) {
    if (root)
        Walk(root, tr);
}

void SetComboItems(QComboBox* combo, const QStringList& english, const TrFn& tr) {
    const int index = combo->currentIndex();
    const QSignalBlocker block(combo);
    combo->clear();
    for (const QString& e : english)
        AddComboItem(combo, e, tr);
    combo->setCurrentIndex(index < combo->count() ? index : -1);
}

void AddComboItem(QComboBox* combo, const QString& english, const TrFn& tr) {
    combo->addItem(Tr(tr, english.toStdString()));
    combo->setItemData(combo->count() - 1, english, kEnglishRole);
}

QStringList TextsOf(QWidget* root) {
    QStringList out;
    if (root)
        CollectTexts(root, root, out);
    return out;
}

MessageAnswer TranslateDlg(const MessageRequest& request, const TrFn& tr) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return platform::showMessageOnConsole(request);
    std::unique_ptr<QMessageBox> box(BuildBox(request, tr, nullptr));
    CentreOnScreen(box.get());
    box->exec();
    switch (box->standardButton(box->clickedButton())) {
    case QMessageBox::Ok:
        return MessageAnswer::Ok;
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    case QMessageBox::Cancel:
        return MessageAnswer::Cancel;
    default:
        // Closed by the window manager: the safe answer.
        if (request.withCancel)
            return MessageAnswer::Cancel;
        return request.kind == MessageKind::Confirmation ? MessageAnswer::No : MessageAnswer::Ok;
    }
}

QMessageBox* TranslateMsg(const MessageRequest& request, const TrFn& tr) {
    QMessageBox* box = BuildBox(request, tr, nullptr);
    box->setWindowModality(Qt::NonModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setAttribute(Qt::WA_DeleteOnClose);
    CentreOnScreen(box);
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

void InstallTranslatedMessageHook(Notifier& engine) {
    Notifier* e = &engine;
    std::function<MessageAnswer(const MessageRequest&)> ask;
    ask = [e](const MessageRequest& request) -> MessageAnswer {
        QCoreApplication* app = QCoreApplication::instance();
        if (!qobject_cast<QApplication*>(app))
            return platform::showMessageOnConsole(request);
        if (QThread::currentThread() != app->thread()) {
            // Widgets live on the window thread; the asking thread waits.
            MessageAnswer answer = MessageAnswer::Cancel;
            QMetaObject::invokeMethod(
                app, [&] { answer = TranslateDlg(request, TranslatorOf(*e)); },
                Qt::BlockingQueuedConnection);
            return answer;
        }
        return TranslateDlg(request, TranslatorOf(*e));
    };
    platform::setMessageHook(ask);
}

} // namespace telvo::notifier::ui
