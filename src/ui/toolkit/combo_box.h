// A drop-down list of text lines with one selected line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/toolkit/control.h"

namespace tindle::toolkit {

enum class ComboStyle { DropDown, DropDownList };

class ComboBox : public Control {
public:
    ComboBox(Container& parent, std::string name);

    const std::vector<std::string>& items() const { return items_; }
    void setItems(std::vector<std::string> items);
    void addItem(std::string item);
    void clear();
    int count() const { return static_cast<int>(items_.size()); }
    // -1 when nothing is selected.
    int itemIndex() const { return itemIndex_; }
    // Selects from the program: no change event, as with the design tool. Out-of-range
    // values select nothing.
    void setItemIndex(int index);
    // The selected line, or empty.
    std::string text() const;
    ComboStyle style() const { return style_; }
    void setStyle(ComboStyle style);
    int itemHeight() const { return itemHeight_; }
    void setItemHeight(int height);

    // Runs after the user chose a line.
    std::function<void()> onChange;
    // What the user's choice does: selects the line and runs onChange. Ignored while the
    // control is hidden or disabled, or for an index out of range.
    void choose(int index);

    std::string displayText() const override { return text(); }

private:
    std::vector<std::string> items_;
    int itemIndex_ = -1;
    ComboStyle style_ = ComboStyle::DropDown;
    int itemHeight_ = 13;
};

}  // namespace tindle::toolkit
