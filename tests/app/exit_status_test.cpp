// The exit status of whole-program runs of the packed program on the bench, in the console
// with nobody at it (stdin is not a terminal): each failure and success kind ends with its
// status, says what a person would need to know on stderr, and no run asks the system for a
// restart (the bench's machine folder records every request the simulated system receives).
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

struct Case {
    const char* name;
    std::string settings;                // the manifest's settings
    std::vector<std::string> arguments;
    std::string drive;                   // more members of the eligible drive's bench entry
    std::string system;                  // the bench file's system section; empty: none
    std::vector<std::string> env;        // besides TINDLE_PLATFORM
    int status;
    bool flashed;
    std::vector<std::string> said;       // lines stderr must hold
    // How the program is made: packed from the manifest, the template as built (no firmware), or
    // packed and then damaged.
    enum class Program { Packed, Template, Damaged } program = Program::Packed;
};

const std::string kConsole = "TINDLE_UI=headless";
const std::string kRestartNeeded = "tindle: a restart is still needed to finish the update\n";
const std::string kFailed =
    "tindle: sr0: the download by scheme B (microcode with profile) failed: download failed (42); last failed "
    "command 3B 05 01 00 00 00 00 10 00 00 00 00: sense 3/0C/00\n";
const std::string kRefusedWrite = R"("faults": [{"kind": "sense", "cdb": "3B", "times": 0}],)";

#ifdef TINDLE_WITH_QT
constexpr bool kQtBuilt = true;
#else
constexpr bool kQtBuilt = false;
#endif

const Case kCases[] = {
    {"SuccessPlainSilent", R"("variant": 0)", {"/S"}, "", "", {kConsole}, 0, true, {}},
    {"SuccessUnattended", R"("variant": 8)", {"/S"}, "", "", {kConsole}, 0, true, {}},
    {"SuccessUnattendedRestartDue", R"("variant": 8, "restartAfterUpdate": true)", {"/S"}, "", "", {kConsole}, 194,
     true, {kRestartNeeded}},
    {"SuccessRestartPromptAnsweredForNobody",
     R"("variant": 0, "restartAfterUpdate": true, "askBeforeRestart": true, "updateAllDrives": true,
        "exitWhenDone": true)",
     {}, "", "", {kConsole}, 0, true, {kRestartNeeded}},
    {"SuccessRestartWithoutQuestionNotMadeForNobody",
     R"("variant": 0, "restartAfterUpdate": true, "updateAllDrives": true, "exitWhenDone": true)", {}, "", "",
     {kConsole}, 0, true, {kRestartNeeded}},
    {"SuccessZephPromptAnsweredForNobody",
     R"("variant": 1, "restartAfterUpdate": true, "updateAllDrives": true, "exitWhenDone": true)", {}, "", "",
     {kConsole}, 0, true, {kRestartNeeded}},
    {"FlashFailedPlainNotSilent", R"("variant": 0, "updateAllDrives": true, "exitWhenDone": true)", {},
     kRefusedWrite, "", {kConsole}, 3, false, {kFailed}},
    {"FlashFailedUnattended", R"("variant": 8)", {"/S"}, kRefusedWrite, "", {kConsole}, 3, false, {kFailed}},
    {"RefusedParameter", R"("variant": 0)", {"/X"}, "", "", {kConsole}, 2, false,
     {"tindle: parameter \"/X\" refused: it is neither /S nor an existing image file\n"}},
    {"AccessDenied", R"("variant": 0)", {}, "", R"("system": {"administrator": false},)", {kConsole}, 3, false,
     {"tindle: cannot start: access denied: flashing drives needs administrator rights\n"}},
    {"BatteryTooLow", R"("variant": 0, "checkBattery": true)", {}, "",
     R"("system": {"power": {"mainsOnline": false, "batteryFlag": 2}},)", {kConsole}, 3, false,
     {"tindle: cannot start: the battery is low and the mains adapter is offline\n"}},
    {"NoFirmware", "", {}, "", "", {kConsole}, 3, false, {"tindle: cannot start: the package holds no firmware\n"},
     Case::Program::Template},
    {"DamagedPackage", R"("variant": 0)", {"/S"}, "", "", {kConsole}, 1, false,
     {"tindle: damaged package: its contents do not match the SHA-256 digest recorded when it was built\n"},
     Case::Program::Damaged},
    {"NoQualifyingDrivePlain", R"("variant": 0)", {}, R"("product": "OTHER DRIVE",)", "", {kConsole}, 0, false,
     {"tindle: no drive qualifies for this package\n"}},
    {"NoQualifyingDriveUnattended", R"("variant": 8)", {"/S"}, R"("product": "OTHER DRIVE",)", "", {kConsole}, 3,
     false, {"tindle: no drive qualifies for this package\n"}},
    {"MainWindowWaitingForNobody", R"("variant": 0)", {}, "", "", {kConsole}, 3, false,
     {"tindle: nobody is at the console to press Update or Close; the run ends without an update\n"}},
    {"TrayCheckGivesUp",
     R"("variant": 0, "requireEmptyTray": true, "updateAllDrives": true, "exitWhenDone": true)", {},
     R"("disc": true, "lockedByOther": true,)", "", {kConsole}, 3, false,
     {"tindle: sr0: the tray check gave up after 3 passes: the drive still holds a disc and nobody can take it "
      "out; the drive is not flashed\n"}},
    {"UnknownWindowBackend", R"("variant": 0)", {"/S"}, "", "", {"TINDLE_UI=fancy"}, 1, false,
     {"tindle: TINDLE_UI must be \"headless\", \"console\" or \"qt\", not \"fancy\"\n"}},
    {"UnreachableDisplayFallsBackToTheConsole", R"("variant": 0)", {"/S"}, "", "", {"DISPLAY=:65001"}, 0, true,
     kQtBuilt ? std::vector<std::string>{"tindle: no display can be reached (DISPLAY \":65001\": cannot connect to "
                                         "the X server); the windows run in the console\n"}
              : std::vector<std::string>{}},
};

std::string benchFile(const Case& c) {
    const std::string disc = c.drive.find("\"disc\"") == std::string::npos ? R"("disc": false, )" : "";
    return "{\"saveOnExit\": true, \"machine\": \"machine\", " + c.system + R"(
  "drives": [{"kind": "standard", "root": "/dev/sr0", "vendor": "TINDLE", "product": "DEMO DVD-RW DW1",
              "revision": "DM01", )" +
           disc + c.drive + R"( "flash": {"size": 2097152, "saveTo": "sr0.out.bin"}}]})";
}

class ExitStatus : public ::testing::TestWithParam<Case> {};

TEST_P(ExitStatus, TellsTheTruthAndRestartsNothing) {
    const Case& c = GetParam();
    TempDir dir;
    const fs::path root = dir.path();
    ASSERT_EQ(run({TINDLE_DEMO_FIRMWARE_EXE, root.string()}, {}, root).status, 0);
    fs::path program = TINDLE_EXE;
    if (c.program != Case::Program::Template) {
        std::string settings = c.settings;
        settings.erase(std::remove(settings.begin(), settings.end(), '\n'), settings.end());
        dir.write("manifest.json", manifest(settings));
        const ProcessRun pack = run({TINDLE_PACK_EXE, "build", (root / "manifest.json").string(), "-o",
                                     (root / "package").string(), "--exe", TINDLE_EXE},
                                    {}, root);
        ASSERT_EQ(pack.status, 0) << pack.err;
        program = root / "package";
        if (c.program == Case::Program::Damaged) {
            // One byte of the image changed on the way (the image follows the 6188-byte block):
            // the digest no longer holds.
            std::vector<std::uint8_t> bytes = readBytes(program);
            const auto at = packageSections(bytes);
            ASSERT_TRUE(at.has_value());
            bytes[at->package + 6188 + 0x1000] ^= 0x01;
            dir.write("package", std::span<const std::uint8_t>(bytes));
            fs::permissions(program, fs::perms::owner_all);
        }
    }
    dir.write("bench.json", benchFile(c));

    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    std::vector<std::string> env = c.env;
    env.push_back("TINDLE_PLATFORM=sim:" + (root / "bench.json").string());
    const ProcessRun result = run(argv, env, root);
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    for (const std::string& line : c.said) {
        EXPECT_NE(result.err.find(line), std::string::npos) << line << "\n---\n" << result.err;
    }
    if (c.status == 1 || c.status == 2) {
        // Refused before any window: one line, nothing shown, no drive touched.
        EXPECT_EQ(result.err, c.said.front());
        EXPECT_EQ(result.out, "");
    }
    const auto flash = readBytes(root / "sr0.out.bin");
    const auto firmware = readBytes(root / "demo_firmware.bin");
    if (c.status != 1) {
        ASSERT_EQ(flash.size(), 2097152u);
        EXPECT_EQ(std::equal(firmware.begin(), firmware.end(), flash.begin()), c.flashed);
    }
    // No run here had a person to answer for it: no restart was ever asked for.
    EXPECT_EQ(readText(root / "machine" / "restart-requests"), "");
    // The media polling is as it was.
    if (c.status != 1) {
        EXPECT_EQ(readText(root / "machine" / "block" / "sr0" / "events_poll_msecs"), "2000\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ExitStatus, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tindle::test
