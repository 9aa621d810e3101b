// Line layout shared by every backend's text measure: line breaks, accelerator marks, and
// word wrapping (at spaces, and between CJK characters) by a given width function.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tindle::toolkit {

// The text split into display lines (CR LF, CR and LF end lines), accelerator marks
// removed, wrapped to `wrapWidth` with `width` as the measure of a piece of text.
std::vector<std::string> layoutLines(std::string_view text, std::optional<int> wrapWidth,
                                     const std::function<int(std::string_view)>& width);
// Decodes UTF-8 (invalid bytes count as U+FFFD).
std::u32string decodeUtf8(std::string_view text);
bool isEastAsianWide(char32_t c);

}  // namespace tindle::toolkit
