// Panels and group boxes: captioned controls that hold controls.
#include "ui/toolkit/panel.h"

#include <utility>

namespace tindle::toolkit {

// Panel and GroupBox both build on this constructor, each passing its own kind.
ContainerControl::ContainerControl(Container& parent, std::string name, ControlKind kind)
    : Control(parent, std::move(name), kind) {}

// Compares before moving, so an unchanged caption reports no change.
void ContainerControl::setCaption(std::string caption) {
    if (caption_ != caption) {
        caption_ = std::move(caption);
        changed();
    }
}

Panel::Panel(Container& parent, std::string name) : ContainerControl(parent, std::move(name), ControlKind::Panel) {}

// Each Panel setter reports a change only when the value really differs.
void Panel::setBevelOuter(BevelCut cut) {
    if (bevelOuter_ != cut) {
        bevelOuter_ = cut;
        changed();
    }
}

void Panel::setBevelInner(BevelCut cut) {
    if (bevelInner_ != cut) {
        bevelInner_ = cut;
        changed();
    }
}

void Panel::setBorderStyle(PanelBorder border) {
    if (borderStyle_ != border) {
        borderStyle_ = border;
        changed();
    }
}

// A group box adds nothing to the base but its kind.
GroupBox::GroupBox(Container& parent, std::string name)
    : ContainerControl(parent, std::move(name), ControlKind::GroupBox) {}

}  // namespace tindle::toolkit
