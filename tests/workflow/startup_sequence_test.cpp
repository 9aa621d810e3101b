// The start-up checks as a user meets them: battery, firmware, access, command line, no drive
// and the edition's notice, in the three languages and with "/S"; each case checks the
// windows seen with their texts, the exit code, and whether any drive was touched. A run that
// could not start ends with 259 in every edition; a refused parameter with 2; no drive and a
// declined notice keep the edition's code.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "workflow/scenario_support.h"

namespace tindle::test {
namespace {

// Runs the start-up checks through a table of Cases, each giving a package, the system's answers,
// a command line and the steps a user takes. Runs installs the answers, adds one Standard drive
// with no disc, and inside Scenario::run meets each expected window in turn: it presses the
// window's button or, when the button is empty, times the window closing itself in about 3 s.
// Afterwards it compares the captions seen, the required text fragments and the exit code. It also
// checks whether the drive's command log is non-empty and that the flash is still all 0xFF.
constexpr const char* kTitle = "Scenario update";
// Package digit key for the battery check; every battery case sets it to 1.
constexpr int kCheckBattery = 20;

// With withPart false the package carries no firmware part, as the NoFirmware cases need; another
// product makes the record miss the Standard drive, as the NoDrive cases need.
PackageDescription package(std::map<int, int> digits, bool withPart = true, const std::string& product = "DVD-RW SIM-B") {
    PackageDescription description;
    description.digits = std::move(digits);
    if (withPart) {
        PartDescription part;
        part.plain = firmwareImage(256 * 1024, "SIMDRIVE", product, "1.10");
        part.newRevision = "1.10";
        part.records = {{"1.00", "1.99", "SIMDRIVE", product}};
        description.parts.push_back(part);
    }
    return description;
}

struct Step {
    std::string caption;
    std::string button;  // empty: the window is left alone and must close itself in 3 s
};

struct Case {
    const char* name;
    PackageDescription description;
    // Installed before the run; a default-constructed value leaves the simulated system's defaults
    // in place.
    SimSystemServices::Answers system;
    std::vector<std::string> arguments;
    std::vector<Step> steps;
    // Every caption the run recorded, in order, compared as a whole list.
    std::vector<std::string> captions;
    std::vector<std::string> fragments;  // texts some window showed
    std::int32_t exitCode;
    bool drivesTouched;  // the device layer is built (it identifies the drives) before the access check
};

// Mains offline with the battery flag passed through as given; in the table, flags 2 and 4 stop
// the run with a warning while 6 lets it go on.
SimSystemServices::Answers onBattery(std::uint8_t flag) {
    SimSystemServices::Answers answers;
    answers.power = PowerStatus{.mainsOnline = false, .batteryFlag = flag};
    return answers;
}

SimSystemServices::Answers notAdministrator() {
    SimSystemServices::Answers answers;
    answers.isAdministrator = false;
    return answers;
}

const std::string kBatteryEnglish = "The electric consumption of the battery is insufficient, please use AC power !";

// A start that fails ends with 259, and a refused parameter ends with 2 before any drive command.
// No drive and a declined notice end with 0, except variant 8's self-closing no-drive box, which
// ends with 259.
const Case kCases[] = {
    {"BatteryLowEnds", package({{kCheckBattery, 1}}), onBattery(2), {}, {{"Warning", "OK"}}, {"Warning"},
     {kBatteryEnglish}, 259, false},
    {"BatteryCriticalInChinese", package({{kCheckBattery, 1}, {kLanguage, 1}}), onBattery(4), {},
     {{"Warning", "OK"}}, {"Warning"}, {"電池電量不足，請使用 AC 電源 !"}, 259, false},
    {"BatteryLowInJapaneseIsEnglish", package({{kCheckBattery, 1}, {kLanguage, 2}}), onBattery(2), {},
     {{"Warning", "OK"}}, {"Warning"}, {kBatteryEnglish}, 259, false},
    {"BatteryLowUnattendedClosesItself", package({{kCheckBattery, 1}, {kVariant, 8}}), onBattery(2), {"/S"},
     {{"Warning", ""}}, {"Warning"}, {kBatteryEnglish}, 259, false},
    {"BatteryLowWhileChargingGoesOn", package({{kCheckBattery, 1}}), onBattery(6), {}, {{kTitle, "cmdClose"}},
     {kTitle}, {"It will be updated from"}, 0, true},
    {"NoFirmware", package({}, false), {}, {}, {{"Error", "OK"}}, {"Error"}, {"No F/W in executable !"}, 259, false},
    {"NoFirmwareSilentShowsNothing", package({{kVariant, 8}}, false), {}, {"/S"}, {}, {}, {}, 259, false},
    {"AccessDeniedEnglish", package({}), notAdministrator(), {}, {{"Error ...", "OK"}}, {"Error ..."},
     {"Access denied ! You must have administrator privilege to flash drives."}, 259, true},
    {"AccessDeniedChinese", package({{kLanguage, 1}}), notAdministrator(), {}, {{"錯誤 ...", "OK"}}, {"錯誤 ..."},
     {"存取遭拒 ! 您必須具有管理者權限才能更新光碟機韌體"}, 259, true},
    {"AccessDeniedJapaneseShowsTheDialog", package({{kLanguage, 2}}), notAdministrator(), {},
     {{"ファームウェア　アップデータ", "cmdOK"}}, {"ファームウェア　アップデータ"}, {}, 259, true},
    {"AccessDeniedVariant1ShowsTheDialog", package({{kVariant, 1}}), notAdministrator(), {},
     {{"Firmware Updater", "cmdOK"}}, {"Firmware Updater"}, {}, 259, true},
    {"AccessDeniedUnattendedSilent", package({{kVariant, 8}}), notAdministrator(), {"/S"}, {}, {}, {}, 259, true},
    {"RefusedParameterTouchesNoDrive", package({{kVariant, 8}}), {}, {"/S", "/X"}, {}, {}, {}, 2, false},
    {"RefusedParameterInThePlainEdition", package({}), {}, {"/X"}, {}, {}, {}, 2, false},
    {"NoDriveEnglish", package({}, true, "DVD-RW OTHER"), {}, {}, {{"Error", "OK"}}, {"Error"},
     {"No matched drive detected !\nThis utility is only for SIM DRIVE drive.\n\nDetected drives :\n",
      "SIMDRIVE"},
     0, true},
    {"NoDriveChinese", package({{kLanguage, 1}}, true, "DVD-RW OTHER"), {}, {}, {{"Error", "OK"}}, {"Error"},
     {"找不到符合條件的光碟機 !"}, 0, true},
    {"NoDriveJapanese", package({{kLanguage, 2}}, true, "DVD-RW OTHER"), {}, {}, {{"Error", "OK"}}, {"Error"},
     {"正しいドライブが見つかりません。"}, 0, true},
    {"NoDriveUnattendedClosesItself", package({{kVariant, 8}}, true, "DVD-RW OTHER"), {}, {}, {{"Error", ""}},
     {"Error"}, {"No matched drive detected !"}, 259, true},
    {"NoDriveSilentShowsNothing", package({}, true, "DVD-RW OTHER"), {}, {"/S"}, {}, {}, {}, 0, true},
    {"NoDriveVariant9SilentStillShowsTheDialog", package({{kVariant, 9}}, true, "DVD-RW OTHER"), {}, {"/S"},
     {{"Firmware Updater", "cmdOK"}}, {"Firmware Updater"}, {}, 0, true},
    {"NoDriveVariant4EndsSilently", package({{kVariant, 4}}, true, "DVD-RW OTHER"), {}, {}, {}, {}, {}, 0, true},
    {"NoticeDeclinedEnds", package({{kNoticeLevel, 1}}), {}, {}, {{"Warning", "No"}}, {"Warning"},
     {"This flash utility only supports SIM DRIVE drive.", "Do you wish to continue ?"}, 0, true},
    {"NoticeLevel2HasTheThirdLine", package({{kNoticeLevel, 2}}), {}, {}, {{"Warning", "No"}}, {"Warning"},
     {"3> Don't remove the adapter and battery during F/W reflash processing."}, 0, true},
    {"NoticeChinese", package({{kNoticeLevel, 1}, {kLanguage, 1}}), {}, {}, {{"Warning", "No"}}, {"Warning"},
     {"這個韌體更新程式只能適用於 SIM DRIVE 這個型號的光碟機."}, 0, true},
    {"NoticeJapanese", package({{kNoticeLevel, 1}, {kLanguage, 2}}), {}, {}, {{"Warning", "No"}}, {"Warning"},
     {"本アップデートプログラムは SIM DRIVE ドライブにしか適用しません。"}, 0, true},
    {"ChecklistCancelledEnds", package({{kVariant, 1}, {kNoticeLevel, 1}}), {}, {}, {{"Warning", "Cancel"}},
     {"Warning"}, {"Before updating the firmware, please make sure to:"}, 0, true},
    {"ChecklistNotShownAtLevel0", package({{kVariant, 1}}), {}, {}, {{kTitle, "cmdClose"}}, {kTitle}, {}, 0, true},
};

class StartupSequence : public ::testing::TestWithParam<Case> {};

TEST_P(StartupSequence, Runs) {
    const Case& c = GetParam();
    Scenario s;
    s.services.setAnswers(c.system);
    // Every case gets the same single Standard drive; only packages built with the default product
    // fit it.
    auto config = sim::configForKind(sim::DriveKind::Standard);
    config.disc = false;
    auto& drive = s.addDrive(config);
    const std::int32_t exitCode = s.run(c.description, c.arguments, [&](Scenario& user) {
        for (const Step& step : c.steps) {
            // Each step waits for its window by caption before acting, so steps must follow the
            // order in which the program opens the windows.
            const auto shown = user.expect(step.caption);
            ASSERT_TRUE(shown.has_value()) << step.caption;
            if (step.button.empty()) {
                const double from = user.seconds();
                // Waits up to 4 s for the window to go or the program to end, then requires the
                // elapsed clock time to be 3 s within 0.15 s.
                ASSERT_TRUE(user.waitGoneOrEnded(step.caption, 4.0));
                EXPECT_NEAR(user.seconds() - from, 3.0, 0.15);
            } else {
                EXPECT_TRUE(user.ui.press(step.caption, step.button)) << step.caption << " " << step.button;
            }
        }
    });
    EXPECT_TRUE(s.endedByItself);
    // Compared whole, so an extra or missing window fails the case even when no step names it.
    EXPECT_EQ(s.captions(), c.captions);
    for (const std::string& fragment : c.fragments) {
        EXPECT_TRUE(s.sawText(fragment)) << fragment;
    }
    EXPECT_EQ(exitCode, c.exitCode);
    // A non-empty command log means the program identified the drive; the access-denied cases are
    // touched, while the battery, no-firmware and refused-parameter cases are not.
    EXPECT_EQ(!drive.commandLog().empty(), c.drivesTouched);
    const auto flash = drive.flash();
    // No start-up case may write the drive: every flash byte must still be 0xFF.
    EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

INSTANTIATE_TEST_SUITE_P(Table, StartupSequence, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tindle::test
