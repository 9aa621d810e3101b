// A damaged package is refused with its fault named, before anything else uses it.
#include "package/package_validation.h"

#include <gtest/gtest.h>

#include <string>

#include "package/test_package.h"

namespace tindle {
namespace {

using test::TestPackage;

struct Poke {
    std::size_t offset;
    std::string bytes;
};

TEST(PackageValidation, Faults) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::vector<Poke> pokes;
        std::optional<PackageFaultKind> fault;
        std::size_t where;
        const char* inMessage;
    };
    const std::string twoParts = "0000000000200000000000000000000";  // digits 2..32: imageCount 2
    const Case cases[] = {
        {"the template", {}, std::nullopt, 0, ""},
        {"letter in variant", {{1819, "X"}}, PackageFaultKind::MalformedOptionDigit, 1, "PARA_OPT digit 1 holds 'X'"},
        {"blank in digit 3", {{1821, " "}}, PackageFaultKind::MalformedOptionDigit, 3, "digit 3"},
        {"NUL in digit 22", {{1840, "\0"s}}, PackageFaultKind::MalformedOptionDigit, 22, "byte 0x00"},
        {"letters in unread digits", {{1834, "Z"}, {1841, "ABCDEFGHIJ"}}, std::nullopt, 0, ""},
        {"imageCount 5", {{1829, "5"}}, PackageFaultKind::TooManyImageParts, 5, "imageCount 5"},
        {"part 2 of 2 past the buffer",
         {{1829, "2"}, {1863 + 22, "0004194000"}, {1951 + 22, "0000001000"}},
         PackageFaultKind::PartOutsideImageBuffer, 2, "image part 2"},
        {"part 1 ends exactly at the buffer's end",
         {{1829, "1"}, {1863, "0002097152"}, {1951, "0002097152"}}, std::nullopt, 0, ""},
        {"part 1 one byte too long",
         {{1829, "1"}, {1863, "0002097152"}, {1951, "0002097153"}},
         PackageFaultKind::PartOutsideImageBuffer, 1, "BIN_SIZE1 2097153"},
        {"negative size", {{1829, "1"}, {1951, "-000000001"}}, PackageFaultKind::PartOutsideImageBuffer, 1, ""},
        {"unused part 3 past the buffer is not read",
         {{1829, "2"}, {1863 + 44, "9999999999"}, {1951 + 44, "9999999999"}}, std::nullopt, 0, ""},
        {"transfer block size 0", {{238, "0\0"s}}, PackageFaultKind::TransferBlockSizeInvalid, 0,
         "transfer block size 0"},
        {"transfer block size without digits", {{238, "abc\0"s}}, PackageFaultKind::TransferBlockSizeInvalid, 0, ""},
        {"transfer block size 65537", {{238, "65537\0"s}}, PackageFaultKind::TransferBlockSizeInvalid, 0, "65537"},
        {"transfer block size -4096", {{238, "-4096\0"s}}, PackageFaultKind::TransferBlockSizeInvalid, 0, ""},
        {"transfer block size 65536", {{238, "65536\0"s}}, std::nullopt, 0, ""},
        {"transfer block size 1", {{238, "1\0"s}}, std::nullopt, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPackage t;
        for (const Poke& p : c.pokes) t.put(p.offset, p.bytes);
        const auto fault = validatePackage(t.package());
        ASSERT_EQ(fault.has_value(), c.fault.has_value());
        if (!fault) continue;
        EXPECT_EQ(fault->kind, *c.fault);
        EXPECT_EQ(fault->where, c.where);
        EXPECT_EQ(fault->message.rfind("damaged package: ", 0), 0u);
        EXPECT_NE(fault->message.find(c.inMessage), std::string::npos) << fault->message;
        EXPECT_EQ(fault->message.find('\n'), std::string::npos);
    }
}

}  // namespace
}  // namespace tindle
