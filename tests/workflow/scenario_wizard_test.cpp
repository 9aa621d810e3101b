// The OEM edition on the bench and the virtual clock: the wizard in front of the hidden main
// window through a whole update, its boxes and buttons, the run-once entry and the restart,
// a failed update, and the check after the restart. Each case checks the pages as the user
// saw them, what the simulated system was asked and what the drives hold.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "workflow/scenario_support.h"

namespace tindle::test {
namespace {

// Drives the OEM wizard edition through a table of user scenarios on the simulated bench and
// virtual clock. Each Case supplies a package builder, a drive setup, arguments and a user script.
// Runs plays the script inside Scenario::run, then compares the box captions other than the
// wizard's, the exit code, each drive's flash contents and any extra checks in `more`. The helpers
// page, throughToWaiting and throughToComplete poll the virtual clock for wizard pages and append
// each match to Scenario::seen. A second table, CheckCase, starts the program as the run-once
// entry would after the restart and checks the result page it opens on.
constexpr const char* kTitle = "OEM wizard scenario";
// Size of the firmware image in bytes, 256 × 1024 = 262144; the package part and every holds()
// check use the same image.
constexpr std::size_t kPartSize = 256 * 1024;
// Key of the run-once entry; the wizard cases read it back from SimSystemServices, and the check
// cases register it before the run.
constexpr const char* kEntryName = "VTFWUpdate";
// Each page constant is matched by page as a prefix of the lblMessage caption, so a message that
// goes on past these words still matches.
constexpr const char* kWelcome = "Welcome to the Vantor firmware update program.";
constexpr const char* kSelect = "Select the supported Vantor drive to be updated.";
constexpr const char* kWaiting = "Waiting for the update operation to complete.";
constexpr const char* kComplete = "Firmware update complete.";
constexpr const char* kSucceeded = "The firmware update was successful.";
constexpr const char* kFailed = "Firmware update failed.";
using Arguments = std::vector<std::string>;

// A function-local static builds the image once, so the package part and every later holds()
// comparison refer to the same bytes.
const std::vector<std::uint8_t>& newFirmware() {
    static const std::vector<std::uint8_t> image = firmwareImage(kPartSize, "SIMDRIVE", "DVD-RW SIM-B", "1.10", 11);
    return image;
}

// Variant 2 with one part for "SIMDRIVE DVD-RW SIM-B" 1.00 to 1.99, new revision 1.10.
PackageDescription wizardPackage(std::map<int, int> more = {}) {
    // The digits from `more` are inserted after the variant, and std::map::insert leaves an
    // existing key alone, so passing kVariant in `more` cannot replace variant 2.
    PackageDescription description;
    description.title = kTitle;
    description.digits = {{kVariant, 2}};
    description.digits.insert(more.begin(), more.end());
    PartDescription part;
    part.plain = newFirmware();
    part.newRevision = "1.10";
    // The single record admits revisions 1.00 through 1.99, so fittingDrive's default 1.00 is
    // eligible and the wizard shows it on Select drive.
    part.records = {{"1.00", "1.99", "SIMDRIVE", "DVD-RW SIM-B"}};
    description.parts.push_back(part);
    return description;
}

// Starts from the Standard kind's config and clears disc, like every drive these cases add; the
// revision defaults to 1.00, inside the package's range.
sim::DriveConfig fittingDrive(const std::string& revision = "1.00") {
    sim::DriveConfig config = sim::configForKind(sim::DriveKind::Standard);
    config.disc = false;
    config.revision = revision;
    return config;
}

// A drive of another model: listed, not eligible.
sim::DriveConfig otherDrive() {
    sim::DriveConfig config = sim::configForKind(sim::DriveKind::Legacy);
    config.disc = false;
    return config;
}

// When the control is absent it returns a shared default ControlState, so callers can read its
// fields without a null check, while the EXPECT_NE still fails the test and names the control.
const toolkit::ControlState& control(const toolkit::WindowState& window, const char* name) {
    static const toolkit::ControlState kMissing{};
    const toolkit::ControlState* state = window.control(name);
    EXPECT_NE(state, nullptr) << name;
    return state != nullptr ? *state : kMissing;
}

// Waits, in steps of 50 ms of clock time, for the wizard (not the main window of the same
// caption) to show a page whose message starts with `message`; records it as seen.
std::optional<toolkit::WindowState> page(Scenario& s, const std::string& message, double timeout = 600) {
    // The timeout is in seconds of clock time, 600 by default; at 0.05 s a step that is at most
    // 12000 polls before giving up.
    const Ticks limit = s.clock.now() + s.clock.ticksFromSeconds(timeout);
    while (s.clock.now() < limit) {
        const auto window = s.ui.window(kTitle);
        // The title alone cannot tell the wizard from the main window, so the window name MainVT
        // is also required.
        if (window && window->name == "MainVT") {
            const toolkit::ControlState* text = window->control("lblMessage");
            // rfind(message, 0) == 0 is a starts-with test, because rfind searching from position
            // 0 only looks for a match there.
            if (text != nullptr && text->caption.rfind(message, 0) == 0) {
                // Records the caption, all the texts and the clock time in seconds for every page
                // that matched.
                s.seen.push_back({window->caption, window->texts(), s.seconds()});
                return window;
            }
        }
        s.clock.sleepSeconds(0.05);
    }
    // ADD_FAILURE does not stop the test, so callers must ASSERT on the returned optional before
    // they use it.
    ADD_FAILURE() << "no wizard page \"" << message << "\"";
    return std::nullopt;
}

// Expected look of one wizard button: visible, enabled, and its caption including the &
// accelerator marker.
struct ButtonLook {
    bool showing;
    bool enabled;
    const char* caption;
};

void expectButtons(const toolkit::WindowState& w, ButtonLook back, ButtonLook next, ButtonLook cancel) {
    // Always checks the same three buttons in Back, Next, Cancel order; SCOPED_TRACE tags each
    // failure with the button's name.
    const std::pair<const char*, ButtonLook> buttons[] = {{"btnBack", back}, {"btnNext", next}, {"btnCancel", cancel}};
    for (const auto& [name, look] : buttons) {
        SCOPED_TRACE(name);
        const toolkit::ControlState& b = control(w, name);
        EXPECT_EQ(b.showing, look.showing);
        EXPECT_EQ(b.enabled, look.enabled);
        EXPECT_EQ(b.caption, look.caption);
    }
}

// Welcome, Next, Select drive, Next, the confirmation answered Yes, Waiting.
void throughToWaiting(Scenario& s) {
    const auto welcome = page(s, kWelcome);
    ASSERT_TRUE(welcome.has_value());
    EXPECT_TRUE(control(*welcome, "lblVersion").showing);
    // On Welcome, Back is shown but disabled, while Next and Cancel can be used.
    expectButtons(*welcome, {true, false, "<&Back"}, {true, true, "&Next>"}, {true, true, "Cancel"});
    ASSERT_TRUE(s.ui.press(kTitle, "btnNext"));
    const auto select = page(s, kSelect);
    ASSERT_TRUE(select.has_value());
    const toolkit::ControlState& drives = control(*select, "cboDrives");
    EXPECT_TRUE(drives.showing);
    ASSERT_FALSE(drives.items.empty());
    // The first combo line must carry the drive's current revision, and the labels show the
    // drive's 1.00 against the package part's 1.10.
    EXPECT_NE(drives.items[0].find("1.00"), std::string::npos) << drives.items[0];
    EXPECT_EQ(control(*select, "lblOldFW").caption, "1.00");
    EXPECT_EQ(control(*select, "lblNewFW").caption, "1.10");
    expectButtons(*select, {true, true, "<&Back"}, {true, true, "&Next>"}, {true, true, "Cancel"});
    ASSERT_TRUE(s.ui.press(kTitle, "btnNext"));
    // Next on Select drive opens a separate Confirm box rather than a wizard page, so s.expect is
    // used here instead of page.
    const auto confirm = s.expect("Confirm");
    ASSERT_TRUE(confirm.has_value());
    EXPECT_NE(confirm->texts().find("The firmware of the selected drive will now be updated to version 1.10.\n\n"
                                    "Continue with the update ?"),
              std::string::npos)
        << confirm->texts();
    ASSERT_TRUE(s.ui.press("Confirm", "Yes"));
    const auto waiting = page(s, kWaiting);
    ASSERT_TRUE(waiting.has_value());
    // While Waiting, all three buttons are hidden and disabled, and the hourglass shows over both
    // the window and the bar.
    expectButtons(*waiting, {false, false, "<&Back"}, {false, false, "&Next>"}, {false, false, "Cancel"});
    EXPECT_EQ(waiting->cursor, toolkit::Cursor::HourGlass);
    EXPECT_EQ(control(*waiting, "pbar").cursor, toolkit::Cursor::HourGlass);
    EXPECT_EQ(control(*waiting, "pbar").max, 360) << "the main window's time display";
}

// Through Waiting to Complete, with the bar mirrored on the way.
std::optional<toolkit::WindowState> throughToComplete(Scenario& s) {
    throughToWaiting(s);
    // Ten seconds into the run the main window's bar has moved, and so has the wizard's.
    s.clock.sleepSeconds(10);
    const auto busy = s.ui.window(kTitle);
    if (busy && busy->name == "MainVT") {
        EXPECT_GE(control(*busy, "pbar").position, 80);
    }
    const auto complete = page(s, kComplete);
    // Complete is checked only when it was found, and the caller asserts on the returned optional;
    // on this page only the third button is visible, relabelled &Shut Down.
    if (complete) {
        expectButtons(*complete, {false, false, "<&Back"}, {false, false, "&Next>"}, {true, true, "&Shut Down"});
        EXPECT_EQ(complete->cursor, toolkit::Cursor::Default);
        EXPECT_TRUE(control(*complete, "pbar").showing);
    }
    return complete;
}

const Arguments& expectedEntry() {
    static const Arguments entry{"/opt/scenario/update package", "/VTCHECK", "0", "1.10"};
    return entry;
}

// One wizard scenario: package and setup prepare the run, user is the script played inside
// Scenario::run, and boxes, flashed, exitCode and more are checked by Runs after the program ends.
struct Case {
    const char* name;
    std::function<PackageDescription()> package;
    std::function<void(Scenario&)> setup;
    Arguments arguments;
    std::function<void(Scenario&)> user;
    std::vector<std::string> boxes;  // every box the user saw (captions other than the wizard's)
    std::vector<bool> flashed;       // per drive: holds the new firmware, else untouched
    std::function<void(Scenario&)> more;
    std::int32_t exitCode = 0;       // a failed flash ends with 259 in every edition
};

// Only the last case sets exitCode; the rest keep the default 0. Each `flashed` vector must have
// one entry per drive added in setup, because Runs asserts the counts match.
const Case kCases[] = {
    {"FirstRunThroughCompleteAndShutDown",
     [] { return wizardPackage(); },
     [](Scenario& s) { s.addDrive(fittingDrive()); },
     {},
     [](Scenario& s) {
         // By the time Complete shows, the entry is already written and the drive already flashed,
         // but no restart has been requested until Shut Down is pressed.
         ASSERT_TRUE(throughToComplete(s).has_value());
         const auto entries = s.services.runOnceEntries();
         ASSERT_EQ(entries.size(), 1u);
         EXPECT_EQ(entries.at(kEntryName), expectedEntry());
         EXPECT_TRUE(holds(s.bench.drive(0), newFirmware())) << "flashed before Complete";
         EXPECT_EQ(s.services.restartRequests(), 0);
         // btnCancel is the Shut Down button on Complete; the restart request and the new revision
         // are checked in `more`, after the program has ended.
         ASSERT_TRUE(s.ui.press(kTitle, "btnCancel"));
     },
     {"Confirm"},
     {true},
     [](Scenario& s) {
         EXPECT_EQ(s.services.restartRequests(), 1);
         EXPECT_EQ(s.bench.drive(0).reportedRevision(), "1.10");
     }},

    {"RefusedRestartWarnsAndStaysOnComplete",
     [] { return wizardPackage(); },
     [](Scenario& s) {
         s.addDrive(fittingDrive());
         // The designated initializer sets only restartAccepted; the other Answers fields keep
         // their defaults.
         s.services.setAnswers({.restartAccepted = false});
     },
     {},
     [](Scenario& s) {
         ASSERT_TRUE(throughToComplete(s).has_value());
         ASSERT_TRUE(s.ui.press(kTitle, "btnCancel"));
         const auto warning = s.expect("Warning");
         ASSERT_TRUE(warning.has_value());
         EXPECT_NE(warning->texts().find("The application was unable to reboot the computer. Please reboot your "
                                         "computer manually."),
                   std::string::npos)
             << warning->texts();
         // The refused attempt still counts as one restart request.
         EXPECT_EQ(s.services.restartRequests(), 1);
         ASSERT_TRUE(s.ui.press("Warning", "OK"));
         // After OK the wizard is on Complete again, so page finds it and records it a second
         // time.
         ASSERT_TRUE(page(s, kComplete).has_value());
         // The system takes the request the second time.
         s.services.setAnswers({.restartAccepted = true});
         ASSERT_TRUE(s.ui.press(kTitle, "btnCancel"));
     },
     {"Confirm", "Warning"},
     {true},
     [](Scenario& s) { EXPECT_EQ(s.services.restartRequests(), 2); }},

    {"CompleteIsEnteredAnewEachSecond",
     [] { return wizardPackage(); },
     [](Scenario& s) { s.addDrive(fittingDrive()); },
     {},
     [](Scenario& s) {
         ASSERT_TRUE(throughToComplete(s).has_value());
         // runOnceRequests counts writes; Complete rewrites the entry about once a second, so 5.5
         // s gives 5 or 6 more, depending on where the ticks fall.
         const int before = s.services.runOnceRequests();
         s.clock.sleepSeconds(5.5);
         EXPECT_GE(s.services.runOnceRequests(), before + 5);
         EXPECT_LE(s.services.runOnceRequests(), before + 6);
         const auto entries = s.services.runOnceEntries();
         // Each rewrite replaces the entry under the same name, so the map still holds exactly one
         // entry.
         ASSERT_EQ(entries.size(), 1u) << "rewritten, not duplicated";
         EXPECT_EQ(entries.at(kEntryName), expectedEntry());
         ASSERT_TRUE(page(s, kComplete).has_value());
         ASSERT_TRUE(s.ui.press(kTitle, "btnCancel"));
     },
     {"Confirm"},
     {true},
     {}},

    {"BackAndCancelAnsweredNoThenYes",
     [] { return wizardPackage(); },
     [](Scenario& s) { s.addDrive(fittingDrive()); },
     {},
     [](Scenario& s) {
         ASSERT_TRUE(page(s, kWelcome).has_value());
         ASSERT_TRUE(s.ui.press(kTitle, "btnNext"));
         ASSERT_TRUE(page(s, kSelect).has_value());
         // Back from Select returns to Welcome, and Next then brings Select back.
         ASSERT_TRUE(s.ui.press(kTitle, "btnBack"));
         ASSERT_TRUE(page(s, kWelcome).has_value());
         ASSERT_TRUE(s.ui.press(kTitle, "btnNext"));
         ASSERT_TRUE(page(s, kSelect).has_value());
         // The confirmation answered No keeps Select drive.
         ASSERT_TRUE(s.ui.press(kTitle, "btnNext"));
         ASSERT_TRUE(s.expect("Confirm").has_value());
         // Answering No to the update confirmation stays on Select drive and flashes nothing,
         // which `flashed` {false} checks after the run.
         ASSERT_TRUE(s.ui.press("Confirm", "No"));
         ASSERT_TRUE(page(s, kSelect).has_value());
         // Cancel answered No changes nothing, Yes ends the program.
         ASSERT_TRUE(s.ui.press(kTitle, "btnCancel"));
         const auto question = s.expect("Confirm");
         ASSERT_TRUE(question.has_value());
         // Cancel opens a second Confirm box with its own question; answering No returns to Select
         // unchanged, and only Yes ends the program.
         EXPECT_NE(question->texts().find("Cancel the Firmware update ?"), std::string::npos);
         ASSERT_TRUE(s.ui.press("Confirm", "No"));
         ASSERT_TRUE(page(s, kSelect).has_value());
         ASSERT_TRUE(s.ui.press(kTitle, "btnCancel"));
         ASSERT_TRUE(s.expect("Confirm").has_value());
         ASSERT_TRUE(s.ui.press("Confirm", "Yes"));
     },
     {"Confirm", "Confirm", "Confirm"},
     {false},
     [](Scenario& s) {
         // Cancelling before the update leaves no run-once entry and requests no restart.
         EXPECT_TRUE(s.services.runOnceEntries().empty());
         EXPECT_EQ(s.services.restartRequests(), 0);
     }},

    {"NextDisabledForADriveTheMainWindowWillNotUpdate",
     [] { return wizardPackage(); },
     [](Scenario& s) {
         s.addDrive(fittingDrive());
         s.addDrive(otherDrive());
     },
     {},
     [](Scenario& s) {
         ASSERT_TRUE(page(s, kWelcome).has_value());
         ASSERT_TRUE(s.ui.press(kTitle, "btnNext"));
         const auto select = page(s, kSelect);
         ASSERT_TRUE(select.has_value());
         // Both drives are listed, and the eligible one is preselected at index 0.
         ASSERT_EQ(control(*select, "cboDrives").items.size(), 2u);
         EXPECT_EQ(control(*select, "cboDrives").itemIndex, 0) << "the eligible line";
         EXPECT_TRUE(control(*select, "btnNext").enabled);
         ASSERT_TRUE(s.ui.choose(kTitle, "cboDrives", 1));
         auto other = s.ui.window(kTitle);
         ASSERT_TRUE(other.has_value());
         EXPECT_FALSE(control(*other, "btnNext").enabled);
         // The confirmation cannot be reached.
         EXPECT_FALSE(s.ui.press(kTitle, "btnNext"));
         ASSERT_TRUE(s.ui.choose(kTitle, "cboDrives", 0));
         other = s.ui.window(kTitle);
         ASSERT_TRUE(other.has_value());
         EXPECT_TRUE(control(*other, "btnNext").enabled);
         EXPECT_EQ(control(*other, "lblOldFW").caption, "1.00");
         ASSERT_TRUE(s.ui.press(kTitle, "btnCancel"));
         ASSERT_TRUE(s.press("Confirm", "Yes"));
     },
     {"Confirm"},
     {false, false},
     {}},

    {"FailedUpdateEndsTheProgramFromTheMainWindow",
     [] { return wizardPackage(); },
     [](Scenario& s) {
         auto& drive = s.addDrive(fittingDrive());
         // Injects a sense fault on commands that begin with the listed byte, so the update fails
         // while Waiting instead of reaching Complete.
         drive.injectFault({.kind = sim::FaultKind::Sense, .cdbPrefix = {0x3B}, .nth = 1, .times = 0});
     },
     {},
     [](Scenario& s) {
         // Reaches Waiting first; the fault then shows up as an Error box over the wizard.
         throughToWaiting(s);
         const auto error = s.expect("Error");
         ASSERT_TRUE(error.has_value());
         EXPECT_NE(error->texts().find("Unable to flash firmware. Please contact with your vendor !"),
                   std::string::npos);
         const auto wizard = s.ui.window(kTitle);
         ASSERT_TRUE(wizard.has_value());
         // The 0u comparison is the starts-with test: underneath the error the wizard is still on
         // Waiting.
         EXPECT_EQ(control(*wizard, "lblMessage").caption.rfind(kWaiting, 0), 0u) << "never Complete";
         ASSERT_TRUE(s.ui.press("Error", "OK"));
     },
     {"Confirm", "Error"},
     {false},
     [](Scenario& s) {
         // A failed update writes no run-once entry and requests no restart.
         EXPECT_TRUE(s.services.runOnceEntries().empty());
         EXPECT_EQ(s.services.restartRequests(), 0);
     },
     259},
};

class ScenarioWizard : public ::testing::TestWithParam<Case> {};

// Setup runs before Scenario::run, so the drives and system answers are in place when the program
// starts.
TEST_P(ScenarioWizard, Runs) {
    const Case& c = GetParam();
    Scenario s;
    c.setup(s);
    const std::int32_t exitCode = s.run(c.package(), c.arguments, c.user);
    // Fails any case whose script left the program running rather than letting it end.
    EXPECT_TRUE(s.endedByItself) << "the program did not end by itself";
    std::vector<std::string> boxes;
    // Drops the wizard's own caption and keeps every other box in the order the Scenario recorded
    // them.
    for (const std::string& caption : s.captions()) {
        if (caption != kTitle) boxes.push_back(caption);
    }
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(exitCode, c.exitCode);
    // Compares the counts first, so indexing both flashed and drive(k) stays in range.
    ASSERT_EQ(s.bench.driveCount(), c.flashed.size());
    for (std::size_t k = 0; k < c.flashed.size(); ++k) {
        SCOPED_TRACE("drive " + std::to_string(k));
        if (c.flashed[k]) {
            EXPECT_TRUE(holds(s.bench.drive(k), newFirmware()));
        } else {
            // Every drive not flagged in `flashed` must read as erased.
            EXPECT_TRUE(erased(s.bench.drive(k)));
        }
    }
    // `more` runs last, after the program has ended, so it sees the final restart count and the
    // drive's reported revision.
    if (c.more) c.more(s);
}

// Test names come from Case::name, so each name must be unique and a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(Table, ScenarioWizard, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// The run the entry starts after the restart: it opens on Verifying and goes straight to the
// result, and the entry that started it is gone.
struct CheckCase {
    const char* name;
    std::string driveRevision;
    // The command line of this run, apart from the entry the test registers before it.
    Arguments arguments;
    bool success;
    bool memoShown;
    // The expected memo lines; the failing cases list the mismatch text even where memoShown is
    // false and the memo is hidden.
    Arguments memo;
    bool otherDriveListed = false;  // a drive of another model stands in line 1
};

const CheckCase kChecks[] = {
    {"DriveAtTheExpectedRevision", "1.10", {"/VTCHECK", "0", "1.10"}, true, false, {}},
    {"DriveAtAnotherRevision", "1.00", {"/VTCHECK", "0", "1.10"}, false, true,
     {"The firmware version reported by the drive 1.00 does", "not match the expected version(1.10)."}},
    {"LineBeyondTheList", "1.10", {"/VTCHECK", "1", "1.10"}, false, false,
     {"The firmware version reported by the drive 1.10 does", "not match the expected version(1.10)."}},
    {"LineThatIsNotADecimalNumber", "1.10", {"/VTCHECK", "0x0", "1.10"}, false, false,
     {"The firmware version reported by the drive 1.10 does", "not match the expected version(1.10)."}},
    // Line 0's drive holds the expected revision; line 1's drive is not one the package fits,
    // so its revision is never shown and the check cannot pass on line 0's.
    {"LineOfADriveThePackageDoesNotFit", "1.10", {"/VTCHECK", "1", "1.10"}, false, false,
     {"The firmware version reported by the drive  does", "not match the expected version(1.10)."}, true},
};

class ScenarioWizardCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ScenarioWizardCheck, OpensOnTheResult) {
    const CheckCase& c = GetParam();
    Scenario s;
    s.addDrive(fittingDrive(c.driveRevision));
    if (c.otherDriveListed) {
        s.addDrive(otherDrive());
    }
    // Registers the entry an earlier run would have left, so the test can check that this run
    // removes it.
    ASSERT_TRUE(s.services.setRunOnce(kEntryName, {s.programPath, "/VTCHECK", "0", "1.10"}));
    const std::int32_t exitCode = s.run(wizardPackage(), c.arguments, [&](Scenario& sc) {
        // The first page the wizard shows is the result.
        const auto result = page(sc, c.success ? kSucceeded : kFailed);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(sc.seen.size(), 1u);
        EXPECT_EQ(control(*result, "imgCheck").showing, c.success);
        // The picture is checked even in the failing cases, where imgCheck is hidden.
        EXPECT_EQ(control(*result, "imgCheck").picture, "bitmap:check-mark");
        EXPECT_EQ(control(*result, "imgRedx").showing, !c.success);
        EXPECT_EQ(control(*result, "memShowMsg").showing, c.memoShown);
        EXPECT_EQ(control(*result, "memShowMsg").items, c.memo);
        EXPECT_FALSE(control(*result, "cboDrives").showing);
        // On the result page Next reads &Finished and Cancel is shown but disabled.
        expectButtons(*result, {true, true, "<&Back"}, {true, true, "&Finished"}, {true, false, "Cancel"});
        EXPECT_TRUE(sc.services.runOnceEntries().empty()) << "the entry that started this run is gone";
        // Finished ends the program, and the exit code is 0 for success and failure alike.
        ASSERT_TRUE(sc.ui.press(kTitle, "btnNext"));
    });
    EXPECT_TRUE(s.endedByItself);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(s.services.runOnceRequests(), 1) << "only the test's own entry";
    EXPECT_TRUE(erased(s.bench.drive(0))) << "a check flashes nothing";
}

INSTANTIATE_TEST_SUITE_P(Table, ScenarioWizardCheck, ::testing::ValuesIn(kChecks),
                         [](const ::testing::TestParamInfo<CheckCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tindle::test
