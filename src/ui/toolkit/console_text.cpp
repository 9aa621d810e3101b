// The console's texts for progress, label changes and button letters.
#include "ui/toolkit/console_text.h"

#include <algorithm>
#include <cstdio>

#include "ui/toolkit/control.h"

namespace tindle::toolkit {
namespace {

// The width of the bar in characters.
constexpr int kBarCells = 20;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char lowered(char c) {
    // Lowers ASCII letters only, without consulting the C locale.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Strips any mixed run of trailing dots and blanks, so "Busy . ." becomes "Busy".
std::string_view withoutTrailingDots(std::string_view text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

int progressPercent(int position, int min, int max) {
    // With an empty or inverted range there is no span to divide by. The bar is then full once the
    // position reaches max, and empty before that.
    if (max <= min) {
        return position >= max ? 100 : 0;
    }
    // The arithmetic is done in long long so that extreme int bounds cannot overflow in the
    // subtraction or the multiplication by 100. For example, position 7 in 0..20 gives 700 / 20 =
    // 35.
    const long long done = static_cast<long long>(position) - min;
    const long long span = static_cast<long long>(max) - min;
    return static_cast<int>(std::clamp(done * 100 / span, 0LL, 100LL));
}

std::string progressLine(std::string_view caption, int percent) {
    percent = std::clamp(percent, 0, 100);
    // Integer division rounds the cells down: 35 % gives 35 * 20 / 100 = 7 filled cells and 13
    // empty ones.
    const int filled = percent * kBarCells / 100;
    std::string line = "[" + std::string(caption) + "] [";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kBarCells - filled), '.');
    char number[8];
    std::snprintf(number, sizeof number, "%3d", percent);
    line += "] ";
    line += number;
    line += " %";
    return line;
}

bool isPercentText(std::string_view text) {
    std::size_t digits = 0;
    while (digits < text.size() && isDigit(text[digits])) {
        ++digits;
    }
    // More than three digits is rejected, so "1000 %" does not count. At most one blank may stand
    // before the sign.
    if (digits == 0 || digits > 3) {
        return false;
    }
    std::string_view rest = text.substr(digits);
    if (rest.starts_with(' ')) {
        rest.remove_prefix(1);
    }
    return rest == "%";
}

bool sameStatus(std::string_view a, std::string_view b) {
    const std::string_view left = withoutTrailingDots(a);
    // Texts that are empty after stripping, such as "..." and "", never count as the same.
    return !left.empty() && left == withoutTrailingDots(b);
}

char consoleLetterOf(std::string_view caption) {
    // An accelerator wins even when it is not a letter or a digit. For example, "&Retry" gives
    // 'r'.
    if (const char accelerator = acceleratorOf(caption); accelerator != 0) {
        return accelerator;
    }
    // Without an accelerator, the first ASCII letter or digit of the stripped caption is used,
    // lower-cased. For example, "OK" gives 'o'.
    for (const char c : stripAccelerator(caption)) {
        const char low = lowered(c);
        if ((low >= 'a' && low <= 'z') || isDigit(low)) {
            return low;
        }
    }
    return 0;
}

}  // namespace tindle::toolkit
