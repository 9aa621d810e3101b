// A label: text that can size itself to its contents and wrap at word boundaries.
#pragma once

#include <string>

#include "ui/toolkit/control.h"

namespace tindle::toolkit {

enum class Alignment { Left, Right, Center };

class Label : public Control {
public:
    Label(Container& parent, std::string name);

    const std::string& caption() const { return caption_; }
    // With auto-size on, the label measures its text and takes that size; a right-aligned
    // label keeps its right edge, others keep their left edge. With word wrap on as well,
    // the width bounds the lines and the height follows them.
    void setCaption(std::string caption);
    bool autoSize() const { return autoSize_; }
    void setAutoSize(bool autoSize);
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool wordWrap);
    Alignment alignment() const { return alignment_; }
    void setAlignment(Alignment alignment);
    bool transparent() const { return transparent_; }
    void setTransparent(bool transparent);

    std::string displayText() const override { return stripAccelerator(caption_); }

    // Measures the text again (after a backend change of measure); normally automatic.
    void adjustSize();

protected:
    void fontChanged() override { adjustSize(); }

private:
    std::string caption_;
    bool autoSize_ = true;
    bool wordWrap_ = false;
    Alignment alignment_ = Alignment::Left;
    bool transparent_ = false;
};

}  // namespace tindle::toolkit
