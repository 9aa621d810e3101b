// atol-style number reading without undefined behaviour on overflow.
#include "package/atol_number.h"

#include <algorithm>
#include <limits>

namespace tindle {

namespace {

// The blanks isspace() accepts in the C locale.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::int64_t atolNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;  // kept as a negative magnitude so that the minimum fits
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const std::int64_t d = text[i] - '0';
        if (value < (std::numeric_limits<std::int64_t>::min() + d) / 10) {
            saturated = true;
            continue;
        }
        value = value * 10 - d;
    }
    if (saturated) return negative ? std::numeric_limits<std::int64_t>::min() : kMax;
    if (negative) return value;
    return value == std::numeric_limits<std::int64_t>::min() ? kMax : -value;
}

std::int32_t atolNumber32(std::string_view text) {
    const std::int64_t value = atolNumber(text);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace tindle
