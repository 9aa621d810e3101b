// The control base: placement, visibility, inherited font and colour, change reporting.
#include "ui/toolkit/control.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "ui/toolkit/form.h"

namespace tindle::toolkit {

const char* controlKindName(ControlKind kind) {
    switch (kind) {
        case ControlKind::Label: return "Label";
        case ControlKind::Button: return "Button";
        case ControlKind::BitButton: return "BitButton";
        case ControlKind::ComboBox: return "ComboBox";
        case ControlKind::ProgressBar: return "ProgressBar";
        case ControlKind::Memo: return "Memo";
        case ControlKind::Panel: return "Panel";
        case ControlKind::GroupBox: return "GroupBox";
        case ControlKind::Bevel: return "Bevel";
        case ControlKind::Image: return "Image";
    }
    return "?";
}

// Only direct children without their own font are told. Each re-measures through fontChanged
// before changed() redraws it.
void Container::parentFontChanged() {
    for (Control* child : children_) {
        if (child->parentFont()) {
            child->fontChanged();
            child->changed();
        }
    }
}

Control::Control(Container& parent, std::string name, ControlKind kind)
    : parent_(parent), name_(std::move(name)), kind_(kind) {
    // The container keeps a plain pointer and does not own the control.
    parent_.children_.push_back(this);
}

Control::~Control() {
    // The parent must still be alive here, since both steps go through it. The control first
    // leaves the parent's list, then reports its removal to the form.
    std::erase(parent_.children_, this);
    parent_.form().controlRemoved(*this);
}

// Each single-field setter funnels through setBounds, so clamping and change reporting happen in
// one place.
void Control::setLeft(int left) {
    setBounds(left, bounds_.top, bounds_.width, bounds_.height);
}

void Control::setTop(int top) {
    setBounds(bounds_.left, top, bounds_.width, bounds_.height);
}

void Control::setWidth(int width) {
    setBounds(bounds_.left, bounds_.top, width, bounds_.height);
}

void Control::setHeight(int height) {
    setBounds(bounds_.left, bounds_.top, bounds_.width, height);
}

void Control::setBounds(int left, int top, int width, int height) {
    // Negative sizes are clamped to 0, so setWidth(-5) stores width 0. The position is never
    // clamped.
    const Bounds next{left, top, std::max(0, width), std::max(0, height)};
    if (next == bounds_) {
        return;
    }
    // sizeSet runs only when the size changed, and before changed(), so a subclass can adjust
    // itself before the redraw. A pure move skips it.
    const bool resized = next.width != bounds_.width || next.height != bounds_.height;
    bounds_ = next;
    if (resized) {
        sizeSet();
    }
    changed();
}

void Control::setPosition(int left, int top) {
    setBounds(left, top, bounds_.width, bounds_.height);
}

// Skips the clamp and sizeSet, so calling this from inside sizeSet does not recurse.
void Control::assignBounds(const Bounds& bounds) {
    if (bounds == bounds_) {
        return;
    }
    bounds_ = bounds;
    changed();
}

void Control::setVisible(bool visible) {
    if (visible_ != visible) {
        visible_ = visible;
        changed();
    }
}

// Walks up the parent chain through each container's showing().
bool Control::showing() const {
    return visible_ && parent_.showing();
}

void Control::setEnabled(bool enabled) {
    if (enabled_ != enabled) {
        enabled_ = enabled;
        changed();
    }
}

const Font& Control::font() const {
    // The inherited font is looked up on every call and never copied. A parent font change
    // therefore only has to notify, which parentFontChanged does.
    return font_ ? *font_ : parent_.font();
}

void Control::setFont(const Font& font) {
    // The first setFont always reports a change, even when it equals the inherited font, because
    // it ends the inheritance from the parent.
    if (font_ && *font_ == font) {
        return;
    }
    font_ = font;
    fontChanged();
    changed();
}

Color Control::color() const {
    return color_ ? *color_ : parent_.color();
}

void Control::setColor(Color color) {
    // The optionals are compared, so setting a colour equal to the inherited one still stores it
    // and redraws the first time.
    if (color_ != color) {
        color_ = color;
        changed();
    }
}

void Control::setHint(std::string hint) {
    if (hint_ != hint) {
        hint_ = std::move(hint);
        changed();
    }
}

void Control::setShowHint(bool show) {
    if (showHint_ != show) {
        showHint_ = show;
        changed();
    }
}

void Control::setCursor(Cursor cursor) {
    if (cursor_ != cursor) {
        cursor_ = cursor;
        changed();
    }
}

void Control::changed() {
    // Each change goes to the form at the top of the parent chain.
    parent_.form().controlChanged(*this);
}

std::string stripAccelerator(std::string_view caption) {
    std::string out;
    out.reserve(caption.size());
    for (std::size_t i = 0; i < caption.size(); ++i) {
        // A lone '&' is dropped, including a trailing one, and "&&" becomes a single '&'.
        if (caption[i] == '&') {
            if (i + 1 < caption.size() && caption[i + 1] == '&') {
                out.push_back('&');
                ++i;
            }
            continue;
        }
        out.push_back(caption[i]);
    }
    return out;
}

char acceleratorOf(std::string_view caption) {
    // The loop stops one short of the end, so a trailing '&' has no letter after it and yields 0.
    for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&') {
            continue;
        }
        if (caption[i + 1] == '&') {
            // Skips the escaped pair, so "A&&B" has no accelerator.
            ++i;
            continue;
        }
        const auto c = static_cast<unsigned char>(caption[i + 1]);
        // Only the first single '&' counts. A byte of 0x80 or above after it yields 0.
        return c < 0x80 ? static_cast<char>(std::tolower(c)) : '\0';
    }
    return '\0';
}

}  // namespace tindle::toolkit
