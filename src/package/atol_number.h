// Decimal numbers of the package, read by the rules of C atol: leading blanks, an optional
// sign, then leading digits; text without digits reads 0.
#pragma once

#include <cstdint>
#include <string_view>

namespace tindle {

// Saturates at the 64-bit limits instead of overflowing.
std::int64_t atolNumber(std::string_view text);

// The same number clamped into 32 bits, the width the settings record keeps.
std::int32_t atolNumber32(std::string_view text);

}  // namespace tindle
