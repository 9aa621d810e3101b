// The packed tindle executable run on bench files with TINDLE_UI=headless: its exit status
// (the low 8 bits of the exit code) and the flash files the bench writes back.
#include <algorithm>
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
    EXPECT_EQ(!trace.empty(), c.commandsSent) << trace.substr(0, 400);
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

}  // namespace
}  // namespace tindle::test
