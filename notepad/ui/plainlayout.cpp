/*
 * Lays out a plain document as lines of one height, so a block's top is the margin plus its first
 * line number times that height. Only the blocks that painting, hit tests or bounding rects ask
 * for get a QTextLayout. LayOut wraps a block at the page width less both margins and stores its
 * line count in the block, so the tops below it follow. It also clears the oldest layouts once
 * more than kKeptLayouts are held. A count that changed while painting or measuring is reported
 * through one queued TellSize, while documentChanged reports at once.
 */
#include "notepad/ui/plainlayout.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QThread>
#include <cmath>
#include <vector>

namespace telvo::notepad {

namespace {

// Blocks laid out at once: about a hundred screens.
constexpr size_t kKeptLayouts = 8192;
// A change of up to this many blocks is laid out at once, so the cursor's
// place is right before the editor scrolls to it.
constexpr int kLaidOutAtOnce = 64;
// Laid out again at once when the width or font changes.
constexpr ptrdiff_t kRelaidAtOnce = 256;
// The line width when the document has no page width, so lines never wrap, and the far edge of
// update and clip rectangles that reach the document's end.
constexpr qreal kUnbounded = 1e9;

}  // namespace

PlainLayout::PlainLayout(QTextDocument* doc) : QAbstractTextDocumentLayout(doc) {}

// Cached until the document's default font differs from the one measured. The height plus any
// positive leading is rounded up and kept at one or more, so every top is an exact multiple: a
// height of 14.2 with a leading of 1 gives 16.
qreal PlainLayout::LineHeight() const {
    const QFont font = document()->defaultFont();
    if (lineHeight_ <= 0 || font != font_) {
        font_ = font;
        const QFontMetricsF metrics = paintDevice() ? QFontMetricsF(font, paintDevice()) : QFontMetricsF(font);
        lineHeight_ = std::max<qreal>(1, std::ceil(metrics.height() + std::max<qreal>(0, metrics.leading())));
    }
    return lineHeight_;
}

// A page of 600 with margin 4 gives 592; with no page width set, lines are not wrapped.
qreal PlainLayout::TextWidth() const {
    const qreal page = document()->pageSize().width();
    return page > 0 ? std::max<qreal>(1, page - 2 * document()->documentMargin()) : kUnbounded;
}

qreal PlainLayout::Top(const QTextBlock& block) const {
    return document()->documentMargin() + block.firstLineNumber() * LineHeight();
}

bool PlainLayout::LayOut(const QTextBlock& block) const {
    QTextLayout* layout = block.layout();
    const qreal width = TextWidth();
    // A cleared layout has no lines, so it fails this test and is laid out again.
    if (layout->lineCount() > 0 && qFuzzyCompare(layout->lineAt(0).width(), width)) return false;
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(block.textDirection());
    layout->setTextOption(option);
    const qreal height = LineHeight(), margin = document()->documentMargin();
    layout->beginLayout();
    int lines = 0;
    // Lines sit at multiples of the line height whatever their own height, and the layout is moved
    // to the block's top when drawn or measured. widest_ is only ever raised, here.
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine(), ++lines) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(margin, lines * height));
        widest_ = std::max(widest_, line.naturalTextWidth() + 2 * margin);
    }
    layout->endLayout();
    laidOut_.push_back(block.blockNumber());
    // An empty begin/end leaves the old block with no lines, but its stored line count, and so
    // every top below it, stays.
    while (laidOut_.size() > kKeptLayouts) {
        // A number that moved with an edit only frees some other block's
        // lines, which come back when it shows.
        const QTextBlock old = document()->findBlockByNumber(laidOut_.front());
        laidOut_.pop_front();
        if (old.isValid() && old != block) {
            old.layout()->beginLayout();
            old.layout()->endLayout();
        }
    }
    // An empty layout counts as one line. The result is true when the stored count, and with it
    // the document's height, changed.
    if (block.lineCount() == std::max(lines, 1)) return false;
    QTextBlock counted = block;
    // A handle to the same block, as setLineCount is not const.
    counted.setLineCount(std::max(lines, 1));
    return true;
}

// sizeQueued_ stays set until TellSize runs, so any number of calls before then give one TellSize.
void PlainLayout::SizeChangedLater() const {
    if (sizeQueued_) return;
    sizeQueued_ = true;
    QMetaObject::invokeMethod(const_cast<PlainLayout*>(this), [this] { const_cast<PlainLayout*>(this)->TellSize(); },
                              Qt::QueuedConnection);
}

// The flag is cleared first so a later change queues again. The size goes out when it differs from
// the last one told, and the whole view is repainted either way.
void PlainLayout::TellSize() {
    sizeQueued_ = false;
    const QSizeF size = documentSize();
    if (size != toldSize_) {
        toldSize_ = size;
        emit documentSizeChanged(size);
    }
    emit update(QRectF(0, 0, kUnbounded, kUnbounded));
}

// The width is the page width when lines wrap, else the widest line laid out so far. With 1000
// lines of 16 and margin 4, the height is 16008.
QSizeF PlainLayout::documentSize() const {
    const qreal page = document()->pageSize().width();
    return QSizeF(page > 0 ? page : widest_,
                  document()->lineCount() * LineHeight() + 2 * document()->documentMargin());
}

QRectF PlainLayout::frameBoundingRect(QTextFrame* frame) const {
    return frame == document()->rootFrame() ? QRectF(QPointF(0, 0), documentSize()) : QRectF();
}

// Moves the block's layout to its top, so draw and hitTest read it in document coordinates.
QRectF PlainLayout::blockBoundingRect(const QTextBlock& block) const {
    if (!block.isValid()) return {};
    if (LayOut(block)) SizeChangedLater();
    const qreal top = Top(block);
    block.layout()->setPosition(QPointF(0, top));
    return QRectF(0, top, documentSize().width(), block.lineCount() * LineHeight());
}

// A block with no layout gives no valid line, and its first line stands for any position in it.
int PlainLayout::LineOf(int position) const {
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid()) return 0;
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    return block.firstLineNumber() + (line.isValid() ? line.lineNumber() : 0);
}

int PlainLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const {
    QTextDocument* doc = document();
    const bool exact = accuracy == Qt::ExactHit;
    const int lines = doc->lineCount();
    int line = int(std::floor((point.y() - doc->documentMargin()) / LineHeight()));
    if ((line < 0 || line >= lines) && exact) return -1;
    line = std::clamp(line, 0, std::max(0, lines - 1));
    const QTextBlock block = doc->findBlockByLineNumber(line);
    if (!block.isValid()) return -1;
    if (LayOut(block)) SizeChangedLater();
    const QTextLayout* layout = block.layout();
    if (layout->lineCount() == 0) return block.position();
    const QTextLine at = layout->lineAt(std::clamp(line - block.firstLineNumber(), 0, layout->lineCount() - 1));
    if (exact && (point.x() < at.x() || point.x() > at.x() + at.naturalTextWidth())) return -1;
    return block.position() + at.xToCursor(point.x());
}

void PlainLayout::draw(QPainter* painter, const PaintContext& context) {
    QTextDocument* doc = document();
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(0, 0, kUnbounded, kUnbounded);
    // Drawing starts at the block holding the first line the clip reaches.
    const int first = std::max(0, int(std::floor((clip.top() - doc->documentMargin()) / LineHeight())));
    QTextBlock block = doc->findBlockByLineNumber(std::min(first, std::max(0, doc->lineCount() - 1)));
    if (!block.isValid()) block = doc->lastBlock();
    const int cursorWidth = property("cursorWidth").isValid() ? property("cursorWidth").toInt() : 1;
    const QPen pen = painter->pen();
    painter->setPen(context.palette.color(QPalette::Text));
    bool grown = false;
    for (; block.isValid(); block = block.next()) {
        grown |= LayOut(block);
        const qreal top = Top(block);
        // The block that starts below the clip has already been laid out when the loop stops here.
        if (top > clip.bottom()) break;
        QTextLayout* layout = block.layout();
        layout->setPosition(QPointF(0, top));
        const int start = block.position(), length = block.length();
        QList<QTextLayout::FormatRange> selections;
        for (const Selection& range : context.selections) {
            // With the block at 100 and length 10, a selection from 105 to 130 gives start 5 and
            // length 25.
            const int from = range.cursor.selectionStart() - start, to = range.cursor.selectionEnd() - start;
            if (from < length && to > 0 && to > from) {
                selections.append({from, to - from, range.format});
            } else if (!range.cursor.hasSelection() && range.format.hasProperty(QTextFormat::FullWidthSelection) &&
                       block.contains(range.cursor.position())) {
                // The whole line, its end too.
                const QTextLine line = layout->lineForTextPosition(range.cursor.position() - start);
                // The block's text ends at length - 1, so on its last line the range takes its end
                // as well.
                const bool last = line.textStart() + line.textLength() == length - 1;
                selections.append({line.textStart(), line.textLength() + (last ? 1 : 0), range.format});
            }
        }
        layout->draw(painter, QPointF(0, 0), selections, clip);
        const int cursor = context.cursorPosition;
        // Below -1 the cursor stands in the text being composed.
        if ((cursor >= start && cursor < start + length) || (cursor < -1 && !layout->preeditAreaText().isEmpty())) {
            // A cursor of -2 stands at the start of the composed text, -3 one unit into it.
            const int at = cursor < -1 ? layout->preeditAreaPosition() - (cursor + 2) : cursor - start;
            layout->drawCursor(painter, QPointF(0, 0), at, cursorWidth);
        }
    }
    painter->setPen(pen);
    if (grown) SizeChangedLater();
}

void PlainLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    Q_UNUSED(charsRemoved);
    QTextDocument* doc = document();
    // Only the window's thread lays out: a document read on a worker keeps
    // its estimates until it shows.
    const bool windowThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    // A change from 0 that adds at least the document's character count is taken as the whole
    // document.
    if (from == 0 && charsAdded >= doc->characterCount()) {
        // The whole document: new text, or a new width, font or option. The
        // blocks laid out last, those on show among them, take it at once,
        // so that the height is right before the view scrolls; the others
        // as they show.
        const std::vector<int> recent(laidOut_.end() - std::min<ptrdiff_t>(ptrdiff_t(laidOut_.size()), kRelaidAtOnce),
                                      laidOut_.end());
        // recent holds the last kRelaidAtOnce numbers recorded, or fewer. The deque is emptied, so
        // LayOut records these blocks anew.
        for (const int number : laidOut_) doc->findBlockByNumber(number).clearLayout();
        laidOut_.clear();
        if (windowThread)
            for (const int number : recent)
                if (const QTextBlock b = doc->findBlockByNumber(number); b.isValid()) LayOut(b);
    } else {
        const QTextBlock first = doc->findBlock(from);
        // The block holding the last unit added; with nothing added, the block at from.
        const QTextBlock last = doc->findBlock(std::max(from, from + charsAdded - 1));
        const bool now = windowThread && last.isValid() && last.blockNumber() - first.blockNumber() < kLaidOutAtOnce;
        for (QTextBlock b = first; b.isValid(); b = b.next()) {
            b.clearLayout();
            if (now) LayOut(b);
            if (b == last) break;
        }
    }
    if (!windowThread) return;
    const QSizeF size = documentSize();
    if (size != toldSize_) {
        toldSize_ = size;
        emit documentSizeChanged(size);
    }
    const QTextBlock first = doc->findBlock(from);
    // Every block below the change may have moved, so the repaint runs from its top to the bottom.
    emit update(QRectF(0, first.isValid() ? Top(first) : 0, kUnbounded, kUnbounded));
}

}  // namespace telvo::notepad
