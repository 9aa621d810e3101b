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

#include "lowlevel/mtk_access.h"
#include "sim/bench_port_access.h"
#include "sim/spi_flash_chip.h"
#include "workflow/scenario_support.h"

namespace tindle::test {
namespace {

constexpr const char* kTitle = "Scenario update";
constexpr int kMtkMode = 12;
constexpr int kSerialMode = 21;

// Port-level drives at MTK slots: their identity follows the firmware they hold.
struct PortDrives {
    std::mutex mutex;
    std::map<int, std::vector<std::uint8_t>> flash;
    std::map<int, std::string> revision;
    std::vector<int> progress;
    MtkResult outcome = MtkResult::Success;
};

class FakeMtkAccess final : public MtkAccess {
public:
    explicit FakeMtkAccess(PortDrives& drives) : drives_(drives) {}
    std::uint32_t open() override { return 0; }
    std::optional<std::array<std::uint8_t, 36>> probe(int slot) override {
        const std::lock_guard lock(drives_.mutex);
        if (!drives_.revision.contains(slot)) {
            return std::nullopt;
        }
        std::array<std::uint8_t, 36> inquiry{0x05, 0x80, 0x00, 0x32, 0x1F};
        const std::string identity = "SIMDRIVE" + std::string("DVD-RW SIM-P    ") + drives_.revision[slot];
        std::copy(identity.begin(), identity.end(), inquiry.begin() + 8);
        return inquiry;
    }
    bool address(int) override { return true; }
    MtkResult recover(int slot, const MTKFLASH_PARAMETER& parameter) override {
        const std::lock_guard lock(drives_.mutex);
        if (drives_.outcome != MtkResult::Success) {
            return drives_.outcome;
        }
        drives_.flash[slot].assign(parameter.image, parameter.image + parameter.length);
        for (int percent : {10, 60, 100}) {
            drives_.progress.push_back(percent);
            reportProgress(parameter.progress, percent);
        }
        drives_.revision[slot] = std::string(parameter.image + 0x2020, parameter.image + 0x2024);
        return MtkResult::Success;
    }

private:
    PortDrives& drives_;
};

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
        PortDrives drives;
        drives.revision[2] = "1.00";  // channel 1, master
        Scenario s;
        s.mtkAccess = [&] { return std::make_unique<FakeMtkAccess>(drives); };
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
        // The worker descrambled its copy: the slot holds the plain firmware.
        EXPECT_EQ(drives.flash[2], description.parts[0].plain);
        EXPECT_EQ(drives.progress, (std::vector<int>{10, 60, 100}));
    }
}

TEST(ScenarioMtk, AFailedRecoveryFailsTheRun) {
    PortDrives drives;
    drives.revision[0] = "1.00";
    drives.outcome = MtkResult::ChipUnidentified;
    Scenario s;
    s.mtkAccess = [&] { return std::make_unique<FakeMtkAccess>(drives); };
    const std::int32_t exitCode = s.run(mtkPackage(), {}, [](Scenario& user) {
        user.press(kTitle, "cmdUpdate");
        user.press("Error", "OK");
    });
    EXPECT_TRUE(s.endedByItself);
    EXPECT_EQ(exitCode, 259) << "a failed flash ends with 259 in every edition";
    EXPECT_EQ(s.captions(), (std::vector<std::string>{kTitle, "Error"}));
    EXPECT_TRUE(drives.flash.empty());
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
    s.serialAccess = [&] { return std::make_unique<sim::BenchPortAccess>(s.bench, nullptr, nullptr, &notes); };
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
    s.serialAccess = [&] { return std::make_unique<sim::BenchPortAccess>(s.bench); };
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
    s.serialAccess = [&] { return std::make_unique<sim::BenchPortAccess>(s.bench, nullptr, nullptr, &notes); };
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
