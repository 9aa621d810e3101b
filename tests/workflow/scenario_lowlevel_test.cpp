// Runs on the MTK recovery route through the controller: the first eligible slot is flashed
// by one worker with the controller's progress callbacks, the driver's result decides, and
// the slots are scanned again afterwards. And the serial-flash route on the bench's IDE bus:
// its drives taken from the system, found through the ports, and given back at the end.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/bench_port_access.h"
#include "sim/spi_flash_chip.h"
#include "support/scripted_mtk_port.h"
#include "workflow/scenario_support.h"

namespace tindle::test {
namespace {

constexpr const char* kTitle = "Scenario update";
constexpr int kMtkMode = 12;
constexpr int kSerialMode = 21;

// An MTK drive at `slot` with a 256 KiB sector-erase chip whose firmware reports its revision
// from the bytes at 2020h (where the scenario's images carry it).
test::ScriptedMtkDrive portDrive(const std::string& revision) {
    test::ScriptedMtkDrive drive = test::mtkDrive("SIMDRIVEDVD-RW SIM-P    ", revision, 0xBF, 0xB6, 256 * 1024, true);
    drive.revisionAt = 0x2020;
    std::copy(revision.begin(), revision.end(), drive.flash.begin() + 0x2020);
    return drive;
}

PackageDescription mtkPackage() {
    PackageDescription description;
    description.digits = {{kVariant, 0}, {kMtkMode, 1}, {kAnnounceSuccess, 1}, {kExitWhenDone, 1}};
    PartDescription part;
    part.plain = firmwareImage(256 * 1024, "SIMDRIVE", "DVD-RW SIM-P", "1.10");
    part.newRevision = "1.10";
    part.records = {{"1.00", "1.99", "SIMDRIVE", "DVD-RW SIM-P"}};
    description.parts.push_back(part);
    return description;
}

TEST(ScenarioMtk, FlashesTheSelectedSlotAndShowsItsNewRevision) {
    struct Case {
        const char* name;
        bool serialDigit;  // the serial-flash digit set as well: the MTK route still wins whole
    };
    const Case cases[] = {{"MTK route", false}, {"MTK route with the serial digit beside it", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedMtkMachine machine;
        machine.drives[2] = portDrive("1.00");  // channel 1, master
        Scenario s;
        s.mtkPortDriver = [&](PortAccess*) { return std::make_unique<test::ScriptedMtkPort>(machine); };
        PackageDescription description = mtkPackage();
        if (c.serialDigit) {
            description.digits[kSerialMode] = 1;
        }
        const std::int32_t exitCode = s.run(description, {}, [](Scenario& user) {
            const auto main = user.expect(kTitle);
            ASSERT_TRUE(main.has_value());
            ASSERT_EQ(main->control("cboDrives")->items.size(), 1u);
            user.ui.press(kTitle, "cmdUpdate");
            ASSERT_TRUE(user.expect("Information").has_value());
            const auto after = user.ui.window(kTitle);
            ASSERT_TRUE(after.has_value());
            EXPECT_NE(after->control("cboDrives")->items[0].find("1.10"), std::string::npos)
                << after->control("cboDrives")->items[0];
            EXPECT_EQ(after->control("pbar")->max, 100);
            user.ui.press("Information", "OK");
        });
        EXPECT_TRUE(s.endedByItself);
        EXPECT_EQ(exitCode, 0);
        // The worker descrambled its copy: the slot holds the plain firmware, written block by
        // block.
        EXPECT_EQ(machine.drives[2].flash, description.parts[0].plain);
        EXPECT_EQ(machine.count(MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK), 256 * 1024 / 128);
    }
}

TEST(ScenarioMtk, AFailedRecoveryFailsTheRun) {
    test::ScriptedMtkMachine machine;
    machine.drives[0] = portDrive("1.00");
    machine.drives[0].ids = {0x12, 0x34};  // a chip the table does not know
    const std::vector<std::uint8_t> before = machine.drives[0].flash;
    Scenario s;
    s.mtkPortDriver = [&](PortAccess*) { return std::make_unique<test::ScriptedMtkPort>(machine); };
    const std::int32_t exitCode = s.run(mtkPackage(), {}, [](Scenario& user) {
        user.press(kTitle, "cmdUpdate");
        user.press("Error", "OK");
    });
    EXPECT_TRUE(s.endedByItself);
    EXPECT_EQ(exitCode, 259) << "a failed flash ends with 259 in every edition";
    EXPECT_EQ(s.captions(), (std::vector<std::string>{kTitle, "Error"}));
    EXPECT_EQ(machine.drives[0].flash, before);
    EXPECT_EQ(machine.count(MtkRequest::IOCTL_MTK_ERASE_FLASHMEM), 0);
}

TEST(ScenarioMtk, RefusedPortAccessIsAccessDeniedWithItsReason) {
    test::ScriptedMtkMachine machine;
    machine.drives[0] = portDrive("1.00");
    machine.openAnswers = {5, 5, 5, 5, 5};
    machine.refusalText = "port access refused by the kernel: it needs root or CAP_SYS_RAWIO";
    Scenario s;
    s.mtkPortDriver = [&](PortAccess*) { return std::make_unique<test::ScriptedMtkPort>(machine); };
    const std::int32_t exitCode = s.run(mtkPackage(), {}, [](Scenario& user) { user.press("Error ...", "OK"); });
    EXPECT_TRUE(s.endedByItself);
    EXPECT_EQ(exitCode, 259) << "a run that could not start";
    EXPECT_EQ(s.captions(), std::vector<std::string>{"Error ..."});
    EXPECT_TRUE(s.sawText("Access denied ! You must have administrator privilege")) << "the access-denied box";
    EXPECT_EQ(s.refusal, "tindle: port access refused by the kernel: it needs root or CAP_SYS_RAWIO");
    EXPECT_EQ(machine.opens, 5);
    EXPECT_TRUE(machine.log.empty()) << "nothing reached a drive";
}

TEST(ScenarioMtk, WithoutThePortDriverNoDriveIsFound) {
    Scenario s;
    PackageDescription description = mtkPackage();
    description.digits[kVariant] = 8;
    const std::int32_t exitCode = s.run(description, {"/S"}, [](Scenario&) {});
    EXPECT_TRUE(s.endedByItself);
    EXPECT_EQ(exitCode, 259);
    EXPECT_EQ(s.captions(), std::vector<std::string>{});
}

PackageDescription serialPackage() {
    PackageDescription description;
    description.digits = {{kVariant, 0}, {kSerialMode, 1}, {kAnnounceSuccess, 1}, {kExitWhenDone, 1}};
    PartDescription part;
    part.plain = firmwareImage(256 * 1024, "SIMDRIVE", "DVD-RW SIM-S", "1.10");
    part.newRevision = "1.10";
    part.records = {{"1.00", "1.99", "SIMDRIVE", "DVD-RW SIM-S"}};
    description.parts.push_back(part);
    return description;
}

// A drive whose serial bus carries no chip (every byte reads FFh): the run ends with result code
// 4 (no chip determined), after flash mode was entered and left.
TEST(ScenarioSerial, DrivesFoundThroughThePortsWhileTheSystemHasThemAway) {
    Scenario s;
    sim::DriveConfig config;
    config.product = "DVD-RW SIM-S";
    config.revision = "1.00";
    config.ata.seat = sim::IdeSeat{0x170, true};
    sim::SimDrive& drive = s.addDrive(config);
    std::vector<std::string> notes;
    s.portAccess = [&] { return std::make_unique<sim::BenchPortAccess>(s.bench, nullptr, nullptr, &notes); };
    bool awayWhileShown = false;
    const std::int32_t exitCode = s.run(serialPackage(), {}, [&](Scenario& user) {
        const auto main = user.expect(kTitle);
        ASSERT_TRUE(main.has_value());
        ASSERT_EQ(main->control("cboDrives")->items.size(), 1u);
        EXPECT_EQ(main->control("cboDrives")->items[0].rfind("[0170/B0] SIMDRIVEDVD-RW SIM-S    1.00", 0), 0u)
            << main->control("cboDrives")->items[0];
        awayWhileShown = user.bench.takenAway(0) && user.bench.listDrives().empty();
        user.ui.press(kTitle, "cmdUpdate");
        user.press("Error", "OK");
    });
    EXPECT_TRUE(s.endedByItself);
    EXPECT_EQ(exitCode, 259) << "a failed flash ends with 259 in every edition";
    EXPECT_EQ(s.captions(), (std::vector<std::string>{kTitle, "Error"}));
    EXPECT_TRUE(awayWhileShown);
    EXPECT_FALSE(s.bench.takenAway(0)) << "given back when the program ended";
    EXPECT_EQ(drive.restarts(), 1) << "flash mode entered and left";
    EXPECT_TRUE(notes.empty()) << (notes.empty() ? "" : notes.front());
}

// The whole serial route with a flash chip on the drive's bus: the short message while the ports
// are scanned, the drive listed from its port identification, its chip programmed by the worker
// with real progress, and the list showing the new revision from the rescan 5 s later.
TEST(ScenarioSerial, ProgramsTheChipAndListsTheNewRevisionFromTheRescan) {
    Scenario s;
    sim::DriveConfig config;
    config.product = "DVD-RW SIM-S";
    config.revision = "0.90";
    config.ata.seat = sim::IdeSeat{0x170, true};
    config.flashSize = 512 * 1024;
    config.flash = firmwareImage(64 * 1024, "SIMDRIVE", "DVD-RW SIM-S", "1.00", 3);
    config.flashMode.serialBus = sim::spiFlashChip(*sim::findSpiFlashPart("Pm25LV040"));
    sim::SimDrive& drive = s.addDrive(config);
    s.portAccess = [&] { return std::make_unique<sim::BenchPortAccess>(s.bench); };
    PackageDescription description = serialPackage();
    // The serial route flashes its part as stored: a recovery package stores it plain.
    description.parts[0].plain = firmwareImage(64 * 1024, "SIMDRIVE", "DVD-RW SIM-S", "1.10");
    description.parts[0].flag = ' ';
    description.parts[0].storeScrambled = false;
    std::string listedBefore;
    std::string listedAfter;
    int progressMax = 0;
    const std::int32_t exitCode = s.run(description, {}, [&](Scenario& user) {
        ASSERT_TRUE(user.expect("Please wait...").has_value());
        const auto main = user.expect(kTitle);
        ASSERT_TRUE(main.has_value());
        ASSERT_EQ(main->control("cboDrives")->items.size(), 1u);
        listedBefore = main->control("cboDrives")->items[0];
        user.ui.press(kTitle, "cmdUpdate");
        ASSERT_TRUE(user.expect("Information").has_value());
        const auto after = user.ui.window(kTitle);
        ASSERT_TRUE(after.has_value());
        listedAfter = after->control("cboDrives")->items[0];
        progressMax = after->control("pbar")->max;
        user.ui.press("Information", "OK");
    });
    EXPECT_TRUE(s.endedByItself);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(s.captions(), (std::vector<std::string>{"Please wait...", kTitle, "Information"}));
    EXPECT_EQ(listedBefore.rfind("[0170/B0] SIMDRIVEDVD-RW SIM-S    1.00", 0), 0u) << listedBefore;
    EXPECT_EQ(listedAfter.rfind("[0170/B0] SIMDRIVEDVD-RW SIM-S    1.10", 0), 0u) << listedAfter;
    EXPECT_EQ(progressMax, 100);
    const std::vector<std::uint8_t> flash = drive.flash();
    const std::vector<std::uint8_t>& plain = description.parts[0].plain;
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), flash.begin()));
    EXPECT_EQ(drive.reportedRevision(), "1.10");
    EXPECT_FALSE(s.bench.takenAway(0)) << "given back when the program ended";
}

TEST(ScenarioSerial, RefusedPortAccessFindsNoDriveAndSaysWhy) {
    Scenario s;
    sim::DriveConfig config;
    config.product = "DVD-RW SIM-S";
    config.ata.seat = sim::IdeSeat{0x1F0, false};
    s.addDrive(config);
    s.bench.bus().refuse("port access refused by the kernel: it needs root or CAP_SYS_RAWIO");
    std::vector<std::string> notes;
    s.portAccess = [&] { return std::make_unique<sim::BenchPortAccess>(s.bench, nullptr, nullptr, &notes); };
    PackageDescription description = serialPackage();
    description.digits[kVariant] = 8;
    const std::int32_t exitCode = s.run(description, {"/S"}, [](Scenario&) {});
    EXPECT_TRUE(s.endedByItself);
    EXPECT_EQ(exitCode, 259);
    EXPECT_EQ(notes, std::vector<std::string>{"port access refused by the kernel: it needs root or CAP_SYS_RAWIO"});
    EXPECT_FALSE(s.bench.takenAway(0)) << "no scan, nothing taken";
}

}  // namespace
}  // namespace tindle::test
