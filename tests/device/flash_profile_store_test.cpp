// The flash profile store as shipped: table layout, group rule for body offsets, lookup
// order, the odd-length padding rule's inputs, and refusal of inconsistent data.
#include <gtest/gtest.h>

#include "device/flash_profile_blob.h"
#include "device/flash_profile_store.h"

namespace tindle {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The boundary pairs pin where group 0 ends at entry 4 and where groups 1, 8 and 26 begin.
TEST(FlashProfileStore, ShippedStoreHasEightyEightEntriesInTwentySevenGroups) {
    const auto store = FlashProfileStore::builtIn();
    ASSERT_TRUE(store.has_value());
    EXPECT_EQ(store->groupOf(0), 0u);
    EXPECT_EQ(store->groupOf(87), 26u);
    // first entry of group 1 is entry 5, of group 8 entry 35, of group 26 entry 83
    EXPECT_EQ(store->groupOf(4), 0u);
    EXPECT_EQ(store->groupOf(5), 1u);
    EXPECT_EQ(store->groupOf(34), 7u);
    EXPECT_EQ(store->groupOf(35), 8u);
    EXPECT_EQ(store->groupOf(82), 25u);
    EXPECT_EQ(store->groupOf(83), 26u);
}

// Bytes 4–5 of an entry hold its big-endian body length (0802h = 2050, 0786h = 1926). Entries of
// one group share one body, so entry 4's offset equals entry 0's. A group's offset sums the
// earlier groups' lengths: entry 13 starts at 2050 + 1926 + 1658 = 5634. The last body, 09E6h =
// 2534 bytes, ends the 51598-byte body area.
TEST(FlashProfileStore, EntriesAndBodyOffsetsFollowTheGroupRule) {
    const auto store = FlashProfileStore::builtIn();
    ASSERT_TRUE(store.has_value());
    struct Case {
        std::size_t entry;
        Bytes bytes;
        std::size_t offset;
    };
    const Case cases[] = {
        {0, {0x6A, 0xBF, 0x00, 0x09, 0x08, 0x02}, 0},
        {4, {0xEF, 0x31, 0x00, 0x09, 0x08, 0x02}, 0},
        {5, {0xBF, 0x44, 0x00, 0x07, 0x07, 0x86}, 2050},
        {10, {0xBF, 0x49, 0x00, 0x0C, 0x06, 0x7A}, 2050 + 1926},
        {13, {0xBF, 0x44, 0x00, 0x0F, 0x06, 0xC6}, 2050 + 1926 + 1658},
        // group 9: single chip BFh D8h, fourth byte 06h, 1078 bytes
        {39, {0xBF, 0xD8, 0x00, 0x06, 0x04, 0x36},
         2050 + 1926 + 1658 + 1734 + 1818 + 1790 + 1706 + 1958 + 1234},
        {87, {0x8C, 0x14, 0x00, 0x1B, 0x09, 0xE6}, 51598 - 2534},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto entry = store->entryAt(c.entry);
        EXPECT_EQ(Bytes(entry.begin(), entry.end()), c.bytes);
        EXPECT_EQ(store->bodyOffset(c.entry), c.offset);
    }
}

// Lookup compares all four ID bytes and returns the first matching entry. The first body byte
// names the group here: 01h 37h 00h 0Ah finds group 13, while 8Ah finds group 14.
TEST(FlashProfileStore, FindTakesTheFirstEntryWithAllFourBytes) {
    const auto store = FlashProfileStore::builtIn();
    ASSERT_TRUE(store.has_value());
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> id;
        std::size_t length;  // 0: not found
        std::uint8_t firstBodyByte;  // the sample bodies open with their group number
    };
    const Case cases[] = {
        {"group 0", {0x6A, 0xBF, 0x00, 0x09}, 2050, 0},
        {"BFh 44h with fourth byte 07h", {0xBF, 0x44, 0x00, 0x07}, 1926, 1},
        {"BFh 44h with fourth byte 0Fh", {0xBF, 0x44, 0x00, 0x0F}, 1734, 3},
        {"01h 37h 0Ah comes before 8Ah", {0x01, 0x37, 0x00, 0x0A}, 1174, 13},
        {"01h 37h 8Ah", {0x01, 0x37, 0x00, 0x8A}, 1174, 14},
        {"largest body", {0xEF, 0x15, 0x00, 0x17}, 4082, 25},
        {"unknown fourth byte", {0xBF, 0x44, 0x00, 0x08}, 0, 0},
        {"third byte must be 0", {0xBF, 0x44, 0x01, 0x07}, 0, 0},
        {"unknown chip", {0x12, 0x34, 0x00, 0x09}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto profile = store->find(c.id);
        ASSERT_EQ(profile.has_value(), c.length != 0);
        if (profile) {
            EXPECT_EQ(profile->body.size(), c.length);
            EXPECT_EQ(profile->body[0], c.firstBodyByte);
            EXPECT_TRUE(std::equal(c.id.begin(), c.id.end(), profile->entry.begin()));
        }
    }
}

// Dropping or adding one byte breaks the size sum of 880 table bytes plus 51598 body bytes. Offset
// 528 (88 × 6) is where the four-byte group fields begin, so 27 at entry 87 skips a group and 1 at
// entry 0 breaks the start at 0. Flipping a length bit of entry 1 makes group 0's lengths
// disagree.
TEST(FlashProfileStore, RefusesInconsistentData) {
    const auto shipped = flashProfileBlob();
    const Bytes good(shipped.begin(), shipped.end());
    ASSERT_TRUE(FlashProfileStore::fromBytes(good).has_value());
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"one body byte missing", [](Bytes& b) { b.pop_back(); }},
        {"one body byte extra", [](Bytes& b) { b.push_back(0); }},
        {"only the tables", [](Bytes& b) { b.resize(88 * 10); }},
        {"group numbers skip", [](Bytes& b) { b[528 + 4 * 87] = 27; }},
        {"first group not 0", [](Bytes& b) { b[528] = 1; }},
        {"lengths differ in a group", [](Bytes& b) { b[1 * 6 + 5] ^= 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes damaged = good;
        c.damage(damaged);
        EXPECT_FALSE(FlashProfileStore::fromBytes(damaged).has_value());
    }
}

}  // namespace
}  // namespace tindle
