// Whole update runs: start-up, drive list, controller, workers and the result, on the
// simulated bench and the virtual clock, with a scripted user. Each case checks what the user
// saw, the exit code and what every drive holds afterwards.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "workflow/scenario_support.h"

namespace tindle::test {
namespace {

// Runs the whole program once per row of a table. Each row supplies a package builder, the drives
// for the bench, command-line arguments and a script that plays the user. It also gives the
// captions the user must have seen, the exit code, which drives must hold the new firmware, and
// optional extra checks. The single parameterized test adds the drives first, then calls
// Scenario::run, which builds the package, starts the script on its own clock thread and returns
// the exit code. It then compares the recorded captions, the exit code and every drive's flash,
// and runs the row's extra checks last.
constexpr const char* kTitle = "Scenario update";

// Starts from the simulated Standard drive and sets only whether a disc is loaded; rows that need
// another revision, an open tray or a lock change the returned config themselves.
sim::DriveConfig standardDrive(bool disc = false) {
    sim::DriveConfig config = sim::configForKind(sim::DriveKind::Standard);
    config.disc = disc;
    return config;
}

// One table row; `drives` runs before the program starts, so drive k on the bench is entry k of
// `flashed`.
struct Case {
    const char* name;
    // A function rather than a value, so each run builds its own description from standardPackage.
    std::function<PackageDescription()> package;
    std::function<void(Scenario&)> drives;
    std::vector<std::string> arguments;
    std::function<void(Scenario&)> user;
    std::vector<std::string> captions;  // every window the user saw, in order
    std::int32_t exitCode;
    std::vector<bool> flashed;          // per drive: holds the new firmware, else untouched
    // Optional; the test calls it only when it is set, after the flash checks.
    std::function<void(Scenario&)> more;
};

// The same digits for every variant-8 case: unattended, notice level 1, all drives.
std::map<int, int> unattendedDigits(bool restart) {
    // Only the restart digit differs between callers; rows built with restart set expect exit code
    // 3010 and still no restart request from the system services.
    return {{kVariant, 8}, {kNoticeLevel, 1}, {kRestartAfterUpdate, restart ? 1 : 0}, {kAnnounceSuccess, 1},
            {kUpdateAllDrives, 1}, {kExitWhenDone, 1}};
}

// A box the user leaves alone: it must be gone 3 s of clock time after it appeared.
void closesItselfAfter(Scenario& s, const std::string& caption, double seconds) {
    // expect records the window in `seen`, so every box checked here also counts toward the row's
    // caption list.
    const auto shown = s.expect(caption);
    ASSERT_TRUE(shown.has_value()) << caption;
    // Timing starts once the window is seen, not when the program created it.
    const double from = s.seconds();
    // The window is given one second beyond the expected life; the program ending also counts as
    // the window being gone.
    ASSERT_TRUE(s.waitGoneOrEnded(caption, seconds + 1.0)) << caption;
    // A box that closes more than 0.15 s early or late fails here even if it did close within the
    // extra second.
    EXPECT_NEAR(s.seconds() - from, seconds, 0.15) << caption;
}

const Case kCases[] = {
    {"InteractiveVariant0",
     [] {
         // The interactive edition with the notice, the empty-tray check and a restart question
         // after success.
         return standardPackage({{kVariant, 0}, {kNoticeLevel, 1}, {kRequireEmptyTray, 1}, {kRestartAfterUpdate, 1},
                                 {kAskBeforeRestart, 1}, {kAnnounceSuccess, 1}});
     },
     [](Scenario& s) { s.addDrive(standardDrive(/*disc=*/true)); },
     {},
     [](Scenario& s) {
         const auto notice = s.expect("Warning");
         ASSERT_TRUE(notice.has_value());
         // The notice names the package's model string, which PackageDescription defaults to "SIM
         // DRIVE".
         EXPECT_NE(notice->texts().find("This flash utility only supports SIM DRIVE drive."), std::string::npos);
         // ui.press rather than s.press: s.press would call expect again and record the same
         // window a second time in `captions`.
         s.ui.press("Warning", "Yes");
         const auto main = s.expect(kTitle);
         ASSERT_TRUE(main.has_value());
         const auto* list = main->control("cboDrives");
         ASSERT_NE(list, nullptr);
         ASSERT_EQ(list->items.size(), 1u);
         // The drive list shows the drive's current revision, 1.00 from the Standard config,
         // before flashing.
         EXPECT_NE(list->items[0].find("1.00"), std::string::npos) << list->items[0];
         s.ui.press(kTitle, "cmdUpdate");
         // The tray check ejects the disc and asks for it to be taken out.
         const auto remove = s.expect("Warning");
         ASSERT_TRUE(remove.has_value());
         EXPECT_NE(remove->texts().find("Please remove the disc."), std::string::npos) << remove->texts();
         // The disc was loaded, so the tray check has opened the tray by the time it asks.
         EXPECT_TRUE(s.bench.drive(0).trayOpen());
         // Taking the disc out on the bench before pressing OK lets the next tray check find an
         // empty tray and go on to flash.
         s.bench.drive(0).setDisc(false);
         s.ui.press("Warning", "OK");
         const auto success = s.expect("Information");
         ASSERT_TRUE(success.has_value());
         EXPECT_NE(success->texts().find("Firmware has been updated successfully !"), std::string::npos);
         // ui.window only reads the screen, so the main window stays recorded once.
         const auto after = s.ui.window(kTitle);
         ASSERT_TRUE(after.has_value());
         ASSERT_EQ(after->control("cboDrives")->items.size(), 1u);
         // After flashing, the list is refreshed and shows the new revision 1.10.
         EXPECT_NE(after->control("cboDrives")->items[0].find("1.10"), std::string::npos)
             << after->control("cboDrives")->items[0];
         EXPECT_EQ(after->control("lblMsg")->text, "Done.");
         s.ui.press("Information", "OK");
         // Declining the restart is why the row's extra checks expect zero restart requests.
         s.press("Reboot Warning", "cmdRebootLater");
     },
     {"Warning", kTitle, "Warning", "Information", "Reboot Warning"},
     0,
     {true},
     [](Scenario& s) {
         EXPECT_EQ(s.bench.drive(0).reportedRevision(), "1.10");
         EXPECT_FALSE(s.bench.drive(0).trayOpen());
         EXPECT_EQ(s.services.restartRequests(), 0);
     }},

    {"UnattendedSilentSuccess",
     [] { return standardPackage(unattendedDigits(false)); },
     [](Scenario& s) { s.addDrive(standardDrive()); },
     {"/S"},
     [](Scenario& s) { closesItselfAfter(s, "Warning", 3.0); },
     {"Warning"},
     0,
     {true},
     {}},

    {"UnattendedSilentSuccessWithRestart",
     [] { return standardPackage(unattendedDigits(true)); },
     [](Scenario& s) { s.addDrive(standardDrive()); },
     {"/S"},
     [](Scenario& s) {
         closesItselfAfter(s, "Warning", 3.0);
         closesItselfAfter(s, "Reboot Warning", 3.0);
     },
     {"Warning", "Reboot Warning"},
     3010,
     {true},
     [](Scenario& s) { EXPECT_EQ(s.services.restartRequests(), 0); }},

    {"UnattendedSilentFailure",
     [] { return standardPackage(unattendedDigits(false)); },
     [](Scenario& s) {
         auto& drive = s.addDrive(standardDrive());
         // Every command starting with 0x3B, the SCSI WRITE BUFFER opcode, fails with a sense
         // error, so the firmware never reaches the flash and the drive must stay erased.
         drive.injectFault({.kind = sim::FaultKind::Sense, .cdbPrefix = {0x3B}, .nth = 1, .times = 0});
     },
     {"/S"},
     [](Scenario& s) { closesItselfAfter(s, "Warning", 3.0); },
     {"Warning"},
     259,
     {false},
     {}},

    {"SilentFailureInThePlainEditionExits259",
     [] { return standardPackage({{kVariant, 0}}); },
     [](Scenario& s) {
         auto& drive = s.addDrive(standardDrive());
         drive.injectFault({.kind = sim::FaultKind::Sense, .cdbPrefix = {0x3B}, .nth = 1, .times = 0});
     },
     {"/S"},
     [](Scenario&) {},
     {},
     259,
     {false},
     {}},

    {"UnattendedFailureBoxClosesItself",
     [] { return standardPackage(unattendedDigits(false)); },
     [](Scenario& s) {
         auto& drive = s.addDrive(standardDrive());
         drive.injectFault({.kind = sim::FaultKind::Sense, .cdbPrefix = {0x3B}, .nth = 1, .times = 0});
     },
     {},
     [](Scenario& s) {
         closesItselfAfter(s, "Warning", 3.0);
         // The close timer starts before the one-second pause that precedes the box.
         closesItselfAfter(s, "Error", 2.0);
         // The text comes from the Error box that expect recorded just before.
         EXPECT_TRUE(s.sawText("Unable to flash firmware. Please contact with your vendor !"));
     },
     {"Warning", "Error"},
     259,
     {false},
     {}},

    {"UnattendedSuccessBoxesCloseThemselves",
     [] { return standardPackage(unattendedDigits(true)); },
     [](Scenario& s) { s.addDrive(standardDrive()); },
     {},
     [](Scenario& s) {
         closesItselfAfter(s, "Warning", 3.0);
         closesItselfAfter(s, "Information", 3.0);
         closesItselfAfter(s, "Reboot Warning", 3.0);
     },
     {"Warning", "Information", "Reboot Warning"},
     3010,
     {true},
     [](Scenario& s) { EXPECT_EQ(s.services.restartRequests(), 0); }},

    {"TrayOpenWithoutDiscIsClosedWithoutWarning",
     [] { return standardPackage({{kVariant, 0}, {kRequireEmptyTray, 1}, {kExitWhenDone, 1}}); },
     [](Scenario& s) {
         // The tray starts open with no disc; the captions expect no warning window, and the extra
         // check expects the tray to be closed after the run.
         auto config = standardDrive(false);
         config.trayOpen = true;
         s.addDrive(config);
     },
     {},
     [](Scenario& s) { s.press(kTitle, "cmdUpdate"); },
     {kTitle},
     0,
     {true},
     [](Scenario& s) { EXPECT_FALSE(s.bench.drive(0).trayOpen()); }},

    {"TrayCheckWithLockedDiscAsksUntilRemovedByHand",
     [] { return standardPackage({{kVariant, 0}, {kRequireEmptyTray, 1}, {kExitWhenDone, 1}}); },
     [](Scenario& s) {
         auto config = standardDrive(true);
         // The simulated lock makes the eject fail, so the tray check cannot open the tray.
         config.lockedByOther = true;
         s.addDrive(config);
     },
     {},
     [](Scenario& s) {
         s.press(kTitle, "cmdUpdate");
         const std::string failed = "Unable to eject the disc , maybe locked by other program";
         const auto first = s.expect("Warning");
         ASSERT_TRUE(first.has_value());
         EXPECT_NE(first->texts().find(failed), std::string::npos) << first->texts();
         s.ui.press("Warning", "OK");
         // Still locked: the next pass says the same.
         const auto second = s.expect("Warning");
         ASSERT_TRUE(second.has_value());
         EXPECT_NE(second->texts().find(failed), std::string::npos);
         // The first flash byte is still the erased value 0xFF.
         EXPECT_EQ(s.bench.drive(0).flash()[0], 0xFF);  // nothing flashed while the disc is in
         // Both lock and disc are cleared before OK, so the next pass succeeds and the flash
         // proceeds.
         s.bench.drive(0).setLockedByOther(false);
         s.bench.drive(0).setDisc(false);
         s.ui.press("Warning", "OK");
     },
     {kTitle, "Warning", "Warning"},
     0,
     {true},
     {}},

    {"AllDrivesOneOfSixteenFails",
     [] { return standardPackage({{kVariant, 0}, {kUpdateAllDrives, 1}}); },
     [](Scenario& s) {
         // Sixteen identical drives; only drive 5 gets the write fault, matching the single false
         // entry in `flashed`.
         for (int k = 0; k < 16; ++k) {
             auto& drive = s.addDrive(standardDrive());
             if (k == 5) {
                 drive.injectFault({.kind = sim::FaultKind::Sense, .cdbPrefix = {0x3B}, .nth = 1, .times = 0});
             }
         }
     },
     {},
     [](Scenario& s) {
         // Waits up to the default 600 s, covering all sixteen workers.
         ASSERT_TRUE(s.expect("Error").has_value());
         EXPECT_TRUE(s.sawText("Unable to flash firmware. Please contact with your vendor !"));
         // The message comes after every worker has ended: the others are flashed by now.
         for (std::size_t k = 0; k < 16; ++k) {
             if (k != 5) {
                 EXPECT_TRUE(holds(s.bench.drive(k), standardFirmware())) << "drive " << k;
             }
         }
         s.ui.press("Error", "OK");
     },
     {"Error"},
     259,
     {true, true, true, true, true, false, true, true, true, true, true, true, true, true, true, true},
     {}},

    {"SameRevisionPromptYesFlashes",
     [] { return standardPackage({{kVariant, 0}, {kWarnSameRevision, 1}, {kExitWhenDone, 1}}); },
     [](Scenario& s) {
         auto config = standardDrive();
         // The drive already reports the package's new revision, 1.10, which triggers the
         // same-revision prompt.
         config.revision = "1.10";
         s.addDrive(config);
     },
     {},
     [](Scenario& s) {
         s.press(kTitle, "cmdUpdate");
         s.press("Warning", "cmdYes");
     },
     {kTitle, "Warning"},
     0,
     {true},
     {}},

    {"SameRevisionPromptNoEnds",
     [] { return standardPackage({{kVariant, 0}, {kWarnSameRevision, 1}, {kExitWhenDone, 1}}); },
     [](Scenario& s) {
         auto config = standardDrive();
         config.revision = "1.10";
         s.addDrive(config);
     },
     {},
     [](Scenario& s) {
         s.press(kTitle, "cmdUpdate");
         s.press("Warning", "cmdNo");
     },
     {kTitle, "Warning"},
     0,
     {false},
     {}},

    {"NewerRevisionPromptYesFlashes",
     [] { return standardPackage({{kVariant, 0}, {kWarnIfNewer, 1}, {kExitWhenDone, 1}}); },
     [](Scenario& s) {
         auto config = standardDrive();
         // 1.20 is newer than 1.10 but still inside the package record's range of 1.00 to 1.99, so
         // the drive stays eligible and gets the newer-revision prompt.
         config.revision = "1.20";
         s.addDrive(config);
     },
     {},
     [](Scenario& s) {
         s.press(kTitle, "cmdUpdate");
         s.press("Warning", "cmdYes");
     },
     {kTitle, "Warning"},
     0,
     {true},
     [](Scenario& s) { EXPECT_EQ(s.bench.drive(0).reportedRevision(), "1.10"); }},

    {"Variant1ConfirmsAndEjects",
     [] { return standardPackage({{kVariant, 1}, {kRequireEmptyTray, 1}, {kExitWhenDone, 1}}); },
     [](Scenario& s) { s.addDrive(standardDrive(/*disc=*/true)); },
     {},
     [](Scenario& s) {
         s.press(kTitle, "cmdUpdate");
         // The confirmation shows the drive's current and the package's new revision.
         const auto confirm = s.expect("Update Confirm ...");
         ASSERT_TRUE(confirm.has_value());
         EXPECT_EQ(confirm->control("lblOldFW")->text, "1.00");
         EXPECT_EQ(confirm->control("lblNewFW")->text, "1.10");
         s.ui.press("Update Confirm ...", "cmdOK");
         // OK on the second box leaves the tray open after the flash, as the extra check expects.
         s.press("Firmware Updater", "cmdOK");
     },
     {kTitle, "Update Confirm ...", "Firmware Updater"},
     0,
     {true},
     [](Scenario& s) { EXPECT_TRUE(s.bench.drive(0).trayOpen()); }},

    {"Variant9EjectDeclinedFlashesWithTheDiscInside",
     [] { return standardPackage({{kVariant, 9}, {kRequireEmptyTray, 1}, {kExitWhenDone, 1}}); },
     [](Scenario& s) { s.addDrive(standardDrive(/*disc=*/true)); },
     {},
     [](Scenario& s) {
         s.press(kTitle, "cmdUpdate");
         s.press("Update Confirm ...", "cmdOK");
         // Cancel on the same box keeps the tray closed, and the drive is still flashed with the
         // disc inside.
         s.press("Firmware Updater", "cmdCancel");
     },
     {kTitle, "Update Confirm ...", "Firmware Updater"},
     0,
     {true},
     [](Scenario& s) { EXPECT_FALSE(s.bench.drive(0).trayOpen()); }},

    {"Variant9ConfirmationCancelledEnds",
     [] { return standardPackage({{kVariant, 9}, {kRequireEmptyTray, 1}}); },
     [](Scenario& s) { s.addDrive(standardDrive()); },
     {},
     [](Scenario& s) {
         s.press(kTitle, "cmdUpdate");
         // Cancelling the confirmation ends the run without any write, so the drive stays erased.
         s.press("Update Confirm ...", "cmdCancel");
     },
     {kTitle, "Update Confirm ..."},
     0,
     {false},
     {}},

    {"Variant3WarningDeclinedStopsTheRunOnly",
     [] { return standardPackage({{kVariant, 3}}); },
     [](Scenario& s) { s.addDrive(standardDrive()); },
     {},
     [](Scenario& s) {
         s.press(kTitle, "cmdUpdate");
         s.press("Warning Information", "cmdCancel");
         // The program stays after the warning is declined; the main window must still offer the
         // update.
         ASSERT_TRUE(s.ui.waitForWindowGone("Warning Information", 60));
         const auto main = s.ui.window(kTitle);
         ASSERT_TRUE(main.has_value()) << "the program stays";
         EXPECT_TRUE(main->control("cmdUpdate")->enabled);
         // s.press records the main window again, which is why kTitle appears twice in this row's
         // captions.
         s.press(kTitle, "cmdClose");
     },
     {kTitle, "Warning Information", kTitle},
     0,
     {false},
     {}},

    {"Variant5WarningDeclinedStopsTheRunOnly",
     [] { return standardPackage({{kVariant, 5}}); },
     [](Scenario& s) { s.addDrive(standardDrive()); },
     {},
     [](Scenario& s) {
         s.press(kTitle, "cmdUpdate");
         s.press("Warning Information", "cmdCancel");
         ASSERT_TRUE(s.ui.waitForWindowGone("Warning Information", 60));
         EXPECT_TRUE(s.ui.window(kTitle)->control("cmdUpdate")->enabled);
         s.press(kTitle, "cmdClose");
     },
     {kTitle, "Warning Information", kTitle},
     0,
     {false},
     {}},
};

// Each row of kCases becomes one instance of this fixture.
class ScenarioUpdate : public ::testing::TestWithParam<Case> {};

TEST_P(ScenarioUpdate, Runs) {
    const Case& c = GetParam();
    Scenario s;
    // Drives must be on the bench before run, because run starts the program at once.
    c.drives(s);
    const std::int32_t exitCode = s.run(c.package(), c.arguments, c.user);
    // False when the script had returned and the program then ran past 600 s of clock time, in
    // which case run ended it.
    EXPECT_TRUE(s.endedByItself) << "the program did not end by itself";
    EXPECT_EQ(s.captions(), c.captions);
    EXPECT_EQ(exitCode, c.exitCode);
    // Stops the case here when the bench holds a different number of drives than the row lists,
    // since the loop indexes both by k.
    ASSERT_EQ(s.bench.driveCount(), c.flashed.size());
    for (std::size_t k = 0; k < c.flashed.size(); ++k) {
        SCOPED_TRACE("drive " + std::to_string(k));
        // Both checks compare the whole flash: the drive either begins with the standard firmware
        // or is 0xFF throughout, so a partial write fails either way.
        if (c.flashed[k]) {
            EXPECT_TRUE(holds(s.bench.drive(k), standardFirmware()));
        } else {
            EXPECT_TRUE(erased(s.bench.drive(k)));
        }
    }
    if (c.more) {
        c.more(s);
    }
}

// Rows are named by their `name` field, so each name must be unique and valid as a test name.
INSTANTIATE_TEST_SUITE_P(Table, ScenarioUpdate, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tindle::test
