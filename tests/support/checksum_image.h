// Builds a checksum-block firmware part the way a packager lays it out, for the tests of the
// download and of the worker: 36 header bytes, the payload, its 16-bit byte sum and its BSD
// checksum (rotate right, add), each low byte first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tindle::testing {

inline std::vector<std::uint8_t> checksumImage(const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> image(36 + payload.size() + 4, 0xA5);
    std::copy(payload.begin(), payload.end(), image.begin() + 36);
    std::uint16_t sum = 0;
    std::uint16_t bsd = 0;
    for (std::uint8_t b : payload) {
        sum = static_cast<std::uint16_t>(sum + b);
        bsd = static_cast<std::uint16_t>(((bsd >> 1) | (bsd << 15)) + b);
    }
    const std::size_t trailer = image.size() - 4;
    image[trailer] = static_cast<std::uint8_t>(sum);
    image[trailer + 1] = static_cast<std::uint8_t>(sum >> 8);
    image[trailer + 2] = static_cast<std::uint8_t>(bsd);
    image[trailer + 3] = static_cast<std::uint8_t>(bsd >> 8);
    return image;
}

}  // namespace tindle::testing
