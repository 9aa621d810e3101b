// Scrambling for the packager and descrambling for the flash worker.
#include "package/scramble.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tindle {
namespace {

std::array<std::uint8_t, 1024> tableOf(std::uint32_t seed) {
    std::array<std::uint8_t, 1024> table{};
    for (auto& b : table) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return table;
}

TEST(Scramble, DescrambleUndoesScramble) {
    for (const std::size_t size : {std::size_t{65536}, std::size_t{262144}, std::size_t{131072 + 513},
                                   std::size_t{2000}, std::size_t{40}}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> image(size);
        for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 31 + 5);
        const auto original = image;
        const auto table = tableOf(static_cast<std::uint32_t>(size));
        scrambleImage(image, table, 262);
        if (size >= 65536) {
            std::size_t changed = 0;
            for (std::size_t i = 0; i < size; ++i) changed += image[i] != original[i] ? 1u : 0u;
            EXPECT_GT(changed, 0u);
            EXPECT_LE(changed, 1024u);
        }
        descrambleImage(image, table, 262);
        EXPECT_EQ(image, original);
    }
}

// A 2048-byte image (stride 2) of zeros, so each touched byte shows its mask. The sum 300 has
// the low byte 2Ch; it masks k with (k + 1) mod 7 of 1 or 3, the table masks the rest.
TEST(Scramble, DescrambleStepsByHand) {
    std::array<std::uint8_t, 1024> table{};
    table[0] = 0x45;  // position 5 + 0,  mask 2Ch
    table[1] = 0x7F;  // position 63 + 2, mask 7Fh
    table[2] = 0x80;  // position 0 + 4,  mask 2Ch (bits above 3Fh do not move it)
    table[3] = 0x01;  // position 1 + 6,  mask 01h
    table[6] = 0x10;  // position 16 + 12, mask 10h; k = 14 hits 28 too, with 2Ch
    table[7] = 0x02;  // position 2 + 14, mask 2Ch; k = 8 hits 16 with its table byte 0
    std::vector<std::uint8_t> image(2048, 0);
    descrambleImage(image, table, 300);
    struct Expect {
        std::size_t position;
        std::uint8_t value;
    };
    const Expect expected[] = {
        {0, 0x00},  {4, 0x2C},  {5, 0x2C},  {7, 0x01},  {8, 0x00},    {10, 0x00},
        {16, 0x2C}, {18, 0x2C}, {28, 0x3C}, {65, 0x7F}, {2044, 0x2C}, {2046, 0x00},
    };
    for (const Expect& e : expected) EXPECT_EQ(image[e.position], e.value) << "position " << e.position;
}

TEST(Scramble, NegativeSumUsesItsLowByte) {
    std::array<std::uint8_t, 1024> table{};
    std::vector<std::uint8_t> image(1024, 0);  // stride 1
    descrambleImage(image, table, -3);
    EXPECT_EQ(image[0], 0xFD);  // k = 0
    EXPECT_EQ(image[2], 0xFD);  // k = 2
    EXPECT_EQ(image[1], 0x00);  // k = 1, table byte 0
}

TEST(Scramble, SmallImageIsNeverOverrun) {
    std::array<std::uint8_t, 1024> table{};
    table.fill(0x3F);  // every position 63 + stride k
    std::vector<std::uint8_t> memory(64, 0xAA);
    const auto image = std::span<std::uint8_t>(memory).first(40);
    descrambleImage(image, table, 1);
    for (std::size_t i = 40; i < 64; ++i) EXPECT_EQ(memory[i], 0xAA) << i;
}

}  // namespace
}  // namespace tindle
