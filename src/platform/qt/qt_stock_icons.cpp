// Stock icons drawn with QPainter: message icons, check and cross marks, button glyphs.
#include "platform/qt/qt_stock_icons.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace tindle::toolkit {
namespace {

// Draws a filled circle inset by one pixel on every side, so that its one-pixel darker outline
// stays inside the pixmap, then centres a bold white mark at 70% of the height; a 32-pixel icon,
// for example, gets a 22-pixel mark (32 × 0.7 = 22.4, truncated).
void drawDisc(QPainter& p, const QRectF& r, QColor fill, const QString& mark) {
    p.setPen(QPen(fill.darker(140), 1.0));
    p.setBrush(fill);
    p.drawEllipse(r.adjusted(1, 1, -1, -1));
    QFont font("Liberation Sans");
    font.setPixelSize(static_cast<int>(r.height() * 0.7));
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(r, Qt::AlignCenter, mark);
}

// Every point of the tick is a fraction of the rectangle, so the same shape scales to any icon
// size, with a stroke 14% of the width and rounded ends and corner.
void drawCheck(QPainter& p, const QRectF& r, QColor color) {
    QPainterPath path;
    path.moveTo(r.left() + r.width() * 0.15, r.top() + r.height() * 0.55);
    path.lineTo(r.left() + r.width() * 0.40, r.top() + r.height() * 0.80);
    path.lineTo(r.left() + r.width() * 0.85, r.top() + r.height() * 0.20);
    p.setPen(QPen(color, r.width() * 0.14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // With no brush the open two-segment path is only stroked; a fill would close it into a solid
    // triangle.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// Two diagonals, each inset 20% of the size from the corners, stroked at 14% of the width;
// drawLine uses only the pen, so no brush is set.
void drawCross(QPainter& p, const QRectF& r, QColor color) {
    p.setPen(QPen(color, r.width() * 0.14, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(r.left() + r.width() * 0.2, r.top() + r.height() * 0.2),
               QPointF(r.right() - r.width() * 0.2, r.bottom() - r.height() * 0.2));
    p.drawLine(QPointF(r.right() - r.width() * 0.2, r.top() + r.height() * 0.2),
               QPointF(r.left() + r.width() * 0.2, r.bottom() - r.height() * 0.2));
}

// The triangle's apex sits at the top centre and its base one pixel inside the bottom corners; the
// "!" is centred in a rectangle moved down by 20% of the height, so it sits in the wider lower
// part of the triangle.
void drawWarning(QPainter& p, const QRectF& r) {
    QPolygonF triangle;
    triangle << QPointF(r.center().x(), r.top() + 1) << QPointF(r.right() - 1, r.bottom() - 1)
             << QPointF(r.left() + 1, r.bottom() - 1);
    p.setPen(QPen(QColor(0x80, 0x60, 0x00), 1.0));
    p.setBrush(QColor(0xFF, 0xD7, 0x00));
    p.drawPolygon(triangle);
    QFont font("Liberation Sans");
    font.setPixelSize(static_cast<int>(r.height() * 0.6));
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(r.adjusted(0, r.height() * 0.2, 0, 0), Qt::AlignCenter, "!");
}

}  // namespace

// A zero width or height returns a null pixmap before any painter is opened on it.
QPixmap stockPixmap(StockIcon icon) {
    const Size size = stockIconSize(icon);
    if (size.width == 0 || size.height == 0) {
        return {};
    }
    QPixmap pixmap(size.width, size.height);
    // A new QPixmap's contents are undefined, so it is cleared to transparent; areas the drawing
    // does not cover, such as a disc's corners, stay see-through.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, size.width, size.height);
    switch (icon) {
        case StockIcon::None: break;
        case StockIcon::Application: drawDisc(p, r, QColor(0x30, 0x70, 0xC0), "T"); break;
        case StockIcon::Warning: drawWarning(p, r); break;
        case StockIcon::Error: drawDisc(p, r, QColor(0xD0, 0x20, 0x20), "X"); break;
        case StockIcon::Information: drawDisc(p, r, QColor(0x20, 0x60, 0xD0), "i"); break;
        case StockIcon::Question: drawDisc(p, r, QColor(0x20, 0x60, 0xD0), "?"); break;
        // Check, GlyphOk and GlyphYes share one green tick, and the three cases below share one
        // red cross.
        case StockIcon::Check:
        case StockIcon::GlyphOk:
        case StockIcon::GlyphYes: drawCheck(p, r, QColor(0x10, 0x90, 0x20)); break;
        case StockIcon::RedCross:
        case StockIcon::GlyphCancel:
        case StockIcon::GlyphNo: drawCross(p, r, QColor(0xD0, 0x20, 0x20)); break;
        case StockIcon::GlyphClose: drawCross(p, r, QColor(0x40, 0x40, 0x40)); break;
        case StockIcon::GlyphUpdate: {
            p.setPen(QPen(QColor(0x20, 0x60, 0xD0), 2.0));
            // Qt arc angles are in sixteenths of a degree: the arc starts at 30° and runs 300°,
            // leaving a 60° gap.
            p.drawArc(r.adjusted(2, 2, -2, -2), 30 * 16, 300 * 16);
            break;
        }
        case StockIcon::Logo: {
            QLinearGradient gradient(r.topLeft(), r.bottomRight());
            gradient.setColorAt(0, QColor(0x20, 0x40, 0x90));
            gradient.setColorAt(1, QColor(0x60, 0xA0, 0xE0));
            p.fillRect(r, gradient);
            QFont font("Liberation Sans");
            // The logo's text is a fixed 20 pixels high, whatever the logo's size.
            font.setPixelSize(20);
            font.setBold(true);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(r, Qt::AlignCenter, "Tindle");
            break;
        }
    }
    return pixmap;
}

}  // namespace tindle::toolkit
