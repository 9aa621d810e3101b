// The drive's scan of its flash for the INQUIRY data its firmware carries.
#include "sim/firmware_revision.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tindle::sim {
namespace {

struct Block {
    std::size_t at;
    std::vector<std::uint8_t> head;  // the first 5 bytes
    std::string product;             // 16 characters
    std::string revision;            // 4 characters
};

std::vector<std::uint8_t> flashWith(const std::vector<Block>& blocks) {
    std::vector<std::uint8_t> flash(4096, 0xFF);
    for (const Block& b : blocks) {
        std::copy(b.head.begin(), b.head.end(), flash.begin() + static_cast<std::ptrdiff_t>(b.at));
        std::copy(b.product.begin(), b.product.end(), flash.begin() + static_cast<std::ptrdiff_t>(b.at + 16));
        std::copy(b.revision.begin(), b.revision.end(), flash.begin() + static_cast<std::ptrdiff_t>(b.at + 32));
    }
    return flash;
}

TEST(FirmwareRevision, FindsTheFirstFirmwareInquiryBlock) {
    const std::vector<std::uint8_t> formA{0x05, 0x80, 0x00, 0x32, 0x5B};
    const std::vector<std::uint8_t> formA2{0x05, 0x80, 0x00, 0x21, 0x8B};
    const std::vector<std::uint8_t> formB{0x77, 0x80, 0x00, 0x32, 0x33};
    const std::vector<std::uint8_t> notOne{0x05, 0x80, 0x00, 0x32, 0x20};  // length byte not listed
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        std::optional<std::string> revision;
    };
    const Case cases[] = {
        {"form A", {{100, formA, "DVD-RW SIM      ", "1.23"}}, "1.23"},
        {"form A, other format and length bytes", {{7, formA2, "DVD-RW SIM      ", "AB12"}}, "AB12"},
        {"form B, first byte free", {{300, formB, "DVD-RW SIM      ", "B222"}}, "B222"},
        {"first of two wins", {{100, formA, "X               ", "1.00"}, {900, formA, "Y               ", "2.00"}}, "1.00"},
        {"boot block skipped", {{100, formA, "  BOOT          ", "0.01"}, {900, formA, "DVD-RW SIM      ", "3.10"}}, "3.10"},
        {"revisions starting with 0 count", {{100, formA, "DVD-RW SIM      ", "0.95"}}, "0.95"},
        {"form A at the first byte", {{0, formA, "DVD-RW SIM      ", "1.01"}}, "1.01"},
        {"form B as the last block that fits", {{4096 - 36, formB, "DVD-RW SIM      ", "B333"}}, "B333"},
        {"80h 00h pairs before a block", {{200, {0x80, 0x00, 0x80, 0x00, 0x80}, "", ""}, {205, formA, "DVD-RW SIM      ", "1.02"}},
         "1.02"},
        {"near miss", {{100, notOne, "DVD-RW SIM      ", "9.99"}}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findFirmwareRevision(flashWith(c.blocks)), c.revision);
    }
}

TEST(FirmwareRevision, BlockCutOffAtTheEndIsNotRead) {
    std::vector<std::uint8_t> flash(40, 0xFF);
    const std::vector<std::uint8_t> head{0x05, 0x80, 0x00, 0x32, 0x5B};
    std::copy(head.begin(), head.end(), flash.begin() + 10);  // 36 bytes would need 46
    EXPECT_EQ(findFirmwareRevision(flash), std::nullopt);
}

}  // namespace
}  // namespace tindle::sim
