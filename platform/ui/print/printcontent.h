#pragma once

#include <QRectF>
#include <QSizeF>

class QPainter;

namespace telvo::ui::print {

// What a report link prints: it lays itself out on pages whose printable body
// (inside margins, header and footer) has the given size, and paints one page
// at a time. Sizes are in points (1/72 inch) so preview and printer agree.
class PrintContent {
public:
    virtual ~PrintContent();

    // Lays the content out for bodies of this size; at least one page.
    virtual int pageCount(const QSizeF& body) = 0;

    // Paints page `index` (0-based) into `body`; the painter's units are points.
    virtual void paintPage(QPainter& painter, int index, const QRectF& body) = 0;
};

}  // namespace telvo::ui::print
