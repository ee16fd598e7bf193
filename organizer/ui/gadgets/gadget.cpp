#include "gadget.h"

#include <QLabel>
#include <QVBoxLayout>

#include "organizer/ui/barstyle.h"
#include "platform/ui/bars.h"
#include "platform/ui/qtsetup.h"

namespace telvo::ui::gadgets {

Gadget::Gadget(GadgetBar& bar, QWidget* parent) : QFrame(parent), bar_(bar) {
    setFrameShape(QFrame::NoFrame);
    tools_ = new ToolBar;
    tools_->setIconSize(QSize(16, 16));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(tools_);
}

void Gadget::SetBody(QWidget* body) { static_cast<QVBoxLayout*>(layout())->addWidget(body, 1); }

void Gadget::ApplyColors() {
    const BarStyle& style = bar_.Style();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, style.background);
    pal.setColor(QPalette::WindowText, style.font);
    pal.setColor(QPalette::Base, style.background);
    pal.setColor(QPalette::Text, style.font);
    pal.setColor(QPalette::Button, style.background);
    pal.setColor(QPalette::ButtonText, style.font);
    setPalette(pal);
    setAutoFillBackground(true);
    // The header looks as the Home panels' do.
    tools_->setStyleSheet(QString("QToolBar { background: %1; border: none; }"
                                  " QToolBar > QLabel { background: transparent; color: %2; }"
                                  " QToolBar > QToolButton { color: %2; }")
                              .arg(HeaderBackground(style), HeaderTextColor(style).name(QColor::HexRgb)));
    if (!style.fontName.isEmpty()) {
        QFont f = font();
        f.setFamily(style.fontName);
        setFont(f);
    }
}

QAction* Gadget::AddTool(const QString& text, QStyle::StandardPixmap icon, std::function<void()> run,
                         bool showCaption) {
    const int bar = text.indexOf('|');
    const QString caption = bar >= 0 ? text.left(bar) : text;
    auto* a = new QAction(standardIcon(icon), plainActionText(caption), this);
    a->setToolTip(HintText(text));
    a->setObjectName(caption);
    connect(a, &QAction::triggered, this, [this, run = std::move(run)] {
        bar_.ActivateGadget(this);
        run();
    });
    tools_->addButton(a, ButtonSize::Small, showCaption);
    return a;
}

void Gadget::AddDockAndClose(const QString& closeHint) {
    AddTool("Dock/Undock Folder", QStyle::SP_TitleBarNormalButton, [this] { bar_.ToggleFloat(this); });
    AddTool(closeHint, QStyle::SP_TitleBarCloseButton, [this] { bar_.CloseGadget(this); });
}

QAction* Gadget::ToolAction(const QString& text) const {
    for (QAction* a : findChildren<QAction*>(Qt::FindDirectChildrenOnly))
        if (a->objectName() == text || a->text() == plainActionText(text)) return a;
    return nullptr;
}

const GadgetKind* FindKind(const std::string& caption) {
    for (const GadgetKind* k : GadgetKinds())
        if (caption == k->caption) return k;
    return nullptr;
}

UnknownGadget::UnknownGadget(GadgetBar& bar, const QString& caption) : Gadget(bar), caption_(caption) {
    setObjectName("gadgetUnknown");
    Tools()->hide();
    auto* label = new QLabel(caption + " ---->");
    label->setTextFormat(Qt::PlainText);
    label->setMargin(6);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetBody(label);
}

}  // namespace telvo::ui::gadgets
