// The package module read against blocks made by hand, byte by byte, and its in-memory changes.
#include "package/package.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "package/test_package.h"

namespace tindle {
namespace {

using namespace std::string_literals;
using test::TestPackage;

// A block of zeros with hand-placed fields: nothing from the template.
class HandMadeBlock : public ::testing::Test {
protected:
    HandMadeBlock() : bytes(kPackageSize, 0) {}
    void put(std::size_t offset, const std::string& text) {
        std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    Package package() { return Package(std::span<std::uint8_t, kPackageSize>(bytes.data(), kPackageSize)); }
    std::vector<std::uint8_t> bytes;
};

TEST_F(HandMadeBlock, TextsAreReadUpToTheirNul) {
    put(49, "MERIDOX QX-1234 update\0garbage"s);
    put(157, "MERIDOX DVDRW QX-1234"s);
    EXPECT_EQ(package().title(), "MERIDOX QX-1234 update");
    EXPECT_EQ(package().model(), "MERIDOX DVDRW QX-1234");
}

TEST_F(HandMadeBlock, TextWithoutNulStopsAtItsField) {
    put(49, std::string(64, 'T'));
    put(113, "20261213");  // the build date that follows
    EXPECT_EQ(package().title(), std::string(64, 'T'));
}

TEST_F(HandMadeBlock, RecordFieldsAtTheirOffsets) {
    // Group 2, record 5 starts at 274 + 384*2 + 48*5 = 1282.
    put(1282, "AB01\0"s);
    put(1290, "AB0Z\0"s);
    put(1298, "MERIDOX \0"s);
    put(1310, "DVDRW QX-1234   \0"s);
    const FlashRecord r = package().record(2, 5);
    EXPECT_EQ(r.revisionLow, "AB01");
    EXPECT_EQ(r.revisionHigh, "AB0Z");
    EXPECT_EQ(r.vendor, "MERIDOX ");
    EXPECT_EQ(r.product, "DVDRW QX-1234   ");
}

TEST_F(HandMadeBlock, PartTableAtItsOffsets) {
    // Part 3 (g = 2): BIN_START value at 1863 + 44, BIN_SIZE value at 1951 + 44, flag at
    // 1949 + 44, NEW_FW value at 2036 + 32, table at 2092 + 2048.
    put(1907, "0000131072\0"s);
    put(1995, "0002097152\0"s);
    put(1993, "B");
    put(2068, "QX17\0\0\0\0"s);
    put(4140, "\x11\x22"s);
    Package p = package();
    EXPECT_EQ(p.partOffset(2), 131072);
    EXPECT_EQ(p.partSize(2), 2097152);
    EXPECT_EQ(p.partFlag(2), 'B');
    EXPECT_EQ(p.newRevisionText(2), "QX17");
    EXPECT_EQ(p.scrambleTable(2).data(), bytes.data() + 4140);
    EXPECT_EQ(p.scrambleTable(2)[1], 0x22);
    EXPECT_EQ(p.partOffset(1), 0);
    const ImagePart part = p.imagePart(2);
    EXPECT_EQ(part.offset, 131072);
    EXPECT_EQ(part.size, 2097152);
    EXPECT_EQ(part.flag, 'B');
    EXPECT_EQ(part.newRevision, "QX17");
}

TEST(PackageStorage, BlockAndImageFormOneRun) {
    auto storage = std::make_unique<PackageStorage>();
    storage->block.fill(0);
    storage->image.fill(0);
    storage->image[0] = 0x5A;
    const auto bytes = packageBytes(*storage);
    EXPECT_EQ(bytes.size(), 6188u + 4194304u);
    EXPECT_EQ(bytes[6188], 0x5A);
    EXPECT_EQ(Package(bytes).imageBuffer().data(), storage->image.data());
}

TEST_F(HandMadeBlock, NumbersFollowAtolRules) {
    put(238, "  +512xyz\0"s);
    put(271, "03\0"s);
    EXPECT_EQ(package().transferBlockSize(), 512);
    EXPECT_EQ(package().trayCycles(), 3);
    put(238, "none\0"s);
    EXPECT_EQ(package().transferBlockSize(), 0);
}

TEST_F(HandMadeBlock, ImageBufferFollowsTheBlock) {
    EXPECT_EQ(package().imageBuffer().data(), bytes.data() + 6188);
    EXPECT_EQ(package().imageBuffer().size(), 4194304u);
}

TEST(PackageRevision, RevisionSumTakesBytesAsSigned) {
    TestPackage t;
    t.put(test::kNewFwValueAt + 16, "AB\xFF\x80" "ZZZZ"s);
    // 65 + 66 - 1 - 128 = 2; bytes 4..7 do not count.
    EXPECT_EQ(t.package().revisionSum(1), 2);
    t.put(test::kNewFwValueAt, "DM02"s);
    EXPECT_EQ(t.package().revisionSum(0), 68 + 77 + 48 + 50);
}

TEST(PackageRevision, CompareFormShortAndLong) {
    struct Case {
        const char* name;
        std::string value;  // 8 bytes
        bool longRevisions;
        std::string expected;
        char byte7After;
    };
    const Case cases[] = {
        {"short: first four", "QX17ABCD"s, false, "QX17", 'D'},
        {"short: NUL first", "QX\0\0\0\0\0\0"s, false, "QX", '\0'},
        {"long: byte 7 cut, trimmed", " QX17AB\x01"s, true, "QX17AB", '\0'},
        {"long: seven characters", "QX17ABCD"s, true, "QX17ABC", '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPackage t;
        t.put(test::kNewFwValueAt + 48, c.value);
        Package p = t.package();
        EXPECT_EQ(p.newRevisionForCompare(3, c.longRevisions), c.expected);
        EXPECT_EQ(static_cast<char>(t.byte(test::kNewFwValueAt + 48 + 7)), c.byte7After);
    }
}

TEST(PackageChanges, SetPartSizeWritesTenDigits) {
    TestPackage t;
    t.package().setPartSize(0, 2097153);
    EXPECT_EQ(t.at(1940, 22), "BIN_SIZE1 =0002097153\0"s);
}

TEST(PackageChanges, SetNewRevisionKeepsBytesFourToSeven) {
    TestPackage t;
    t.put(test::kNewFwValueAt, "AB01WXYZ"s);
    const std::array<std::uint8_t, 4> revision{'Q', 'X', '1', '7'};
    t.package().setNewRevision(0, revision);
    EXPECT_EQ(t.at(2028, 16), "NEW_FW1=QX17WXYZ"s);
}

TEST(PackageChanges, ResetRecordsTurnsUsedRecordsIntoZeroBasedPlaceholders) {
    TestPackage t;
    t.put(test::recordAt(0, 0), "AB01\0\0\0\0AB0Z\0\0\0\0MERIDOX \0\0\0\0DVDRW QX-1234   \0"s);
    t.put(test::recordAt(2, 3), "ZZ99\0"s);
    t.package().resetRecords();
    EXPECT_EQ(t.at(test::recordAt(0, 0), 48),
              "#FLSH00\0" "#\0" "0Z\0\0\0\0" "#\0RIDOX \0\0\0\0" "#\0DRW QX-1234   \0\0\0\0"s);
    EXPECT_EQ(t.at(test::recordAt(2, 3), 8), "#FLSH23\0"s);
    // A placeholder is left as it is, one-based name and all.
    EXPECT_EQ(t.at(test::recordAt(1, 0), 8), "#FLSH21\0"s);
    const FlashRecord r = t.package().record(0, 0);
    EXPECT_EQ(r.revisionHigh, "#");
    EXPECT_EQ(r.vendor, "#");
    EXPECT_EQ(r.product, "#");
}

}  // namespace
}  // namespace tindle
