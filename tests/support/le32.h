// 32-bit little-endian words as bytes, the way the MTK port driver's request records lay them
// out: written by the tests in their own words, not with the driver's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tindle::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes le32s(std::initializer_list<std::uint32_t> words) {
    Bytes bytes;
    for (const std::uint32_t w : words) {
        for (unsigned i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
        }
    }
    return bytes;
}

inline std::uint32_t le32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

}  // namespace tindle::test
