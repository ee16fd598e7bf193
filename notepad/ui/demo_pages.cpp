// TelvoEditor's window on the UI kit's demo pages: both modes with a sample
// document, each gallery dropped down, the find dialog, the key tips and
// "Color Dialog Setup".

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include "notepad/rtf/rtf.h"
#include "notepad/ui/mainwindow.h"
#include "platform/ui/demo/pages.h"

namespace telvo::notepad {
namespace {

const char kSample[] =
    R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fswiss Arial;}{\f1\froman Times New Roman;}})"
    R"({\colortbl;\red192\green0\blue0;\red0\green112\blue192;\red0\green176\blue80;})"
    R"(\pard\qc\plain\f0\fs36\b Garden club newsletter\par)"
    R"(\pard\plain\f0\fs20 Dear members,\par)"
    R"(\pard\plain\f0\fs20 our \b spring meeting\b0  is on \i Saturday, 14 March\i0  at the \ul community hall\ul0 . )"
    R"(Please bring \cf1 seeds\cf0 , \cf2 cuttings\cf0  and \cf3 good ideas\cf0 .\par)"
    R"({\pntext\f0\'95\tab}{\*\pn\pnlvlblt\pnf0\pnindent360{\pntxtb\'95}}\pard\li360\fi-360\plain\f0\fs20 Tulips and daffodils\par)"
    R"({\pntext\f0\'95\tab}{\*\pn\pnlvlblt\pnf0\pnindent360{\pntxtb\'95}}\pard\li360\fi-360\plain\f0\fs20 Herbs: basil, thyme\par)"
    R"(\pard\qr\plain\f1\fs24 Temperature range \u177?3 \u176?C, cost 5 \u8364?\par)"
    R"(\pard\plain\f0\fs20 Greek corner: \f1\u945?\u946?\u947? \f0 and \u20013?\u25991? too.\par})";

// The pages close with their documents changed: nothing is asked.
class DemoDialogs : public WidgetDialogs {
public:
    Answer Ask(QWidget*, const QString&, const QString&) override { return Answer::No; }
};

WidgetDialogs& Dialogs() {
    static DemoDialogs dialogs;
    return dialogs;
}

TfrmEditorMain* RichSample() {
    auto* w = new TfrmEditorMain({}, Dialogs());
    rtf::Read(QByteArray(kSample), *w->Editor->document());
    w->Editor->document()->clearUndoRedoStacks();
    w->FUndoController->Reset();
    w->SetDocumentFile("/home/ann/notes/Newsletter.rtf");
    // This run's documents, as if opened one after the other.
    for (const char* doc : {"/home/ann/templates/Mail merge letter.txt", "/home/ann/notes/Shopping & errands.rtf",
                            "/home/ann/notes/Newsletter.rtf"})
        w->Ribbon->applicationMenu()->addRecentDocument(doc);
    // A few actions for the undo list.
    QTextCursor c = w->Editor->textCursor();
    c.movePosition(QTextCursor::End);
    w->Editor->setTextCursor(c);
    w->Editor->RunAction(UndoKind::Typing, [&] { w->Editor->insertPlainText(" See you!"); });
    w->Editor->RunAction(UndoKind::Delete, [&] { w->Editor->textCursor().deletePreviousChar(); });
    w->Editor->RunAction(UndoKind::Typing, [&] { w->Editor->insertPlainText("!"); });
    c.movePosition(QTextCursor::Start);
    c.movePosition(QTextCursor::NextBlock);
    c.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    w->Editor->setTextCursor(c);
    return w;
}

TfrmEditorMain* PlainSample() {
    auto* w = new TfrmEditorMain("/home/ann/templates/Invitation.txt", Dialogs());
    w->Editor->setPlainText(QString::fromUtf8("Dear \u00ABFirstName\u00BB \u00ABLastName\u00BB,\n\n"
                                              "you are invited to our open day on \u00ABDate\u00BB.\n"
                                              "Please answer to \u00ABEmail\u00BB.\n\n\u00ABCompany\u00BB\n"));
    w->SetModified(true);
    return w;
}

// A plain file with a line wrapped over several, part of it selected.
TfrmEditorMain* LongPlainSample() {
    TfrmEditorMain* w = PlainSample();
    QTextCursor c(w->Editor->document());
    c.movePosition(QTextCursor::End);
    c.insertText(QString("A long line of the notes that wraps at the edge of the window, ").repeated(4) + "\nlast line");
    c.movePosition(QTextCursor::Start);
    c.movePosition(QTextCursor::Down, QTextCursor::MoveAnchor, 2);
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 4);
    c.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, 6);
    w->Editor->setTextCursor(c);
    return w;
}

// The page with a pop-up drawn over it where it opened.
QPixmap WithPopup(QWidget* page, QWidget* popup) {
    QApplication::processEvents();
    QPixmap shot = page->grab();
    if (!popup || !popup->isVisible()) return shot;
    QPainter p(&shot);
    p.drawPixmap(popup->mapToGlobal(QPoint(0, 0)) - page->mapToGlobal(QPoint(0, 0)), popup->grab());
    p.end();
    popup->close();
    return shot;
}

QToolButton* ButtonWithMenu(QWidget* w, QMenu* menu) {
    for (QToolButton* b : w->findChildren<QToolButton*>())
        if (b->menu() == menu && b->isVisible()) return b;
    return nullptr;
}

std::function<QPixmap(QWidget*)> DropDown(std::function<ui::RibbonGallery*(TfrmEditorMain*)> gallery) {
    return [gallery](QWidget* page) {
        auto* w = static_cast<TfrmEditorMain*>(page);
        QMenu* menu = gallery(w)->dropDown();
        QToolButton* b = ButtonWithMenu(w, menu);
        menu->popup(b ? b->mapToGlobal(QPoint(0, b->height())) : w->mapToGlobal(QPoint(200, 100)));
        return WithPopup(w, menu);
    };
}

// A top-level dialog drawn over the window's centre.
QPixmap WithDialog(QWidget* page, QWidget* dialog) {
    QApplication::processEvents();
    QPixmap shot = page->grab();
    QPainter p(&shot);
    const QPixmap d = dialog->grab();
    p.drawPixmap((shot.width() - d.width()) / 2, (shot.height() - d.height()) / 2, d);
    p.end();
    dialog->close();
    return shot;
}

// The window after the keys typed: Alt, then the letters of keys.
std::function<QPixmap(QWidget*)> KeyTips(const QString& keys) {
    return [keys](QWidget* page) {
        auto* w = static_cast<TfrmEditorMain*>(page);
        const auto press = [&](int key, const QString& text) {
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
            QApplication::sendEvent(w->Editor, &down);
            QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
            QApplication::sendEvent(w->Editor, &up);
        };
        press(Qt::Key_Alt, {});
        for (const QChar ch : keys) press(Qt::Key_A + (ch.toUpper().unicode() - 'A'), QString(ch));
        QApplication::processEvents();
        return w->grab();
    };
}

const bool registered = [] {
    using ui::demo::Page;
    const QSize size(880, 640);
    ui::demo::registerPage(Page{"editor-rich", [] { return RichSample(); }, {}, size});
    ui::demo::registerPage(Page{"editor-plain", [] { return PlainSample(); }, {}, size});
    ui::demo::registerPage(Page{"editor-plain-fields", [] { return PlainSample(); },
                                [](QWidget* page) {
                                    auto* w = static_cast<TfrmEditorMain*>(page);
                                    auto* menu = qobject_cast<QMenu*>(w->MergeFieldActions.first()->parent());
                                    QToolButton* b = menu ? ButtonWithMenu(w, menu) : nullptr;
                                    if (!b) return w->grab();
                                    menu->popup(b->mapToGlobal(QPoint(0, b->height())));
                                    return WithPopup(w, menu);
                                },
                                size});
    ui::demo::registerPage(Page{"editor-fontcolor", [] { return RichSample(); },
                                DropDown([](TfrmEditorMain* w) { return w->rgiFontColor; }), size});
    ui::demo::registerPage(Page{"editor-colortheme", [] { return RichSample(); },
                                DropDown([](TfrmEditorMain* w) { return w->rgiColorTheme; }), size});
    ui::demo::registerPage(Page{"editor-undo", [] { return RichSample(); },
                                DropDown([](TfrmEditorMain* w) { return w->rgiUndo; }), size});
    ui::demo::registerPage(Page{"editor-symbols", [] { return RichSample(); },
                                DropDown([](TfrmEditorMain* w) { return w->rgiItemSymbol; }), size});
    ui::demo::registerPage(Page{"editor-appmenu", [] { return RichSample(); },
                                [](QWidget* page) {
                                    auto* w = static_cast<TfrmEditorMain*>(page);
                                    QToolButton* button = w->Ribbon->applicationButton();
                                    w->Ribbon->applicationMenu()->popup(button->mapToGlobal(QPoint(0, button->height())));
                                    return WithPopup(w, w->Ribbon->applicationMenu());
                                },
                                size});
    ui::demo::registerPage(Page{"editor-find", [] { return RichSample(); },
                                [](QWidget* page) {
                                    auto* w = static_cast<TfrmEditorMain*>(page);
                                    w->actReplace->trigger();
                                    w->ReplaceDlg->adjustSize();
                                    return WithDialog(w, w->ReplaceDlg);
                                },
                                size});
    ui::demo::registerPage(Page{"editor-keytips-tabs", [] { return RichSample(); }, KeyTips({}), size});
    ui::demo::registerPage(Page{"editor-keytips", [] { return RichSample(); }, KeyTips("h"), size});
    ui::demo::registerPage(Page{"editor-plain-keytips", [] { return PlainSample(); }, KeyTips("h"), size});
    ui::demo::registerPage(Page{"editor-plain-long", [] { return LongPlainSample(); }, {}, size});
    ui::demo::registerPage(Page{"editor-opening", [] { return PlainSample(); },
                                [](QWidget* page) {
                                    auto* box = new OpeningDialog("Server log of the spring meeting.txt", page);
                                    box->setAttribute(Qt::WA_DeleteOnClose);
                                    box->SetProgress(420);
                                    box->show();
                                    box->adjustSize();
                                    return WithDialog(page, box);
                                },
                                size});
    ui::demo::registerPage(Page{"editor-colorsetup", [] { return new TColorDialogSetupForm; }, {}, {209, 105}});
    return true;
}();

}  // namespace
}  // namespace telvo::notepad
