// Drop-down lists: lines, selection and the user's choice.
#include "ui/toolkit/combo_box.h"

#include <utility>

namespace tindle::toolkit {

ComboBox::ComboBox(Container& parent, std::string name) : Control(parent, std::move(name), ControlKind::ComboBox) {}

// Replacing the items always drops the selection, since the old index could point at a different
// line or at none.
void ComboBox::setItems(std::vector<std::string> items) {
    items_ = std::move(items);
    itemIndex_ = -1;
    changed();
}

// Appending leaves every existing index valid, so the selection stays.
void ComboBox::addItem(std::string item) {
    items_.push_back(std::move(item));
    changed();
}

void ComboBox::clear() {
    items_.clear();
    itemIndex_ = -1;
    changed();
}

void ComboBox::setItemIndex(int index) {
    // Any index out of range becomes -1, meaning no selection. For example, 5 with three items
    // gives -1, and so does -2.
    const int next = index >= 0 && index < count() ? index : -1;
    if (next != itemIndex_) {
        itemIndex_ = next;
        changed();
    }
}

std::string ComboBox::text() const {
    return itemIndex_ >= 0 ? items_[static_cast<std::size_t>(itemIndex_)] : std::string();
}

void ComboBox::setStyle(ComboStyle style) {
    if (style_ != style) {
        style_ = style;
        changed();
    }
}

void ComboBox::setItemHeight(int height) {
    if (itemHeight_ != height) {
        itemHeight_ = height;
        changed();
    }
}

// Unlike setItemIndex, this runs onChange, even when the chosen line was already selected.
void ComboBox::choose(int index) {
    if (!showing() || !enabled() || index < 0 || index >= count()) {
        return;
    }
    setItemIndex(index);
    if (onChange) {
        onChange();
    }
}

}  // namespace tindle::toolkit
