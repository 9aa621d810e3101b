// Scrambling and descrambling of image parts.
#include "package/scramble.h"

namespace tindle {

void descrambleImage(std::span<std::uint8_t> image, std::span<const std::uint8_t, kScrambleTableSize> table,
                     std::int32_t revisionSum) {
    const std::size_t stride = image.size() / kScrambleTableSize;
    const auto sumByte = static_cast<std::uint8_t>(static_cast<std::uint32_t>(revisionSum) & 0xFFu);
    for (std::size_t k = 0; k < kScrambleTableSize; ++k) {
        const std::size_t position = (table[k] & 0x3Fu) + stride * k;
        if (position >= image.size()) continue;
        const std::size_t phase = (k + 1) % 7;
        const std::uint8_t mask = (phase == 1 || phase == 3) ? sumByte : table[k];
        image[position] = static_cast<std::uint8_t>(image[position] ^ mask);
    }
}

void scrambleImage(std::span<std::uint8_t> image, std::span<const std::uint8_t, kScrambleTableSize> table,
                   std::int32_t revisionSum) {
    // XOR at positions and masks that depend only on the size, the table and the sum, never
    // on the image's bytes: the same pass undoes itself, even where positions coincide.
    descrambleImage(image, table, revisionSum);
}

}  // namespace tindle
