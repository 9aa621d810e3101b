// Font sizes in points and heights in pixels, converted as the design tool converts them.
#include "ui/toolkit/font.h"

#include <cstdlib>
#include <utility>

namespace tindle::toolkit {
namespace {

// a * b / c rounded half away from zero, as the platform's MulDiv does.
int mulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    const long long rounded = product >= 0 ? (product + half) / c : (product - half) / c;
    return static_cast<int>(rounded);
}

}  // namespace

int Font::size() const {
    return -mulDiv(height, 72, kDesignPixelsPerInch);
}

void Font::setSize(int points) {
    height = -mulDiv(points, kDesignPixelsPerInch, 72);
}

int Font::pixelHeight() const {
    return std::abs(height);
}

Font makeFont(std::string name, int height, FontStyle style, Color color, int charset) {
    Font font;
    font.name = std::move(name);
    font.height = height;
    font.style = style;
    font.color = color;
    font.charset = charset;
    return font;
}

}  // namespace tindle::toolkit
