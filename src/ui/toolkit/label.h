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
    // the lines wrap at the width last given through setBounds/setWidth (the design width),
    // which the label keeps (wider only for a single word that does not fit), and its height
    // follows the lines. Sizes are measured again whenever text, font, wrapping or the given
    // size change, so the order in which a form sets them does not matter.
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

    // The width lines wrap at (unit: pixels).
    int wrapWidth() const { return wrapWidth_; }

protected:
    void fontChanged() override { adjustSize(); }
    void sizeSet() override;

private:
    int wrapWidth_ = 0;
    std::string caption_;
    bool autoSize_ = true;
    bool wordWrap_ = false;
    Alignment alignment_ = Alignment::Left;
    bool transparent_ = false;
};

}  // namespace tindle::toolkit
