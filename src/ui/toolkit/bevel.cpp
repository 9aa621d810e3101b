// Bevels: shape and style.
#include "ui/toolkit/bevel.h"

#include <utility>

namespace tindle::toolkit {

Bevel::Bevel(Container& parent, std::string name) : Control(parent, std::move(name), ControlKind::Bevel) {}

// Both setters report a change only when the value differs, so setting the same shape or style
// again causes no redraw.
void Bevel::setShape(BevelShape shape) {
    if (shape_ != shape) {
        shape_ = shape;
        changed();
    }
}

void Bevel::setStyle(BevelStyle style) {
    if (style_ != style) {
        style_ = style;
        changed();
    }
}

}  // namespace tindle::toolkit
