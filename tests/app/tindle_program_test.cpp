// The packed tindle executable run on bench files with TINDLE_UI=headless: its exit status
// (the low 8 bits of the exit code) and the flash files the bench writes back.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

extern char** environ;

namespace tindle::test {
namespace {

namespace fs = std::filesystem;

struct ProcessRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return {};
    std::vector<std::uint8_t> bytes(size);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

std::string readText(const fs::path& path) {
    const auto bytes = readBytes(path);
    return {bytes.begin(), bytes.end()};
}

// Runs `argv` with `env` added to this process's environment, stdin from /dev/null.
ProcessRun run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& scratch) {
    const std::string outPath = (scratch / "stdout.txt").string();
    const std::string errPath = (scratch / "stderr.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = argv;
    std::vector<char*> rawArgs;
    for (auto& a : args) rawArgs.push_back(a.data());
    rawArgs.push_back(nullptr);
    std::vector<std::string> environment = env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // The display variables of the caller must not pick the Qt backend.
        if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
            entry.starts_with("QT_QPA_PLATFORM=") || entry.starts_with("TINDLE_")) {
            continue;
        }
        environment.push_back(entry);
    }
    std::vector<char*> rawEnv;
    for (auto& e : environment) rawEnv.push_back(e.data());
    rawEnv.push_back(nullptr);
    ProcessRun result;
    pid_t child = 0;
    if (posix_spawn(&child, rawArgs[0], &actions, nullptr, rawArgs.data(), rawEnv.data()) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = readText(outPath);
    result.err = readText(errPath);
    return result;
}

// The demo package with its settings replaced by `settings` (a JSON object's members).
std::string manifest(const std::string& settings) {
    return R"({"title": "Tindle process test", "model": "TINDLE DEMO DVD-RW DW1", "transferBlockSize": 4096,
  "settings": {)" + settings + R"(},
  "parts": [{"image": "demo_firmware.bin", "flag": "B", "newRevision": "DM02",
             "scrambleTable": "demo_scramble.bin",
             "records": [{"revisionLow": "DM00", "revisionHigh": "DM0~", "vendor": "TINDLE",
                          "product": "DEMO DVD-RW DW1"}]}]})";
}

// The eligible demo drive (with `faults`) and a drive the package does not fit.
std::string bench(const std::string& faults) {
    return R"({"saveOnExit": true, "drives": [
  {"kind": "standard", "root": "/dev/sr0", "vendor": "TINDLE", "product": "DEMO DVD-RW DW1", "revision": "DM01",
   "disc": false, "flash": {"size": 2097152, "saveTo": "sr0.out.bin"}, "faults": )" + faults + R"(},
  {"kind": "legacy", "root": "/dev/sr1", "disc": false, "flash": {"size": 131072, "saveTo": "sr1.out.bin"}}]})";
}

bool erased(const std::vector<std::uint8_t>& flash) {
    return !flash.empty() && std::all_of(flash.begin(), flash.end(), [](std::uint8_t b) { return b == 0xFF; });
}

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
    {"refused parameter touches no drive", R"("variant": 8)", "[]", {"/S", "/X"}, 3, false, false},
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
