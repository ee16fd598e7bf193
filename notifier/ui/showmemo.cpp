/*
 * Builds a resizable read-only text window. MakeMemo places the memo and the OK button with a
 * layout function that runs once at creation and again on every resize through an event filter the
 * dialog owns. It then centres the window on the primary screen. ShowMemo runs it modally and
 * deletes it afterwards.
 */
#include "notifier/ui/showmemo.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace telvo::notifier::ui {

QDialog* MakeMemo(const QString& caption, const QString& text, int width, int height,
                  QWidget* parent) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName("frmMemo");
    dialog->setWindowTitle(caption);
    dialog->resize(width, height);
    auto* memo = new QPlainTextEdit(dialog);
    memo->setObjectName("memText");
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A copy, because replace changes the string in place and text is const.
    QString plain = text;
    memo->setPlainText(plain.replace("\r\n", "\n"));
    auto* ok = new QPushButton("OK", dialog);
    ok->setObjectName("btnOK");
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    // The memo 10 pixels from the edges with 50 free below; OK centred 5 above the bottom.
    auto place = [dialog, memo, ok] {
        const QSize s = dialog->size();
        // Keeps the height from going negative when the window is under 60 pixels tall: a height
        // of 40 gives 0.
        memo->setGeometry(10, 10, s.width() - 20, std::max(0, s.height() - 60));
        ok->adjustSize();
        // A 400-pixel window with an 80-pixel button places it at x 160.
        ok->move((s.width() - ok->width()) / 2, s.height() - ok->height() - 5);
    };
    place();
    struct Resizer : QObject {
        std::function<void()> f;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Resize)
                f();
            // Returns false so the dialog still handles its own resize.
            return false;
        }
    };
    auto* resizer = new Resizer;
    // Owned by the dialog, so it is deleted with it.
    resizer->setParent(dialog);
    resizer->f = place;
    dialog->installEventFilter(resizer);
    // There may be no primary screen; the window then keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r(QPoint(0, 0), dialog->size());
        r.moveCenter(screen->availableGeometry().center());
        dialog->move(r.topLeft());
    }
    return dialog;
}

void ShowMemo(const QString& caption, const QString& text, int width, int height, QWidget* parent) {
    // The dialog is deleted after exec even when it has a parent.
    std::unique_ptr<QDialog> dialog(MakeMemo(caption, text, width, height, parent));
    dialog->exec();
}

} // namespace telvo::notifier::ui
