// A package damaged on the way, with every value still in range, is never flashed: the packed
// program refuses it before it reads its bench or touches a drive. A package without a digest
// (filled by some other tool) still runs, with one warning line.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "packed_program.h"
#include "support/package_sections.h"
#include "support/temp_dir.h"

namespace tindle::test {
namespace {

// Offsets in the package, from the block's published layout.
constexpr std::size_t kBinStart1Value = 1863;
constexpr std::size_t kPartFlag1 = 1949;
constexpr std::size_t kBinSize1Value = 1951;
constexpr std::size_t kNewFw1Value = 2036;
constexpr std::size_t kScrambleTable1 = 2092;
constexpr std::size_t kImage = 6188;

const std::string kDamaged =
    "tindle: damaged package: its contents do not match the SHA-256 digest recorded when it was built\n";
const std::string kNoDigest =
    "tindle: warning: the package carries no digest (it was not built by tindle-pack), so damage to it cannot "
    "be detected\n";

struct Case {
    const char* name;
    // Changes the package file; `package` is where the package section starts in it.
    std::function<void(std::vector<std::uint8_t>& file, const PackageSections& at)> change;
    int status;
    std::string err;  // all of stderr
    bool flashed;     // the eligible drive ends with the demo firmware
};

void put(std::vector<std::uint8_t>& file, std::size_t at, char c) { file[at] = static_cast<std::uint8_t>(c); }

const Case kCases[] = {
    {"intact", [](auto&, const auto&) {}, 0, "", true},
    {"a digit of the part size", [](auto& f, const auto& at) { put(f, at.package + kBinSize1Value + 9, '3'); }, 1,
     kDamaged, false},
    {"the part's start offset", [](auto& f, const auto& at) { put(f, at.package + kBinStart1Value + 8, '1'); }, 1,
     kDamaged, false},
    {"a new revision that keys the descrambling",
     [](auto& f, const auto& at) { put(f, at.package + kNewFw1Value + 3, '3'); }, 1, kDamaged, false},
    {"one flipped image byte", [](auto& f, const auto& at) { f[at.package + kImage + 0x1000] ^= 0x01; }, 1,
     kDamaged, false},
    {"a scramble table byte", [](auto& f, const auto& at) { f[at.package + kScrambleTable1 + 7] ^= 0x20; }, 1,
     kDamaged, false},
    {"the part flag", [](auto& f, const auto& at) { put(f, at.package + kPartFlag1, '5'); }, 1, kDamaged, false},
    {"the digest record itself", [](auto& f, const auto& at) { f[at.digest + 20] ^= 0x80; }, 1, kDamaged, false},
    {"no digest recorded", [](auto& f, const auto& at) { clearDigest(f, at); }, 0, kNoDigest, true},
};

class DamagedPackage : public ::testing::TestWithParam<Case> {};

TEST_P(DamagedPackage, IsRefusedBeforeAnyDriveIsTouched) {
    const Case& c = GetParam();
    TempDir dir;
    const fs::path root = dir.path();
    ASSERT_EQ(run({TINDLE_DEMO_FIRMWARE_EXE, root.string()}, {}, root).status, 0);
    dir.write("manifest.json", manifest(R"("variant": 8, "noticeLevel": 1)"));
    const ProcessRun pack = run({TINDLE_PACK_EXE, "build", (root / "manifest.json").string(), "-o",
                                 (root / "built").string(), "--exe", TINDLE_EXE},
                                {}, root);
    ASSERT_EQ(pack.status, 0) << pack.err;
    auto file = readBytes(root / "built");
    const auto at = packageSections(file);
    ASSERT_TRUE(at.has_value());
    c.change(file, *at);
    const auto package = dir.write("package", file);
    ASSERT_EQ(::chmod(package.c_str(), 0700), 0);
    dir.write("bench.json", bench("[]"));

    const ProcessRun program = run({package.string(), "/S"},
                                   {"TINDLE_PLATFORM=sim:" + (root / "bench.json").string(), "TINDLE_UI=headless",
                                    "TINDLE_TRACE=" + (root / "trace.txt").string()},
                                   root);
    EXPECT_EQ(program.status, c.status) << program.err;
    const std::string firstLines = program.err.substr(0, c.err.size());
    EXPECT_EQ(firstLines, c.err);
    if (c.status != 0) {
        // Refused before the bench was read: no command, no flash file written back.
        EXPECT_EQ(program.err, c.err);
        EXPECT_EQ(program.out, "");
        EXPECT_FALSE(fs::exists(root / "trace.txt") && !readText(root / "trace.txt").empty());
        EXPECT_FALSE(fs::exists(root / "sr0.out.bin"));
        return;
    }
    const auto sr0 = readBytes(root / "sr0.out.bin");
    const auto firmware = readBytes(root / "demo_firmware.bin");
    ASSERT_EQ(firmware.size(), 262144u);
    ASSERT_GE(sr0.size(), firmware.size());
    EXPECT_EQ(std::equal(firmware.begin(), firmware.end(), sr0.begin()), c.flashed);
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedPackage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             std::string name = param.param.name;
                             std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
                             return name;
                         });

}  // namespace
}  // namespace tindle::test
