#pragma once
// A content fixture: numbered lines of a fixed height, as many pages as
// the body needs; it records the bodies it was laid out on and the pages
// it painted.

#include "platform/ui/print/printcontent.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <vector>

namespace telvo::ui::print::test {

class LinesContent : public PrintContent {
public:
    explicit LinesContent(int lines) : lines_(lines) {}
    static constexpr qreal kLine = 20;

    int pageCount(const QSizeF& body) override {
        bodies.push_back(body);
        perPage_ = std::max(1, static_cast<int>(body.height() / kLine));
        return (lines_ + perPage_ - 1) / perPage_;
    }
    void paintPage(QPainter& painter, int index, const QRectF& body) override {
        painted.push_back(index);
        painter.setFont(QFont(QGuiApplication::font().family(), 10));
        for (int i = 0; i < perPage_; ++i) {
            const int line = index * perPage_ + i;
            if (line >= lines_) break;
            painter.drawText(QRectF(body.left(), body.top() + i * kLine, body.width(), kLine),
                             Qt::AlignLeft | Qt::AlignVCenter, QString("Line %1").arg(line + 1));
        }
    }

    std::vector<QSizeF> bodies;
    std::vector<int> painted;

private:
    int lines_;
    int perPage_ = 1;
};

}  // namespace telvo::ui::print::test
