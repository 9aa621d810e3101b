// The widget of a toolkit label: a QLabel that paints its lines by the backend's line rule
// (qt_text_block.h), so that a label shows its text in exactly the room it was measured for.
#pragma once

#include <QLabel>

namespace tindle::toolkit {

class QtLabelWidget final : public QLabel {
public:
    explicit QtLabelWidget(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tindle::toolkit
