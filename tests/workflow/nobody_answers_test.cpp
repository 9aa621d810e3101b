// Runs with nobody at the console (no terminal): every window takes its default answer, but no
// answer is made up that harms the machine. No restart is asked for, a window that waits for
// a person ends the run, and the tray check gives up instead of asking for ever. One case with
// a person shows the difference.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "workflow/scenario_support.h"

namespace tindle::test {
namespace {

std::size_t count(const std::string& text, const std::string& fragment) {
    std::size_t n = 0;
    for (std::size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) {
        ++n;
    }
    return n;
}

struct Case {
    const char* name;
    std::map<int, int> digits;
    bool disc;                // a disc another program holds locked in the drive
    bool person;              // a scripted person answers instead of nobody
    std::int32_t exitCode;
    bool flashed;
    int restartRequests;
    std::vector<std::string> said;  // lines on the terminal
    std::map<std::string, std::size_t> printedTimes;  // console texts and how often they appear
};

const std::string kRestartNeeded = "tindle: a restart is still needed to finish the update\n";
const std::string kEjectFailed = "Unable to eject the disc , maybe locked by other program";

const Case kCases[] = {
    {"RestartPromptClosesWithoutRestart",
     {{kVariant, 0}, {kRestartAfterUpdate, 1}, {kAskBeforeRestart, 1}, {kUpdateAllDrives, 1}, {kExitWhenDone, 1}},
     false, false, 0, true, 0, {kRestartNeeded}, {{"(nobody to answer: \"Reboot Warning\" closed", 1}}},
    {"ZephPromptWithOnlyARestartButtonClosesWithoutRestart",
     {{kVariant, 1}, {kRestartAfterUpdate, 1}, {kUpdateAllDrives, 1}, {kExitWhenDone, 1}}, false, false, 0, true, 0,
     {kRestartNeeded}, {{"(nobody to answer: \"Reboot Warning\" closed", 1}}},
    {"RestartWarningClosesWithoutRestart",
     {{kVariant, 3}, {kRestartAfterUpdate, 1}, {kAskBeforeRestart, 1}, {kUpdateAllDrives, 1}, {kExitWhenDone, 1}},
     false, false, 0, true, 0, {kRestartNeeded}, {{"(nobody to answer: \"Restart Warning\" closed", 1}}},
    {"RestartWithoutQuestionIsNotAskedForNobody",
     {{kVariant, 0}, {kRestartAfterUpdate, 1}, {kUpdateAllDrives, 1}, {kExitWhenDone, 1}}, false, false, 0, true, 0,
     {kRestartNeeded}, {}},
    {"UnattendedRestartIsDueAndNotAskedFor",
     {{kVariant, 8}, {kRestartAfterUpdate, 1}, {kUpdateAllDrives, 1}, {kExitWhenDone, 1}}, false, false, 3010, true,
     0, {kRestartNeeded}, {}},
    {"RestartWithoutQuestionWithAPerson",
     {{kVariant, 0}, {kRestartAfterUpdate, 1}, {kUpdateAllDrives, 1}, {kExitWhenDone, 1}}, false, true, 0, true, 1,
     {}, {}},
    {"MainWindowWaitingForUpdateEndsTheRun", {{kVariant, 0}}, false, false, 259, false, 0,
     {"tindle: nobody is at the console to press Update or Close; the run ends without an update\n"}, {}},
    {"MainWindowAfterTheUpdateEndsTheRun", {{kVariant, 0}, {kUpdateAllDrives, 1}}, false, false, 0, true, 0,
     {"tindle: nobody is at the console to close the window; the run ends\n"}, {}},
    {"TrayCheckGivesUpAfterThreePasses",
     {{kVariant, 0}, {kRequireEmptyTray, 1}, {kUpdateAllDrives, 1}, {kExitWhenDone, 1}}, true, false, 259, false, 0,
     {"tindle: sr0: the tray check gave up after 3 passes: the drive still holds a disc and nobody can take it out; "
      "the drive is not flashed\n"},
     {{kEjectFailed, 3}, {"Unable to flash firmware. Please contact with your vendor !", 1}}},
};

class NobodyAnswers : public ::testing::TestWithParam<Case> {};

TEST_P(NobodyAnswers, HarmsNothing) {
    const Case& c = GetParam();
    MemoryConsole console;
    // Without a console the script is the person; it answers nothing here, and nothing asks.
    Scenario s(c.person ? toolkit::HeadlessOptions{} : console.options());
    auto config = sim::configForKind(sim::DriveKind::Standard);
    config.driveRoot = "/dev/sr0";
    config.disc = c.disc;
    config.lockedByOther = c.disc;
    auto& drive = s.addDrive(config);
    const std::int32_t exitCode = s.run(standardPackage(c.digits), {}, [](Scenario&) {});
    EXPECT_TRUE(s.endedByItself) << "the run waited for an answer nobody gives";
    EXPECT_EQ(exitCode, c.exitCode);
    EXPECT_EQ(holds(drive, standardFirmware()), c.flashed);
    EXPECT_EQ(s.services.restartRequests(), c.restartRequests);
    const std::string said = s.terminal.str();
    for (const std::string& line : c.said) {
        EXPECT_EQ(count(said, line), 1u) << line << "\n---\n" << said;
    }
    if (c.said.empty()) {
        EXPECT_EQ(said.find("restart is still needed"), std::string::npos) << said;
    }
    const std::string printed = console.printed();
    for (const auto& [text, times] : c.printedTimes) {
        EXPECT_EQ(count(printed, text), times) << text << "\n---\n" << printed;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NobodyAnswers, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tindle::test
