// The packed tindle executable run on bench files with TINDLE_UI=headless: its exit status
// (the low 8 bits of the exit code) and the flash files the bench writes back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "packed_program.h"
#include "support/temp_dir.h"

namespace tindle::test {
namespace {

struct Case {
    const char* name;
    std::string settings;
    std::string faults;
    std::vector<std::string> arguments;
    int status;        // the low 8 bits of the exit code
    bool flashed;      // sr0 holds the plain demo firmware afterwards
    bool commandsSent; // any drive command in the trace
};

const Case kCases[] = {
    {"plain edition silent", R"("variant": 0, "noticeLevel": 1)", "[]", {"/S"}, 0, true, true},
    {"unattended success", R"("variant": 8, "noticeLevel": 1)", "[]", {"/S"}, 0, true, true},
    {"unattended success with restart", R"("variant": 8, "restartAfterUpdate": true)", "[]", {"/S"}, 194, true,
     true},
    {"plain edition silent failure", R"("variant": 0)", R"([{"kind": "sense", "cdb": "3B", "times": 0}])", {"/S"}, 3,
     false, true},
    {"unattended failure", R"("variant": 8)", R"([{"kind": "sense", "cdb": "3B", "times": 0}])", {"/S"}, 3, false,
     true},
    {"refused parameter touches no drive", R"("variant": 8)", "[]", {"/S", "/X"}, 2, false, false},
};

class TindleProgram : public ::testing::TestWithParam<Case> {};

TEST_P(TindleProgram, RunsOnTheBench) {
    const Case& c = GetParam();
    TempDir dir;
    const fs::path root = dir.path();
    ASSERT_EQ(run({TINDLE_DEMO_FIRMWARE_EXE, root.string()}, {}, root).status, 0);
    dir.write("manifest.json", manifest(c.settings));
    const ProcessRun pack = run({TINDLE_PACK_EXE, "build", (root / "manifest.json").string(), "-o",
                          (root / "package").string(), "--exe", TINDLE_EXE},
                         {}, root);
    ASSERT_EQ(pack.status, 0) << pack.err;
    dir.write("bench.json", bench(c.faults));

    std::vector<std::string> argv{(root / "package").string()};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const ProcessRun program = run(argv,
                            {"TINDLE_PLATFORM=sim:" + (root / "bench.json").string(), "TINDLE_UI=headless",
                             "TINDLE_TRACE=" + (root / "trace.txt").string()},
                            root);
    EXPECT_EQ(program.status, c.status) << program.out << program.err;

    const auto sr0 = readBytes(root / "sr0.out.bin");
    const auto sr1 = readBytes(root / "sr1.out.bin");
    const auto firmware = readBytes(root / "demo_firmware.bin");
    ASSERT_EQ(firmware.size(), 262144u);
    ASSERT_EQ(sr0.size(), 2097152u);
    ASSERT_EQ(sr1.size(), 131072u);
    if (c.flashed) {
        EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), sr0.begin()));
        EXPECT_EQ(std::string(sr0.begin() + 0x2020, sr0.begin() + 0x2024), "DM02");
    } else {
        EXPECT_TRUE(erased(sr0));
    }
    EXPECT_TRUE(erased(sr1)) << "the drive the package does not fit was written";
    const std::string trace = readText(root / "trace.txt");
    EXPECT_EQ(trace.find(" CDB=") != std::string::npos, c.commandsSent) << trace.substr(0, 400);
    // The start-up is measured from the one line the first window writes: there when the
    // console printed a window, never twice.
    std::size_t ready = 0;
    for (std::size_t at = trace.find("EVENT=window-ready CLOCK="); at != std::string::npos;
         at = trace.find("EVENT=window-ready CLOCK=", at + 1)) {
        ++ready;
    }
    const bool windowPrinted = program.out.find("---- ") != std::string::npos;
    EXPECT_EQ(ready, windowPrinted ? 1u : 0u) << trace.substr(0, 400);
    if (!c.commandsSent) {
        EXPECT_EQ(program.err, "tindle: parameter \"/X\" refused: it is neither /S nor an existing image file\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TindleProgram, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             std::string name = param.param.name;
                             for (char& ch : name) {
                                 if (ch == ' ') ch = '_';
                             }
                             return name;
                         });

// The serial-flash route of the program on a bench file: the drive is found through the bench's
// IDE bus, taken from the listing for the run, entered into flash mode and left again; its
// serial bus carries no chip (every byte reads FFh), so no chip is identified, the run fails,
// and the flash stays as it was.
TEST(TindleProgramSerial, FindsTheDriveThroughThePortsAndFailsWithoutTouchingItsFlash) {
    TempDir dir;
    const fs::path root = dir.path();
    ASSERT_EQ(run({TINDLE_DEMO_FIRMWARE_EXE, root.string()}, {}, root).status, 0);
    dir.write("manifest.json", manifest(R"("variant": 8, "serialMode": true)"));
    const ProcessRun pack = run({TINDLE_PACK_EXE, "build", (root / "manifest.json").string(), "-o",
                                 (root / "package").string(), "--exe", TINDLE_EXE},
                                {}, root);
    ASSERT_EQ(pack.status, 0) << pack.err;
    dir.write("bench.json", R"({"saveOnExit": true, "drives": [
  {"kind": "standard", "root": "/dev/sr0", "vendor": "TINDLE", "product": "DEMO DVD-RW DW1", "revision": "DM01",
   "disc": false, "flash": {"size": 2097152, "saveTo": "sr0.out.bin"},
   "ide": {"channel": "0x1F0", "device": "master"}}]})");
    const ProcessRun program = run({(root / "package").string(), "/S"},
                                   {"TINDLE_PLATFORM=sim:" + (root / "bench.json").string(), "TINDLE_UI=headless",
                                    "TINDLE_TRACE=" + (root / "trace.txt").string()},
                                   root);
    EXPECT_EQ(program.status, 3) << program.out << program.err;
    EXPECT_TRUE(erased(readBytes(root / "sr0.out.bin")));
    const std::string trace = readText(root / "trace.txt");
    for (const char* line : {"PORT=01F0 DEVICE=A0 OP=reset CMD=08 RESULT=signature",
                             "PORT=01F0 DEVICE=A0 CDB=120000006000000000000000 DIR=in LEN=96 ",
                             "PORT=01F0 DEVICE=A0 CDB=DF005A0000C3000000000000 DIR=none LEN=0 DATA=- RESULT=ok",
                             "PORT=01F0 DEVICE=A0 OP=enter CMD=80 PARAM=3C TRIES=1 RESULT=ok",
                             "PORT=01F0 DEVICE=A0 OP=leave CMD=81 RESULT=sent"}) {
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace.substr(0, 2000);
    }
    EXPECT_EQ(trace.find("DRIVE=/dev/sr0"), std::string::npos) << "nothing through the pass-through";
}

// The MTK route of the program on a bench file: a SiS board, the demo drive on the secondary
// slave with a 512 KiB sector-erase chip, the bench's MTK port driver. The flash the bench
// writes back holds what the run left: the image up to where it stopped, erased beyond.
TEST(TindleProgramMtk, RunsOnTheBenchAndLeavesTheFlashWhereItStopped) {
    constexpr std::size_t kChipBytes = 524288;
    constexpr std::size_t kImageBytes = 262144;
    constexpr std::uint32_t kWornCell = 4096;
    struct MtkCase {
        const char* name;
        std::string chip;        // the drive's parallelFlash members beyond the part
        std::string driver;      // the bench's mtkDriver object
        int status;              // the low 8 bits of the exit code
        std::size_t programmed;  // the flash holds the image's first bytes up to here
        bool worn;               // the cell at kWornCell never programs and stays FFh
        std::string err;
    };
    const MtkCase cases[] = {
        {"programmed whole", "", R"({"open": "ok"})", 0, kImageBytes, false, ""},
        // Every bit of one cell stuck: its block never verifies, and the run stops there
        // after that block's last attempt, leaving the rest of the chip erased.
        {"a block that never verifies", R"(, "stuckBits": [{"address": 4096, "mask": "FF"}])", R"({"open": "ok"})",
         3, kWornCell + 128, true,
         "tindle: the drive at port 0170/B0: the MTK recovery run failed: block did not verify (11)\n"},
        {"port access refused: access denied with its reason", "",
         R"({"open": "denied", "reason": "port access refused by the kernel: it needs root or CAP_SYS_RAWIO"})", 3,
         0, false,
         "tindle: cannot start: access denied: flashing drives needs administrator rights\n"
         "tindle: port access refused by the kernel: it needs root or CAP_SYS_RAWIO\n"},
    };
    for (const MtkCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path root = dir.path();
        ASSERT_EQ(run({TINDLE_DEMO_FIRMWARE_EXE, root.string()}, {}, root).status, 0);
        dir.write("manifest.json", manifest(R"("variant": 8, "mtkMode": true)"));
        const ProcessRun pack = run({TINDLE_PACK_EXE, "build", (root / "manifest.json").string(), "-o",
                                     (root / "package").string(), "--exe", TINDLE_EXE},
                                    {}, root);
        ASSERT_EQ(pack.status, 0) << pack.err;
        dir.write("bench.json", R"({"saveOnExit": true,
  "pci": {"chipset": "sis", "timing40": "0B020A01", "timing44": "0D040C03"},
  "mtkDriver": )" + c.driver + R"(,
  "drives": [
    {"kind": "standard", "root": "/dev/sr0", "vendor": "TINDLE", "product": "DEMO DVD-RW DW1", "revision": "DM01",
     "disc": false, "flash": {"size": 524288, "saveTo": "sr0.out.bin"},
     "ide": {"channel": "0x170", "device": "slave", "multiwordDmaSelected": "04"},
     "parallelFlash": {"chip": "SST39VF040")" + c.chip + R"(}}]})");
        const ProcessRun program = run({(root / "package").string(), "/S"},
                                       {"TINDLE_PLATFORM=sim:" + (root / "bench.json").string(), "TINDLE_UI=headless"},
                                       root);
        EXPECT_EQ(program.status, c.status) << program.out << program.err;
        EXPECT_EQ(program.err, c.err);

        const auto flash = readBytes(root / "sr0.out.bin");
        const auto firmware = readBytes(root / "demo_firmware.bin");
        ASSERT_EQ(flash.size(), kChipBytes);
        ASSERT_EQ(firmware.size(), kImageBytes);
        std::vector<std::uint8_t> expected(kChipBytes, 0xFF);
        std::copy_n(firmware.begin(), c.programmed, expected.begin());
        if (c.worn) {
            ASSERT_NE(firmware[kWornCell], 0xFF) << "the worn cell must differ from the image to fail";
            expected[kWornCell] = 0xFF;
        }
        const auto differs = std::mismatch(flash.begin(), flash.end(), expected.begin());
        EXPECT_EQ(differs.first, flash.end()) << "first difference at " << (differs.first - flash.begin());
        if (c.programmed == kImageBytes) {
            EXPECT_EQ(std::string(flash.begin() + 0x2020, flash.begin() + 0x2024), "DM02");
        }
    }
}

}  // namespace
}  // namespace tindle::test
