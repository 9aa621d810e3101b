// The scrambling of image parts flagged "B": the packager scrambles, the flash worker
// descrambles. The transform XORs 1024 chosen bytes, so it is its own inverse.
#pragma once

#include <cstdint>
#include <span>

#include "package/package_layout.h"

namespace tindle {

// For k = 0..1023 the byte at (table[k] & 0x3F) + (image size / 1024) * k is XORed with the
// low byte of `revisionSum` when (k + 1) mod 7 is 1 or 3, else with table[k]. Positions past
// the end of a small image are left out, so the image is never overrun.
void descrambleImage(std::span<std::uint8_t> image, std::span<const std::uint8_t, kScrambleTableSize> table,
                     std::int32_t revisionSum);

// What the packager stores: the image that descrambleImage turns back into `image`.
void scrambleImage(std::span<std::uint8_t> image, std::span<const std::uint8_t, kScrambleTableSize> table,
                   std::int32_t revisionSum);

}  // namespace tindle
