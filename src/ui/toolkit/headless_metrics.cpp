// Fixed text metrics of the headless backend.
#include "ui/toolkit/headless_metrics.h"

#include <algorithm>
#include <string>

#include "ui/toolkit/control.h"

namespace tindle::toolkit {
namespace {

// Matches the font name case-sensitively: the two exact names, or any name containing "Courier" or
// "Mono"; every other name counts as proportional.
bool fixedPitch(const Font& font) {
    const std::string& name = font.name;
    return name == "Courier New" || name == "MS Gothic" || name.find("Courier") != std::string::npos ||
           name.find("Mono") != std::string::npos;
}

}  // namespace

int headlessCharWidth(char32_t c, const Font& font) {
    const int h = font.pixelHeight();
    // Wide characters take the full pixel height and return before the bold adjustment, so bold
    // never widens them.
    if (isEastAsianWide(c)) {
        return h;
    }
    int width = 0;
    if (fixedPitch(font)) {
        // Every non-wide character gets one width, rounded to the nearest pixel: for h = 12, (36 +
        // 2) / 5 = 7.
        width = (h * 3 + 2) / 5;
    } else if (std::u32string_view(U"ijlI.,:;'!|`()[]{}").find(c) != std::u32string_view::npos) {
        // The floor of 2 keeps narrow glyphs visible at small heights: h = 6 gives max(2, 1) = 2,
        // while h = 12 gives 3.
        width = std::max(2, h / 4);
    } else if (std::u32string_view(U"mwMW@%").find(c) != std::u32string_view::npos) {
        // For h = 11, 99 / 11 = 9 pixels.
        width = h * 9 / 11;
    } else {
        // For h = 12, 6 + 1 = 7 pixels.
        width = h / 2 + 1;
    }
    return font.style.bold ? width + 1 : width;
}

int headlessLineHeight(const Font& font) {
    const int h = font.pixelHeight();
    // Integer division adds a fifth of the height for spacing: h = 12 gives 12 + 2 = 14.
    return h + h / 5;
}

Size headlessMeasure(std::string_view text, const Font& font, std::optional<int> wrapWidth) {
    const auto width = [&font](std::string_view line) {
        int total = 0;
        for (char32_t c : decodeUtf8(line)) {
            total += headlessCharWidth(c, font);
        }
        return total;
    };
    // Wrapping is decided with the same width function as the final measure, so no wrapped line
    // measures wider than the wrapping allowed.
    const std::vector<std::string> lines = layoutLines(text, wrapWidth, width);
    int widest = 0;
    for (const std::string& line : lines) {
        widest = std::max(widest, width(line));
    }
    // The height is the line count times one line height, so a text with no lines measures 0
    // pixels high.
    return {widest, static_cast<int>(lines.size()) * headlessLineHeight(font)};
}

}  // namespace tindle::toolkit
