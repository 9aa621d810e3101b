// The revision scan: both inquiry forms, the candidate rules and the image's bounds.
#include "package/image_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/test_package.h"

namespace tindle {
namespace {

using namespace std::string_literals;
using test::TestPackage;

// 36 bytes of form-A inquiry data.
std::string formA(const std::string& product, const std::string& revision, unsigned char byte3 = 0x32,
                  unsigned char byte4 = 0x1F) {
    std::string data = "\x05\x80\x00"s + static_cast<char>(byte3) + static_cast<char>(byte4) + "\x00\x00\x00"s + "TINDLE  ";
    data += (product + std::string(16, ' ')).substr(0, 16);
    return data + revision;
}

// Form B: byte 0 is not examined, so it is given here as 0xFF.
std::string formB(const std::string& revision) {
    return "\xFF\x80\x00\x32\x33\x00\x00\x00"s + "TINDLE  " + "FORM B PRODUCT  " + revision;
}

struct Placed {
    std::size_t at;
    std::string bytes;
};

std::string scan(const std::vector<Placed>& placed, std::size_t size, bool* examined = nullptr) {
    TestPackage t;
    t.put(test::kNewFwValueAt, "N/A\0WXYZ"s);
    for (const Placed& p : placed) t.put(test::kImageAt + p.at, p.bytes);
    Package package = t.package();
    const bool any = identifyRevision(package, size);
    if (examined != nullptr) *examined = any;
    EXPECT_EQ(t.at(test::kNewFwValueAt + 4, 4), "WXYZ");  // bytes 4..7 are never touched
    return t.at(test::kNewFwValueAt, 4);
}

TEST(IdentifyRevision, CandidateRules) {
    struct Case {
        const char* name;
        std::vector<Placed> placed;
        std::string revision;
    };
    const Case cases[] = {
        {"no candidate keeps the package's value", {}, "N/A\0"s},
        {"one form-A candidate", {{100, formA("DEMO DVD-RW DW1", "DM02")}}, "DM02"},
        {"byte 3 = 31h, byte 4 = 5Bh", {{100, formA("X", "QX17", 0x31, 0x5B)}}, "QX17"},
        {"byte 3 = 21h, byte 4 = 8Bh", {{100, formA("X", "QX17", 0x21, 0x8B)}}, "QX17"},
        {"byte 3 = 33h is not form A", {{100, formA("X", "QX17", 0x33, 0x1F)}}, "N/A\0"s},
        {"byte 4 = 20h is not form A", {{100, formA("X", "QX17", 0x32, 0x20)}}, "N/A\0"s},
        {"0ABC, BOOT, A123: none accepted, the last one stays",
         {{100, formA("DRIVE", "0ABC")}, {300, formA("  BOOT  ", "BX1Z")}, {500, formA("DRIVE", "A123")}},
         "A123"},
        {"a skipped candidate is followed by an accepted one",
         {{100, formA("DRIVE", "0ABC")}, {300, formA("DRIVE", "QX1A")}, {500, formA("DRIVE", "ZZ9Z")}},
         "QX1A"},
        {"hexadecimal $1F reads as an integer", {{100, formA("D", "Q$1F")}, {300, formA("D", "QX1A")}}, "QX1A"},
        {"signed -12 reads as an integer", {{100, formA("D", "Q-12")}, {300, formA("D", "QX1A")}}, "QX1A"},
        {"blank-led 12 reads as an integer", {{100, formA("D", "Q 12")}, {300, formA("D", "QX1A")}}, "QX1A"},
        {"-1 counts as not an integer", {{100, formA("D", "Q -1")}, {300, formA("D", "QX1A")}}, "Q -1"},
        {"form B ends the scan after a skipped form A",
         {{100, formA("DRIVE", "0ABC")}, {300, formB("BB01")}, {500, formA("DRIVE", "ZZ9Z")}},
         "BB01"},
        {"form B may start one byte before the image", {{0, formB("BB02").substr(1)}}, "BB02"},
        {"form A at the image's first byte", {{0, formA("D", "QX17")}}, "QX17"},
        {"80h 00h pairs that start no candidate come first",
         {{100, "\x80\x00\x80\x00\x80\x00\x31\x80\x00\x32\x34"s}, {120, formA("D", "QX17")}},
         "QX17"},
        {"a form A right behind a lone 80h", {{99, "\x80"s}, {100, formA("D", "QX17")}}, "QX17"},
        {"a form B right behind a form-A head that fails at byte 4",
         {{100, "\x05\x80\x00\x32\x20"s}, {105, formB("BB03")}}, "BB03"},
        {"the scan ends at an accepted form A", {{100, formA("D", "QX17")}, {200, formB("BB04")}}, "QX17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scan(c.placed, 4096), c.revision);
    }
}

TEST(IdentifyRevision, StaysInsideTheImage) {
    // A candidate that needs 36 bytes from 1000 fits an image of 1036 bytes, not of 1035.
    bool examined = false;
    EXPECT_EQ(scan({{1000, formA("D", "QX17")}}, 1036, &examined), "QX17");
    EXPECT_TRUE(examined);
    EXPECT_EQ(scan({{1000, formA("D", "QX17")}}, 1035, &examined), "N/A\0"s);
    EXPECT_FALSE(examined);
    // Form B reads from its byte 1 on.
    EXPECT_EQ(scan({{1000, formB("BB01")}}, 1036), "BB01");
    EXPECT_EQ(scan({{1000, formB("BB01")}}, 1035), "N/A\0"s);
}

TEST(IdentifyRevision, SizeBeyondTheBufferIsBounded) {
    TestPackage t;
    t.put(test::kImageAt + 4194304 - 36, formA("D", "LAST"));
    Package package = t.package();
    EXPECT_TRUE(identifyRevision(package, 10 * 4194304));
    EXPECT_EQ(t.at(test::kNewFwValueAt, 4), "LAST");
}

}  // namespace
}  // namespace tindle
