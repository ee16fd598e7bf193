#pragma once
// The layout of a plain document in the editor: lines of one height, so
// that a block's place follows from the lines before it (the document keeps
// their sum) and only the blocks on show are laid out. A file of millions
// of lines opens, scrolls and takes keys without a pass over all of it.
//
//   doc->setDocumentLayout(new PlainLayout(doc));   // before the editor shows doc
//
// A block not laid out yet counts the lines it had when it last was (one
// at first); the document's height grows as wrapped blocks come into view.

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <deque>

namespace telvo::notepad {

class PlainLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    explicit PlainLayout(QTextDocument* doc);

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

    // The line of the document (as shown, wrapped lines counted) that holds
    // position.
    int LineOf(int position) const;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    qreal LineHeight() const;
    qreal Top(const QTextBlock& block) const;
    qreal TextWidth() const;
    // Lays block out at the width of the moment unless it is; true when its
    // line count changed.
    bool LayOut(const QTextBlock& block) const;
    // The size and the view are told once control is back in the loop, as
    // a block laid out while painting may have grown.
    void SizeChangedLater() const;
    void TellSize();

    mutable QFont font_;
    mutable qreal lineHeight_ = 0;
    mutable qreal widest_ = 0;
    mutable bool sizeQueued_ = false;
    QSizeF toldSize_;
    // The numbers of the blocks laid out, oldest first: the oldest give
    // their lines back, so that memory stays bounded however far one
    // scrolls.
    mutable std::deque<int> laidOut_;
};

}  // namespace telvo::notepad
