// Whether every text of a form fits where it is drawn, measured on the Qt backend's widgets:
// a label's ink as Qt paints it (drawn again on an enlarged widget, so that what its bounds
// cut off shows) against its bounds, its window or box, the other controls, the other labels'
// ink and the pictures' opaque pixels; a button's caption and glyph against the style's content
// area; a drop-down list's line against its edit field.
#pragma once

#include <string>
#include <vector>

#include "ui/toolkit/toolkit.h"

namespace tindle::testing {

struct TextFitReport {
    // One line per fault: the control's name and what is wrong ("Label1: cut off 2 px at the
    // bottom by its own bounds").
    std::vector<std::string> faults;
    // How many texts were measured (labels, buttons, list lines with text).
    int texts = 0;
};

// Builds the form's Qt window (without showing it) and measures each visible text.
TextFitReport measureTextFit(toolkit::Form& form);

}  // namespace tindle::testing
