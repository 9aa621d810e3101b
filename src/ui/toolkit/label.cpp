// Labels: auto-size by the backend's text measure.
#include "ui/toolkit/label.h"

#include <algorithm>
#include <utility>

#include "ui/toolkit/application.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/toolkit.h"

namespace tindle::toolkit {

Label::Label(Container& parent, std::string name) : Control(parent, std::move(name), ControlKind::Label) {}

void Label::setCaption(std::string caption) {
    if (caption_ == caption) {
        return;
    }
    caption_ = std::move(caption);
    adjustSize();
    changed();
}

void Label::setAutoSize(bool autoSize) {
    if (autoSize_ != autoSize) {
        autoSize_ = autoSize;
        adjustSize();
        changed();
    }
}

void Label::setWordWrap(bool wordWrap) {
    if (wordWrap_ != wordWrap) {
        wordWrap_ = wordWrap;
        adjustSize();
        changed();
    }
}

void Label::setAlignment(Alignment alignment) {
    if (alignment_ != alignment) {
        alignment_ = alignment;
        changed();
    }
}

void Label::setTransparent(bool transparent) {
    if (transparent_ != transparent) {
        transparent_ = transparent;
        changed();
    }
}

void Label::sizeSet() {
    wrapWidth_ = width();
    adjustSize();
}

void Label::adjustSize() {
    if (!autoSize_) {
        return;
    }
    // An empty caption still takes the height of one line, measured as a space.
    const std::string text = caption_.empty() ? std::string(" ") : caption_;
    const std::optional<int> wrap = wordWrap_ ? std::optional<int>(wrapWidth_) : std::nullopt;
    const Size size = form().application().toolkit().measureText(text, font(), wrap);
    Bounds next = bounds();
    if (wordWrap_) {
        // A wrapped label keeps the width its lines wrap at (wider only for a word that does
        // not fit); its height follows the lines.
        next.width = std::max(wrapWidth_, size.width);
        next.height = size.height;
        assignBounds(next);
        return;
    }
    if (alignment_ == Alignment::Right) {
        next.left += next.width - size.width;  // keeps the right edge
    }
    next.width = size.width;
    next.height = size.height;
    assignBounds(next);
}

}  // namespace tindle::toolkit
