// What the checksum-block download needs of an image, checked before any drive sees it.
#include "device/checksum_block_image.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/checksum_image.h"

namespace tindle {
namespace {

std::vector<std::uint8_t> payloadOf(std::size_t size) {
    std::vector<std::uint8_t> payload(size);
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return payload;
}

TEST(ChecksumBlockImage, Cases) {
    auto mismatched = testing::checksumImage(payloadOf(16384));
    mismatched[36 + 500] ^= 0x10;
    auto swapped = testing::checksumImage(payloadOf(16384));
    std::swap(swapped[swapped.size() - 4], swapped[swapped.size() - 2]);  // sum and BSD exchanged
    struct Case {
        const char* name;
        std::vector<std::uint8_t> image;
        std::optional<ChecksumImageFault> fault;
    };
    const Case cases[] = {
        {"one block", testing::checksumImage(payloadOf(16384)), std::nullopt},
        {"255 blocks", testing::checksumImage(payloadOf(255 * 16384)), std::nullopt},
        {"256 blocks", testing::checksumImage(payloadOf(256 * 16384)), ChecksumImageFault::TooManyBlocks},
        {"no block", testing::checksumImage({}), ChecksumImageFault::TooShort},
        {"a block and a half", testing::checksumImage(payloadOf(16384 + 8192)), ChecksumImageFault::PartialBlock},
        {"a payload byte changed", mismatched, ChecksumImageFault::TrailerMismatch},
        {"sums in the wrong order", swapped, ChecksumImageFault::TrailerMismatch},
        {"39 bytes", std::vector<std::uint8_t>(39, 0), ChecksumImageFault::TooShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkChecksumBlockImage(c.image).fault, c.fault);
    }
}

}  // namespace
}  // namespace tindle
