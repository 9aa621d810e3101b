// Bad input found by measurement, each refused with one line and nothing touched: a FIFO as
// the image file (which once hung the program), line breaks in refused values, and bench
// files that name a folder as a flash file or give flash sizes that do not fit.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "packed_program.h"
#include "support/temp_dir.h"

namespace tindle::test {
namespace {

// One drive whose `flash` member is given.
std::string benchWithFlash(const std::string& flash) {
    return R"({"drives": [{"kind": "standard", "root": "/dev/sr0", "vendor": "TINDLE", "product": "DEMO DVD-RW DW1",
   "revision": "DM01", "disc": false, "flash": )" + flash + "}]}";
}

struct Case {
    const char* name;
    std::vector<std::string> arguments;  // after the package; "FIFO" stands for the FIFO's path
    std::string platform;                // TINDLE_PLATFORM; "BENCH" stands for bench.json's path
    std::string bench;                   // written to bench.json
    std::string err;                     // all of stderr; "DIR" stands for the scratch folder
    bool usageRefusal;                   // a refused parameter: its exit status is not 0
};

const Case kCases[] = {
    {"FIFO as the image file", {"FIFO"}, "sim:BENCH", benchWithFlash(R"({"size": 2097152})"),
     "tindle: parameter \"DIR/image.fifo\" refused: it is not a regular file (a FIFO, socket or device), so not "
     "an image file\n",
     true},
    {"line break in a parameter", {"/S", "/X\nrm -rf"}, "sim:BENCH", benchWithFlash(R"({"size": 2097152})"),
     "tindle: parameter \"/X\\x0Arm -rf\" refused: it is neither /S nor an existing image file\n", true},
    {"line break in TINDLE_PLATFORM", {"/S"}, "simm:\nx", "",
     "tindle: TINDLE_PLATFORM must be \"linux\" or \"sim:FILE\", not \"simm:\\x0Ax\"\n", false},
    {"folder as a flash file", {"/S"}, "sim:BENCH", benchWithFlash(R"({"size": 2097152, "file": "folder"})"),
     "tindle: bench file \"DIR/bench.json\": drives[0].flash.file: \"DIR/folder\" is a folder, not a flash file\n",
     false},
    {"flash size 2^32", {"/S"}, "sim:BENCH", benchWithFlash(R"({"size": 4294967296})"),
     "tindle: bench file \"DIR/bench.json\": drives[0].flash.size: must be a whole number within 1..67108864\n",
     false},
    {"flash size 1e300", {"/S"}, "sim:BENCH", benchWithFlash(R"({"size": 1e300})"),
     "tindle: bench file \"DIR/bench.json\": drives[0].flash.size: must be a whole number within 1..67108864\n",
     false},
    {"flash size -1", {"/S"}, "sim:BENCH", benchWithFlash(R"({"size": -1})"),
     "tindle: bench file \"DIR/bench.json\": drives[0].flash.size: must be a whole number within 1..67108864\n",
     false},
    {"bench file is a folder", {"/S"}, "sim:DIR/folder", "",
     "tindle: bench file \"DIR/folder\": is a folder\n", false},
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

class BadInput : public ::testing::TestWithParam<Case> {};

TEST_P(BadInput, IsRefusedWithOneLine) {
    const Case& c = GetParam();
    TempDir dir;
    const fs::path root = dir.path();
    std::filesystem::create_directories(root / "folder");
    ASSERT_EQ(::mkfifo((root / "image.fifo").c_str(), 0600), 0);
    ASSERT_EQ(run({TINDLE_DEMO_FIRMWARE_EXE, root.string()}, {}, root).status, 0);
    // Unattended: a refused parameter must not end with status 0.
    dir.write("manifest.json", manifest(R"("variant": 8, "noticeLevel": 1)"));
    const ProcessRun pack = run({TINDLE_PACK_EXE, "build", (root / "manifest.json").string(), "-o",
                                 (root / "package").string(), "--exe", TINDLE_EXE},
                                {}, root);
    ASSERT_EQ(pack.status, 0) << pack.err;
    if (!c.bench.empty()) dir.write("bench.json", c.bench);

    std::vector<std::string> argv{(root / "package").string()};
    for (const std::string& a : c.arguments) argv.push_back(a == "FIFO" ? (root / "image.fifo").string() : a);
    const std::string platform = replaced(replaced(c.platform, "BENCH", (root / "bench.json").string()), "DIR",
                                          root.string());
    const ProcessRun program = run(argv,
                                   {"TINDLE_PLATFORM=" + platform, "TINDLE_UI=headless",
                                    "TINDLE_TRACE=" + (root / "trace.txt").string()},
                                   root);
    EXPECT_EQ(program.err, replaced(c.err, "DIR", root.string()));
    EXPECT_EQ(std::count(program.err.begin(), program.err.end(), '\n'), 1);
    EXPECT_EQ(program.out, "");
    if (c.usageRefusal) {
        EXPECT_NE(program.status, 0);
    } else {
        EXPECT_EQ(program.status, 1);
    }
    EXPECT_FALSE(fs::exists(root / "trace.txt") && !readText(root / "trace.txt").empty());
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             std::string name = param.param.name;
                             std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
                             return name;
                         });

}  // namespace
}  // namespace tindle::test
