// A bevel: a drawn frame or line that groups controls visually.
#pragma once

#include <string>

#include "ui/toolkit/control.h"

namespace tindle::toolkit {

enum class BevelShape { Box, Frame, TopLine, BottomLine, LeftLine, RightLine, Spacer };
enum class BevelStyle { Lowered, Raised };

class Bevel : public Control {
public:
    Bevel(Container& parent, std::string name);

    BevelShape shape() const { return shape_; }
    void setShape(BevelShape shape);
    BevelStyle style() const { return style_; }
    void setStyle(BevelStyle style);

private:
    BevelShape shape_ = BevelShape::Box;
    BevelStyle style_ = BevelStyle::Lowered;
};

}  // namespace tindle::toolkit
