// The headless backend's text measure: fixed, documented character widths per font height,
// so that auto-sized layouts come out the same on every machine.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/control.h"
#include "ui/toolkit/font.h"
#include "ui/toolkit/text_layout.h"

namespace tindle::toolkit {

// Width of one character (a Unicode code point) in a font (unit: pixels). With h the
// font's pixel height:
//   - East Asian wide characters (CJK ideographs, kana, Hangul, full-width forms, the
//     ideographic space): h;
//   - fixed-pitch fonts ("Courier New", "MS Gothic", names containing "Mono"): the other
//     characters (h * 3 + 2) / 5;
//   - proportional fonts: narrow characters (i j l I . , : ; ' ! | ` and the brackets)
//     max(2, h / 4); wide ones (m w M W @ %) h * 9 / 11; everything else h / 2 + 1;
//   - bold adds 1 to every character that is not East Asian wide.
int headlessCharWidth(char32_t c, const Font& font);
// Height of one line (unit: pixels): h + h / 5.
int headlessLineHeight(const Font& font);
// Measures with the widths above and the line rules of Toolkit::measureText.
Size headlessMeasure(std::string_view text, const Font& font, std::optional<int> wrapWidth);

}  // namespace tindle::toolkit
