// Requests to end the program (the signals) on the flow, on the virtual clock: during a flash
// the flash goes on to its end and the program ends right after, with the status of what the
// drives hold; outside a flash the program ends at once; nothing is shown and no restart is
// asked for once a request came, and it is said once however many come.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "workflow/scenario_support.h"

namespace tindle::test {
namespace {

constexpr const char* kTitle = "Scenario update";
constexpr std::uint8_t kWriteBuffer = 0x3B;

// Waits, in steps of 10 ms of clock time, until the progress display of a flash has ticked:
// the workers are under way. (The screen, not the drive: reading the drive's log would wait
// for the drive, which a flashing worker keeps busy.)
bool waitForFlash(Scenario& s) {
    const Ticks limit = s.clock.now() + s.clock.ticksFromSeconds(600);
    while (s.clock.now() < limit) {
        const auto main = s.ui.window(kTitle);
        if (main.has_value() && main->control("pbar") != nullptr && main->control("pbar")->position >= 1) {
            return true;
        }
        s.clock.pause(s.clock.now() + s.clock.ticksFromSeconds(0.01));
    }
    return false;
}

// Waits, in steps of 10 ms of clock time, until the main window's status line reads `text`.
bool waitForStatus(Scenario& s, const std::string& text) {
    const Ticks limit = s.clock.now() + s.clock.ticksFromSeconds(600);
    while (s.clock.now() < limit) {
        const auto main = s.ui.window(kTitle);
        if (main.has_value() && main->control("lblMsg") != nullptr && main->control("lblMsg")->text == text) {
            return true;
        }
        s.clock.pause(s.clock.now() + s.clock.ticksFromSeconds(0.01));
    }
    return false;
}

struct Case {
    const char* name;
    std::map<int, int> digits;
    int drives;
    std::function<void(sim::DriveConfig&, int)> configure;
    std::function<void(Scenario&)> untilStop;  // the script up to the moment the signal comes
    const char* signal;
    std::int32_t exitCode;
    std::vector<bool> flashed;
    std::vector<std::string> said;        // each said exactly once
    std::vector<std::string> notShown;    // captions that must not appear after the request
};

const std::map<int, int> kAllDrives = {{kVariant, 0}, {kUpdateAllDrives, 1}, {kExitWhenDone, 1}, {kAnnounceSuccess, 1}};

const Case kCases[] = {
    {"DuringAFlashTheFlashEnds", kAllDrives, 1, {},
     [](Scenario& s) { ASSERT_TRUE(waitForFlash(s)); }, "SIGTERM", 0, {true},
     {"tindle: SIGTERM: the flash goes on to its end; the program ends when it is done\n",
      "tindle: the drives are flashed; the program ends as it was asked to\n"},
     {"Information"}},
    {"DuringAFlashThatFails", kAllDrives, 1,
     [](sim::DriveConfig& config, int) {
         // Late enough that the request comes while the download still runs: each command
         // takes clock time (a refused one takes none, and the failure ends the worker at once).
         config.timing.command = 0.005;
         config.faults.push_back({.kind = sim::FaultKind::Sense, .cdbPrefix = {kWriteBuffer}, .nth = 50, .times = 0});
     },
     [](Scenario& s) { ASSERT_TRUE(waitForFlash(s)); }, "SIGINT", 259, {false},
     {"tindle: SIGINT: the flash goes on to its end; the program ends when it is done\n",
      "tindle: the flash failed; the program ends as it was asked to\n"},
     {"Error"}},
    {"WhileTheFlashedDriveRestarts", kAllDrives, 1,
     [](sim::DriveConfig& config, int) {
         // The drive comes back slowly: the workers have ended, and the drives are still being
         // found again when the request comes. The flash is done, and the status says so.
         config.timing.restart = 30;
     },
     [](Scenario& s) { ASSERT_TRUE(waitForStatus(s, "Inquiry ...")); }, "SIGTERM", 0, {true},
     {"tindle: SIGTERM: the flash goes on to its end; the program ends when it is done\n",
      "tindle: the drives are flashed; the program ends as it was asked to\n"},
     {"Information"}},
    {"DuringAFlashWithARestartDue",
     {{kVariant, 8}, {kUpdateAllDrives, 1}, {kExitWhenDone, 1}, {kRestartAfterUpdate, 1}}, 1, {},
     [](Scenario& s) { ASSERT_TRUE(waitForFlash(s)); }, "SIGHUP", 3010, {true},
     {"tindle: the drives are flashed; the program ends as it was asked to\n",
      "tindle: a restart is still needed to finish the update\n"},
     {"Reboot Warning"}},
    {"AtTheNextDrivesQuestionNoFurtherDriveStarts",
     {{kVariant, 0}, {kUpdateAllDrives, 1}, {kExitWhenDone, 1}, {kRequireEmptyTray, 1}}, 2,
     [](sim::DriveConfig& config, int k) {
         // The second drive holds a disc another program keeps locked: its tray check asks.
         config.disc = k == 1;
         config.lockedByOther = k == 1;
     },
     [](Scenario& s) { ASSERT_TRUE(s.expect("Warning").has_value()); }, "SIGTERM", 259, {true, false},
     {"tindle: SIGTERM: the flash goes on to its end; the program ends when it is done\n",
      "tindle: not every drive was flashed; the program ends as it was asked to\n"},
     {"Error"}},
    {"AtTheMainWindow", {{kVariant, 0}}, 1, {}, [](Scenario& s) { ASSERT_TRUE(s.expect(kTitle).has_value()); },
     "SIGINT", 259, {false}, {"tindle: SIGINT: the program ends without an update\n"}, {}},
    {"AtTheStartupNotice", {{kVariant, 0}, {kNoticeLevel, 1}}, 1, {},
     [](Scenario& s) { ASSERT_TRUE(s.expect("Warning").has_value()); }, "SIGQUIT", 259, {false},
     {"tindle: SIGQUIT: the program ends without an update\n"}, {kTitle}},
    {"AtTheRestartPromptNoRestart",
     {{kVariant, 0}, {kUpdateAllDrives, 1}, {kRestartAfterUpdate, 1}, {kAskBeforeRestart, 1}}, 1, {},
     [](Scenario& s) { ASSERT_TRUE(s.expect("Reboot Warning").has_value()); }, "SIGTERM", 0, {true},
     {"tindle: SIGTERM: the program ends\n", "tindle: a restart is still needed to finish the update\n"}, {}},
};

class StopRequest : public ::testing::TestWithParam<Case> {};

TEST_P(StopRequest, EndsTheProgramAsItShould) {
    const Case& c = GetParam();
    Scenario s;
    for (int k = 0; k < c.drives; ++k) {
        auto config = sim::configForKind(sim::DriveKind::Standard);
        config.disc = false;
        if (c.configure) {
            c.configure(config, k);
        }
        s.addDrive(config);
    }
    std::vector<std::string> shownAfter;
    const std::int32_t exitCode = s.run(standardPackage(c.digits), {}, [&](Scenario& user) {
        c.untilStop(user);
        ASSERT_TRUE(user.stops.send(c.signal));
        // A second request while the program ends adds nothing.
        user.stops.send(c.signal);
        shownAfter = user.watchUntilEnded();
    });
    EXPECT_TRUE(s.endedByItself);
    EXPECT_EQ(exitCode, c.exitCode);
    for (std::size_t k = 0; k < c.flashed.size(); ++k) {
        EXPECT_EQ(holds(s.bench.drive(k), standardFirmware()), c.flashed[k]) << "drive " << k;
    }
    const std::string said = s.terminal.str();
    for (const std::string& line : c.said) {
        std::size_t n = 0;
        for (std::size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) {
            ++n;
        }
        EXPECT_EQ(n, 1u) << line << "\n---\n" << said;
    }
    EXPECT_EQ(s.services.restartRequests(), 0);
    // Nothing new is shown once the request came.
    for (const std::string& caption : c.notShown) {
        EXPECT_EQ(std::find(shownAfter.begin(), shownAfter.end(), caption), shownAfter.end()) << caption;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StopRequest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tindle::test
