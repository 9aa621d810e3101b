// MtkDriver's opening, slot table, probing, selection and flash chip identification over a
// scripted port driver, with and without one.
#include "lowlevel/mtk_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_system_services.h"
#include "lowlevel/mtk_run_support.h"
#include "support/scripted_mtk_port.h"
#include "system/virtual_clock.h"

namespace tindle {
namespace {

using test::ChangeDeviceCall;
using test::mtkDrive;
using test::mtkInquiry;
using test::RecordingDevices;
using test::ScriptedMtkMachine;
using test::ScriptedMtkPort;

struct Rig {
    explicit Rig(bool nt = true) : services(SimSystemServices::Answers{.isNT = nt}), os(services) {}
    MtkDriver make(bool withPort = true, DeviceManager* devices = nullptr) {
        return MtkDriver(clock, os, withPort ? std::make_unique<ScriptedMtkPort>(machine) : nullptr, devices);
    }
    VirtualClock clock;
    SimSystemServices services;
    OSInfo os;
    ScriptedMtkMachine machine;
};

TEST(MtkDriver, WithoutPortDriverFindsNothingAndNeverSucceeds) {
    Rig rig;
    MtkDriver driver = rig.make(false);
    driver.Initialize();
    EXPECT_EQ(driver.LastError(), 2u);
    EXPECT_EQ(driver.PresentDeviceCount(), 0);
    EXPECT_EQ(driver.PresentDeviceAt(0), nullptr);
    EXPECT_FALSE(driver.SelectDevice(0));
    driver.RunRecovery();
    EXPECT_EQ(driver.ResultCode(), 13);
}

TEST(MtkDriver, OpeningTakesAtMostFiveAttemptsASecondApartAndKeepsTheLastError) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> answers;
        std::uint32_t lastError;
        int opens;
        double seconds;  // spent between the attempts
        int present;
        std::string refusal;
    };
    const std::string refused = "port access refused by the kernel: test";
    const Case cases[] = {
        {"open at once", {}, 0, 1, 0, 1, ""},
        {"open at the third attempt", {5, 5, 0}, 0, 3, 2, 1, ""},
        {"access denied five times", {5, 5, 5, 5, 5}, 5, 5, 4, 0, refused},
        {"the last error is the one kept", {5, 5, 5, 5, 1}, 1, 5, 4, 0, refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.machine.openAnswers = c.answers;
        rig.machine.drives[0] = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12");
        MtkDriver driver = rig.make();
        driver.Initialize();
        EXPECT_EQ(driver.LastError(), c.lastError);
        EXPECT_EQ(rig.machine.opens, c.opens);
        // A found drive answers its first poll: the time is the pauses between the attempts.
        EXPECT_DOUBLE_EQ(rig.clock.secondsFromTicks(rig.clock.now()), c.seconds);
        EXPECT_EQ(driver.PresentDeviceCount(), c.present);
        EXPECT_EQ(driver.OpenRefusal(), c.refusal);
        if (c.present == 0) {
            EXPECT_TRUE(rig.machine.log.empty()) << "no request without an open driver";
            driver.RunRecovery();
            EXPECT_EQ(driver.ResultCode(), 13);
            EXPECT_TRUE(rig.machine.log.empty());
        }
    }
}

TEST(MtkDriver, SlotsHoldChannelAndPositionInSlotOrder) {
    Rig rig;
    rig.machine.drives[1] = mtkDrive("SLAVE-0 Model one      X", "AB12");
    rig.machine.drives[4] = mtkDrive("MASTER2 Model two      Y", "CD34");
    MtkDriver driver = rig.make();
    driver.Initialize();
    ASSERT_EQ(driver.LastError(), 0u);
    ASSERT_EQ(driver.PresentDeviceCount(), 2);

    const DeviceEntry* first = driver.PresentDeviceAt(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, driver.DeviceEntryAt(1));
    EXPECT_STREQ(first->idText.data(), "SLAVE-0 Model one      X");
    EXPECT_STREQ(first->vendor.data(), "SLAVE-0 ");
    EXPECT_STREQ(first->product.data(), "Model one      X");
    EXPECT_STREQ(first->revision.data(), "AB12");
    EXPECT_EQ(first->portOrAdapter, 0);
    EXPECT_EQ(first->target, 1);
    EXPECT_EQ(first->lun, 0);
    EXPECT_EQ(first->pathId, 0);
    EXPECT_EQ(first->valid, 1);
    EXPECT_EQ(first->eligible, 0);

    const DeviceEntry* second = driver.PresentDeviceAt(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second, driver.DeviceEntryAt(4));
    EXPECT_EQ(second->portOrAdapter, 2);
    EXPECT_EQ(second->target, 0);

    // n equal to the count, and the empty slots, stay as they are.
    EXPECT_EQ(driver.PresentDeviceAt(2), nullptr);
    EXPECT_EQ(driver.PresentDeviceAt(-1), nullptr);
    ASSERT_NE(driver.DeviceEntryAt(0), nullptr);
    EXPECT_EQ(driver.DeviceEntryAt(0)->valid, 0);
    EXPECT_EQ(driver.DeviceEntryAt(8), nullptr);
    EXPECT_EQ(driver.DeviceEntryAt(-1), nullptr);
}

TEST(MtkDriver, TheScanAddressesEachPositionOfTheChannelTableWithoutPartner) {
    Rig rig;
    MtkDriver driver = rig.make();
    driver.Initialize();
    const std::vector<ChangeDeviceCall> expected{
        {0x1F0, 0xA0, 1, 0}, {0x1F0, 0xB0, 1, 0}, {0x170, 0xA0, 1, 0}, {0x170, 0xB0, 1, 0},
        {0x1E8, 0xA0, 1, 0}, {0x1E8, 0xB0, 1, 0}, {0x168, 0xA0, 1, 0}, {0x168, 0xB0, 1, 0},
    };
    EXPECT_EQ(rig.machine.changes, expected);
    EXPECT_EQ(driver.PresentDeviceCount(), 0) << "no device anywhere";
    EXPECT_EQ(driver.PresentDeviceAt(0), nullptr);
}

TEST(MtkDriver, ProbeOutcomes) {
    struct Case {
        const char* name;
        std::uint32_t kind;
        int pollsToFinish;
        bool present;
        int probes;  // probe requests sent to the position
    };
    const Case cases[] = {
        {"packet device on the first poll", 2, 1, true, 1},
        {"finishes on the 101st poll", 2, 101, true, 101},
        {"would finish on the 102nd poll", 2, 102, false, 101},
        {"never finishes", 2, 0, false, 101},
        {"a disk", 1, 1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        auto drive = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12");
        drive.kind = c.kind;
        drive.pollsToFinish = c.pollsToFinish;
        rig.machine.drives[5] = drive;
        MtkDriver driver = rig.make();
        driver.Initialize();
        EXPECT_EQ(driver.DeviceEntryAt(5)->valid, c.present ? 1 : 0);
        EXPECT_EQ(driver.PresentDeviceCount(), c.present ? 1 : 0);
        // Seven empty positions answer their first probe; this one its own count.
        EXPECT_EQ(rig.machine.count(MtkRequest::IOCTL_MTK_PROBE_DEVICE), 7 + c.probes);
    }
}

TEST(MtkDriver, ADiskBesideADriveMakesThePartnerFlag) {
    Rig rig;
    auto disk = mtkDrive("ATA     QEMU HARDDISK   ", "2.5+");
    disk.kind = 1;
    rig.machine.drives[0] = disk;
    rig.machine.drives[1] = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12");
    rig.machine.drives[2] = mtkDrive("VENDOR01PRODUCT-NAME-0002", "AB12");
    MtkDriver driver = rig.make();
    driver.Initialize();
    ASSERT_EQ(driver.PresentDeviceCount(), 2);
    EXPECT_EQ(driver.DeviceEntryAt(0)->valid, 0);
    rig.machine.changes.clear();
    EXPECT_TRUE(driver.SelectDevice(1));
    EXPECT_TRUE(driver.SelectDevice(0));
    EXPECT_TRUE(driver.SelectDevice(3));
    const std::vector<ChangeDeviceCall> expected{
        {0x1F0, 0xB0, 1, 0},  // slot 1: its partner, the disk, is not present
        {0x1F0, 0xA0, 1, 1},  // slot 0: its partner, slot 1, is
        {0x170, 0xB0, 1, 1},  // slot 3: its partner, slot 2, is
    };
    EXPECT_EQ(rig.machine.changes, expected);
}

TEST(MtkDriver, SelectionAddressesTheSlotAndOutOfRangeLeavesItUnchanged) {
    Rig rig;
    rig.machine.drives[3] = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12");
    MtkDriver driver = rig.make();
    driver.Initialize();
    rig.machine.addressed.clear();
    EXPECT_TRUE(driver.SelectDevice(3));
    EXPECT_EQ(driver.CurrentDeviceEntry(), driver.DeviceEntryAt(3));
    EXPECT_FALSE(driver.SelectDevice(8));
    EXPECT_FALSE(driver.SelectDevice(-1));
    EXPECT_EQ(driver.CurrentSlot(), 3);
    EXPECT_EQ(rig.machine.addressed, std::vector<int>{3});
    rig.machine.failures[MtkRequest::IOCTL_MTK_CHANGE_DEVICE] = 1;
    EXPECT_FALSE(driver.SelectDevice(2)) << "the driver's ok byte";
    EXPECT_EQ(driver.CurrentSlot(), 2);
}

TEST(MtkDriver, SelectionWithoutAnOpenDriverChangesNothing) {
    Rig rig;
    rig.machine.openAnswers = {5, 5, 5, 5, 5};
    MtkDriver driver = rig.make();
    driver.Initialize();
    EXPECT_FALSE(driver.SelectDevice(4));
    EXPECT_EQ(driver.CurrentSlot(), 0);
    EXPECT_TRUE(rig.machine.log.empty());
}

TEST(MtkDriver, WorkerMarksFailedCheckAndClearsTheCode) {
    Rig rig;
    MtkDriver driver = rig.make(false);
    driver.SetResultCode(MtkResult::PostFlashVerifyFailed);
    EXPECT_EQ(driver.ResultCode(), 0xD0);
    driver.SetResultCode(MtkResult::Success);
    EXPECT_EQ(driver.ResultCode(), 0);
}

TEST(MtkDriver, RefreshUpdatesOnlyWhenTheDriveAnswers) {
    Rig rig;
    rig.machine.drives[5] = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12");
    MtkDriver driver = rig.make();
    driver.Initialize();
    driver.SelectDevice(5);
    rig.machine.changes.clear();
    rig.machine.drives[5].inquiry = mtkInquiry("VENDOR01PRODUCT-NAME-0001", "AB20");
    driver.RefreshCurrentDevice();
    EXPECT_STREQ(driver.CurrentDeviceEntry()->revision.data(), "AB20");
    EXPECT_EQ(rig.machine.changes, (std::vector<ChangeDeviceCall>{{0x1E8, 0xB0, 1, 0}}));
    rig.machine.drives.erase(5);
    driver.RefreshCurrentDevice();
    EXPECT_STREQ(driver.CurrentDeviceEntry()->revision.data(), "AB20");
    EXPECT_EQ(driver.CurrentDeviceEntry()->valid, 1);
}

TEST(MtkDriver, ARescanDropsAVanishedDrive) {
    Rig rig;
    rig.machine.drives[2] = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12");
    rig.machine.drives[7] = mtkDrive("VENDOR01PRODUCT-NAME-0002", "AB12");
    MtkDriver driver = rig.make();
    driver.Initialize();
    ASSERT_EQ(driver.PresentDeviceCount(), 2);
    rig.machine.drives.erase(2);
    driver.ScanDevices();
    EXPECT_EQ(driver.PresentDeviceCount(), 1);
    EXPECT_EQ(driver.DeviceEntryAt(2)->valid, 0);
    EXPECT_EQ(driver.PresentDeviceAt(0), driver.DeviceEntryAt(7));
    EXPECT_EQ(driver.PresentDeviceAt(1), nullptr);
}

TEST(MtkDriver, AProbeThatGetsNoAnswerNeverTakesAnEarlierPositionsRecord) {
    // Slot 0 answers; at slot 1 every probe request fails to reach the driver's answer: the
    // record of slot 0 must not make slot 1 look present.
    Rig rig;
    rig.machine.drives[0] = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12");
    auto silent = mtkDrive("VENDOR01PRODUCT-NAME-0002", "AB12");
    silent.pollsToFinish = 0;
    rig.machine.drives[1] = silent;
    MtkDriver driver = rig.make();
    driver.Initialize();
    EXPECT_EQ(driver.PresentDeviceCount(), 1);
    EXPECT_EQ(driver.DeviceEntryAt(1)->valid, 0);
}

TEST(MtkDriver, ScansOutsideARunTakeTheCdromDevicesAwayForTheirDuration) {
    struct Case {
        const char* name;
        bool nt;
        bool withDevices;
        bool bracketed;
    };
    const Case cases[] = {
        {"NT family with a device manager", true, true, true},
        {"9x family: no device manager calls", false, true, false},
        {"no device manager", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.nt);
        rig.machine.drives[2] = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12");
        RecordingDevices devices(rig.machine);
        MtkDriver driver = rig.make(true, c.withDevices ? &devices : nullptr);
        driver.Initialize();
        const std::size_t afterScan = rig.machine.log.size();
        driver.SelectDevice(2);
        const std::size_t beforeRefresh = rig.machine.log.size();
        driver.RefreshCurrentDevice();
        const std::size_t afterRefresh = rig.machine.log.size();
        using Events = std::vector<std::pair<std::string, std::size_t>>;
        const Events expected = c.bracketed ? Events{{"remove", 0},
                                                     {"restore", afterScan},
                                                     {"remove", beforeRefresh},
                                                     {"restore", afterRefresh}}
                                            : Events{};
        EXPECT_EQ(devices.events, expected);
        EXPECT_EQ(driver.PresentDeviceCount(), 1);
    }
}

TEST(MtkDriver, FlashChipIdentification) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 2> normal;
        std::array<std::uint8_t, 2> alternate;
        int unanswered;  // identification requests that answer "not ok" first
        bool identified;
        std::size_t row;
        bool alternateFlag;
        std::vector<std::uint32_t> modes;  // word 2 of each request
    };
    const Case cases[] = {
        {"IMT 7F/AF: row 8, never row 27", {0x7F, 0xAF}, {0xFF, 0xFF}, 0, true, 8, false, {0}},
        {"unknown normally, known in the alternate mode", {0x12, 0x34}, {0x20, 0xEF}, 0, true, 1, true, {0, 1}},
        {"unknown in both modes", {0x12, 0x34}, {0xFF, 0xFF}, 0, false, 69, true, {0, 1}},
        {"the table's own unknown row never matches", {0xFF, 0xFF}, {0xFF, 0xFF}, 0, false, 69, true, {0, 1}},
        {"answers on the 1001st request", {0xDA, 0xC8}, {0xFF, 0xFF}, 1000, true, 68, false,
         std::vector<std::uint32_t>(1001, 0)},
        {"no answer in 1001 requests", {0xDA, 0xC8}, {0xFF, 0xFF}, 1001, false, 69, false,
         std::vector<std::uint32_t>(1001, 0)},
        {"the alternate mode counts its own 1001", {0x12, 0x34}, {0x1F, 0x03}, 0, true, 61, true, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        auto drive = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12");
        drive.ids = c.normal;
        drive.alternateIds = c.alternate;
        rig.machine.drives[0] = drive;
        rig.machine.failures[MtkRequest::IOCTL_MTK_IDENTIFY_FLASHMEM] = c.unanswered;
        MtkDriver driver = rig.make();
        driver.Initialize();
        ASSERT_TRUE(driver.SelectDevice(0));
        EXPECT_EQ(driver.IdentifyFlashChip(), c.identified);
        EXPECT_EQ(driver.ChipRow(), c.row);
        EXPECT_EQ(driver.AlternateIdentification(), c.alternateFlag);
        EXPECT_EQ(rig.machine.identifyModes, c.modes);
    }
}

TEST(MtkDriver, FlashChipIdentificationFailsWhenTheAlternateModeGetsNoAnswer) {
    Rig rig;
    auto drive = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12");
    drive.ids = {0x12, 0x34};
    drive.alternateIds = {0x20, 0xEF};
    rig.machine.drives[0] = drive;
    MtkDriver driver = rig.make();
    driver.Initialize();
    ASSERT_TRUE(driver.SelectDevice(0));
    // The normal mode answers (an unknown chip); the alternate mode never does.
    rig.machine.passFirst[MtkRequest::IOCTL_MTK_IDENTIFY_FLASHMEM] = 1;
    rig.machine.failures[MtkRequest::IOCTL_MTK_IDENTIFY_FLASHMEM] = 1001;
    EXPECT_FALSE(driver.IdentifyFlashChip());
    EXPECT_TRUE(driver.AlternateIdentification());
    EXPECT_EQ(rig.machine.identifyModes.size(), 1002u);
    EXPECT_EQ(rig.machine.identifyModes.back(), 1u);
}

}  // namespace
}  // namespace tindle

namespace tindle {
namespace {

// The MTK driver as a DriveLayer: the list walks the present drives, a line stands for the
// slot channel * 2 + position, and after a flash one slot is identified again or all are
// probed again.
TEST(MtkDriverLayer, ListsPresentDrivesBySlotAndReidentifiesAfterAFlash) {
    struct Case {
        const char* name;
        bool allDrives;
        std::optional<int> slot;
        const char* revisionAt3;  // what slots 3 and 6 hold afterwards
        const char* revisionAt6;
        std::vector<int> addressed;
    };
    const Case cases[] = {
        {"the line's slot", false, 6, "AB12", "AB13", {6, 6}},  // selected, then probed
        {"no line: nothing", false, std::nullopt, "AB12", "AB12", {}},
        {"every slot", true, std::nullopt, "AB13", "AB13", {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.machine.drives[3] = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12");  // channel 1, slave
        rig.machine.drives[6] = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12");  // channel 3, master
        MtkDriver driver = rig.make();
        driver.Initialize();
        DriveLayer& layer = driver;
        ASSERT_EQ(layer.listedCount(), 2);
        EXPECT_EQ(layer.slotOfListed(0, *layer.listedEntry(0)), 3);
        EXPECT_EQ(layer.slotOfListed(1, *layer.listedEntry(1)), 6);
        EXPECT_EQ(layer.listedEntry(2), nullptr);
        EXPECT_EQ(layer.entryAt(6), layer.listedEntry(1));

        rig.machine.drives[3].inquiry = mtkInquiry("VENDOR01PRODUCT-NAME-0001", "AB13");
        rig.machine.drives[6].inquiry = mtkInquiry("VENDOR01PRODUCT-NAME-0001", "AB13");
        rig.machine.addressed.clear();
        if (c.allDrives) {
            layer.rescanAfterFlash();
        } else {
            layer.refreshAfterFlash(c.slot);
        }
        EXPECT_STREQ(layer.entryAt(3)->revision.data(), c.revisionAt3);
        EXPECT_STREQ(layer.entryAt(6)->revision.data(), c.revisionAt6);
        EXPECT_EQ(rig.machine.addressed, c.addressed);
    }
}

TEST(MtkDriverLayer, OpenErrorAndTheLastRunsOutcome) {
    Rig rig;
    rig.machine.openAnswers = {5, 5, 5, 5, 5};
    MtkDriver denied = rig.make();
    denied.Initialize();
    const DriveLayer& layer = denied;
    EXPECT_EQ(layer.openError(), 5u);
    EXPECT_TRUE(layer.lastRunSucceeded()) << "no run yet";
    denied.RunRecovery();
    EXPECT_FALSE(layer.lastRunSucceeded());
    EXPECT_EQ(denied.commandDevice(), nullptr) << "no command object to probe with";
}

}  // namespace
}  // namespace tindle
