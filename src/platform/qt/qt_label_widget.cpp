// Painting a label's lines one by one at the block's baselines.
#include "platform/qt/qt_label_widget.h"

#include <QPainter>

#include <algorithm>

#include "platform/qt/qt_text_block.h"

namespace tindle::toolkit {

QtLabelWidget::QtLabelWidget(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

void QtLabelWidget::paintEvent(QPaintEvent*) {
    const QStringList lines = text().split(QChar('\n'));
    const TextBlock block = textBlock(font(), lines);
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    // Lines start after the block's left reach, so that no glyph pokes out on the left.
    const int room = width() - block.leftReach;
    int baseline = block.ascent;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineWidth = block.lineWidths[static_cast<std::size_t>(i)];
        int x = block.leftReach;
        if (horizontal & Qt::AlignRight) {
            x += std::max(0, room - lineWidth);
        } else if (horizontal & Qt::AlignHCenter) {
            x += std::max(0, (room - lineWidth) / 2);
        }
        painter.drawText(QPoint(x, baseline), lines[i]);
        baseline += block.pitch;
    }
}

}  // namespace tindle::toolkit
