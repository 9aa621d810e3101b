// The template an unfilled executable carries, byte by byte at the block's offsets.
#include "package/package_template.h"

#include <gtest/gtest.h>

#include <string>

#include "package/package.h"
#include "package/package_settings.h"
#include "package/package_validation.h"
#include "package/test_package.h"

namespace tindle {
namespace {

using test::TestPackage;

std::string bytesAt(std::size_t offset, std::size_t length) {
    return std::string(kPackageTemplate.begin() + static_cast<std::ptrdiff_t>(offset),
                       kPackageTemplate.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

TEST(PackageTemplate, BlockIs6188BytesFollowedByA4MiBBuffer) {
    EXPECT_EQ(kPackageTemplate.size(), 6188u);
    EXPECT_EQ(kPackageSize, 6188u + 4194304u);
}

TEST(PackageTemplate, KeysAndValuesSitAtTheirOffsets) {
    struct Case {
        const char* name;
        std::size_t offset;
        std::string bytes;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"credit line, 20 characters and a NUL", 0, "Tindle package block\0"s},
        {"constraints key", 222, "FW_CONSTRAINTS=\0"s},
        {"transfer block size", 238, "4096\0"s},
        {"tray key without NUL", 256, "TRAY_OUT_IN_NO=00\0"s},
        {"options", 1810, "PARA_OPT=00000000000000000000000000000000\0"s},
        {"BIN_START1", 1852, "BIN_START1=0000000000\0"s},
        {"BIN_START4", 1852 + 66, "BIN_START4=0000000000\0"s},
        {"BIN_SIZE1 with blank flag", 1940, "BIN_SIZE1 =0000000000\0"s},
        {"BIN_SIZE4", 1940 + 66, "BIN_SIZE4 =0000000000\0"s},
        {"NEW_FW1, N/A NUL-padded", 2028, "NEW_FW1=N/A\0\0\0\0\0"s},
        {"NEW_FW4", 2028 + 48, "NEW_FW4=N/A\0\0\0\0\0"s},
        {"first placeholder record", 274, "#FLSH11\0#\0\0\0\0\0\0\0#\0"s},
        {"placeholder 1,8", 274 + 48 * 7, "#FLSH18\0#"s},
        {"placeholder 4,8", 274 + 384 * 3 + 48 * 7, "#FLSH48\0#"s},
        {"product of placeholder 2,3", 274 + 384 + 48 * 2 + 28, "#\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bytesAt(c.offset, c.bytes.size()), c.bytes);
    }
}

TEST(PackageTemplate, ScrambleTablesStartEmpty) {
    for (std::size_t i = 2092; i < 6188; ++i) ASSERT_EQ(kPackageTemplate[i], 0) << i;
}

TEST(PackageTemplate, PassesValidationAndCarriesNoFirmware) {
    TestPackage t;
    Package package = t.package();
    EXPECT_FALSE(validatePackage(package).has_value());
    PackageSettings settings;
    ASSERT_FALSE(package.decodeSettings(settings).has_value());
    EXPECT_EQ(settings.imageCount, 0);
    EXPECT_EQ(package.transferBlockSize(), 4096);
    EXPECT_EQ(package.newRevisionText(2), "N/A");
}

}  // namespace
}  // namespace tindle
