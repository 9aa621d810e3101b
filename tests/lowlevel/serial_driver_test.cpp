// TSerialDriver on the simulated IDE bus: the port scan's order over the standard channels and
// the controllers' ranges, the slot table, selection, removal and return of the CD-ROM devices,
// the rescan after a flash, and the flash run's steps and outcomes around the chip's
// programming.
#include "lowlevel/serial_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "lowlevel/recording_ports.h"
#include "sim/bench.h"
#include "sim/sim_host.h"
#include "system/virtual_clock.h"

namespace tindle {
namespace {

using test::Access;
using test::outb;

constexpr std::uint8_t kMaster = 0xA0;
constexpr std::uint8_t kSlave = 0xB0;
constexpr std::uint8_t kDeviceReset = 0x08;

// The bench's ports and device manager, recorded: every port access (with the clock's
// reading), and each removal and return of the CD-ROM devices into a log that outlives the
// driver owning this access.
class RecordedBench final : public PortAccess {
public:
    RecordedBench(sim::Bench& bench, Clock& clock, std::vector<std::string>& events, std::vector<std::string>& notes)
        : ports_(bench.ports(), &clock), devices_(bench.deviceManager(), events), notes_(notes) {}

    PortIo& ports() override { return ports_; }
    DeviceManager& devices() override { return devices_; }
    PortTrace* trace() override { return nullptr; }
    void note(const std::string& line) override { notes_.push_back(line); }
    test::RecordingPorts& recorded() { return ports_; }

private:
    class Devices final : public DeviceManager {
    public:
        Devices(DeviceManager& inner, std::vector<std::string>& events) : inner_(inner), events_(events) {}
        std::vector<StorageController> controllers(ControllerClass kind) override { return inner_.controllers(kind); }
        bool removeCdromDevices(std::vector<std::string>& messages) override {
            events_.emplace_back("remove");
            return inner_.removeCdromDevices(messages);
        }
        bool restoreCdromDevices() override {
            events_.emplace_back("restore");
            return inner_.restoreCdromDevices();
        }
        ChannelAccess channelAccess(std::uint16_t commandBase) override { return inner_.channelAccess(commandBase); }

    private:
        DeviceManager& inner_;
        std::vector<std::string>& events_;
    };

    test::RecordingPorts ports_;
    Devices devices_;
    std::vector<std::string>& notes_;
};

// What the chip's programming saw of a run.
struct ProgrammerLog {
    int resets = 0;
    bool checked = false;
    bool inFlashModeWhenChecked = false;
    bool programmed = false;
    const std::uint8_t* imageAt = nullptr;
    std::size_t imageBytes = 0;
    bool wholeImage = false;
};

// The chip side of a run as a test sets it: whether the chip is told, what programming ends
// with. The variant is found through the real mailbox.
class FakeProgrammer final : public SerialFlashProgrammer {
public:
    FakeProgrammer(ProgrammerLog& log, bool chipKnown, SerialResult outcome, std::function<bool()> inFlashMode)
        : log_(log), chipKnown_(chipKnown), outcome_(outcome), inFlashMode_(std::move(inFlashMode)) {}
    void resetFlashState() override { ++log_.resets; }
    bool CheckFlashType(FlashModeMailbox& mailbox) override {
        log_.checked = true;
        log_.inFlashModeWhenChecked = inFlashMode_();
        return mailbox.DetectMailboxVariant() && chipKnown_;
    }
    SerialResult ProgramSerialFlash(FlashModeMailbox&, std::span<const std::uint8_t> image, bool wholeImage,
                                    const RecoveryProgress& progress) override {
        log_.programmed = true;
        log_.imageAt = image.data();
        log_.imageBytes = image.size();
        log_.wholeImage = wholeImage;
        reportProgress(progress, 100);
        return outcome_;
    }

private:
    ProgrammerLog& log_;
    bool chipKnown_;
    SerialResult outcome_;
    std::function<bool()> inFlashMode_;
};

sim::DriveConfig seated(std::uint16_t base, bool slave, const std::string& vendor, const std::string& product,
                        const std::string& revision) {
    sim::DriveConfig config;
    config.vendor = vendor;
    config.product = product;
    config.revision = revision;
    config.ata.seat = sim::IdeSeat{base, slave};
    return config;
}

// "VENDOR01PRODUCT-NAME-0001AB12" cut to the 28 characters a drive shows: vendor, product,
// revision.
sim::DriveConfig driveA(std::uint16_t base, bool slave) {
    return seated(base, slave, "VENDOR01", "PRODUCT-NAME-000", "1AB1");
}

sim::Fault inquiryStall() {
    sim::Fault fault;
    fault.kind = sim::FaultKind::Stall;
    fault.cdbPrefix = {0x12};
    fault.stallSeconds = 10;
    fault.times = 0;
    return fault;
}

// The positions the log shows reset, in order: the select byte written, then DEVICE RESET.
std::vector<std::pair<std::uint16_t, std::uint8_t>> resetPositions(const std::vector<Access>& log) {
    std::map<std::uint16_t, std::uint8_t> selected;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> positions;
    for (const Access& a : log) {
        if (a.kind != Access::Kind::OutByte) {
            continue;
        }
        const auto base6 = static_cast<std::uint16_t>(a.port - 6);
        const auto base7 = static_cast<std::uint16_t>(a.port - 7);
        if (a.value == kMaster || a.value == kSlave) {
            selected[base6] = static_cast<std::uint8_t>(a.value);
        } else if (a.value == kDeviceReset && selected.contains(base7)) {
            positions.emplace_back(base7, selected[base7]);
        }
    }
    return positions;
}

struct DriverRig {
    VirtualClock clock;
    sim::Bench bench{clock};
    std::vector<std::string> events;
    std::vector<std::string> notes;
    ProgrammerLog programmerLog;

    std::unique_ptr<TSerialDriver> driver(bool chipKnown = true, SerialResult outcome = SerialResult::Success,
                                          std::function<bool()> inFlashMode = [] { return false; }) {
        auto access = std::make_unique<RecordedBench>(bench, clock, events, notes);
        recorded = &access->recorded();
        return std::make_unique<TSerialDriver>(
            clock, std::move(access),
            std::make_unique<FakeProgrammer>(programmerLog, chipKnown, outcome, std::move(inFlashMode)));
    }
    test::RecordingPorts* recorded = nullptr;  // lives as long as the driver
};

TEST(TSerialDriver, WithoutPortAccessNothingIsFoundAndFlashFails) {
    VirtualClock clock;
    TSerialDriver driver(clock);
    EXPECT_FALSE(driver.CreatePortAccess());
    EXPECT_FALSE(driver.PortAccessReady());
    driver.ScanPorts(true);
    EXPECT_EQ(driver.DeviceCount(), 0);
    EXPECT_EQ(driver.CurrentDeviceEntry(), nullptr);
    EXPECT_FALSE(driver.SelectDevice(0));
    EXPECT_FALSE(driver.Flash(true));
    EXPECT_EQ(driver.ResultCode(), 2);
}

// With port access but before any scan no slot is current: code 2, and the drive is not touched.
TEST(TSerialDriver, FlashWithoutAScanEndsWithCodeTwo) {
    DriverRig rig;
    sim::SimDrive& drive = rig.bench.addDrive(driveA(0x1F0, false));
    auto driver = rig.driver();
    ASSERT_TRUE(driver->CreatePortAccess());
    EXPECT_EQ(driver->CurrentSlot(), -1);
    std::vector<std::uint8_t> image(4096, 0x11);
    driver->SetImage(image.data(), 4096);
    EXPECT_FALSE(driver->Flash(true));
    EXPECT_EQ(driver->ResultCode(), 2);
    EXPECT_TRUE(rig.recorded->log.empty()) << "not one port access";
    EXPECT_EQ(rig.programmerLog.resets, 0);
    EXPECT_EQ(drive.restarts(), 0);
}

TEST(TSerialDriver, RefusedPortAccessIsNotReadyAndSaysWhy) {
    DriverRig rig;
    rig.bench.bus().refuse("port access refused by the kernel: it needs root or CAP_SYS_RAWIO");
    auto driver = rig.driver();
    EXPECT_TRUE(driver->CreatePortAccess());
    EXPECT_FALSE(driver->PortAccessReady());
    EXPECT_EQ(rig.notes, std::vector<std::string>{"port access refused by the kernel: it needs root or CAP_SYS_RAWIO"});
}

TEST(TSerialDriver, ScanProbesStandardChannelsThenControllerRangesSlaveFirst) {
    DriverRig rig;
    rig.bench.addController({ControllerClass::IdeController, "0000:00:01.1", "ata_piix", {{0x1F0, 0x3F6}}});
    rig.bench.addController({ControllerClass::IdeController, "0000:00:0d.0", "pata_sil680",
                             {{0x170, 0x376}, {0xD000, 0xD00A}}});
    rig.bench.addController({ControllerClass::ScsiAdapter, "0000:00:10.0", "mptspi", {{0x170, std::nullopt}}});
    rig.bench.addDrive(driveA(0x170, false));
    rig.bench.addDrive(seated(0xD000, true, "SIMDRIVE", "DVD-RW SIM-B", "1.00")).injectFault(inquiryStall());
    auto driver = rig.driver();
    ASSERT_TRUE(driver->CreatePortAccess());
    ASSERT_TRUE(driver->PortAccessReady());
    driver->ScanPorts(true);

    const std::vector<std::pair<std::uint16_t, std::uint8_t>> expected{
        {0x1F0, 0xB0}, {0x1F0, 0xA0}, {0x170, 0xB0}, {0x170, 0xA0},  // standard channels
        {0xD000, 0xB0},                                             // IDE ranges, standard ones skipped;
        {0xD000, 0xB0},                                             // its INQUIRY timed out: a reset ends it
        {0xD000, 0xA0},
        {0x170, 0xB0}, {0x170, 0xA0},                               // SCSI ranges: none skipped
    };
    EXPECT_EQ(resetPositions(rig.recorded->log), expected);
    EXPECT_EQ(rig.events, std::vector<std::string>{"remove"});
    EXPECT_TRUE(rig.notes.empty());
    // The SCSI adapter's 0x170 master answers a second time and takes a slot of its own.
    ASSERT_EQ(driver->DeviceCount(), 3);
    const DeviceEntry* first = driver->DeviceEntryAt(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(driver->CurrentDeviceEntry(), first);
    EXPECT_STREQ(first->idText.data(), "VENDOR01PRODUCT-NAME-0001AB1");
    EXPECT_STREQ(first->vendor.data(), "VENDOR01");
    EXPECT_STREQ(first->product.data(), "PRODUCT-NAME-000");
    EXPECT_STREQ(first->revision.data(), "1AB1");
    EXPECT_EQ(first->portBase, 0x170);
    EXPECT_EQ(first->lun, 0);
    const DeviceEntry* second = driver->DeviceEntryAt(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->portBase, 0xD000);
    EXPECT_EQ(second->lun, 1);
    EXPECT_STREQ(second->idText.data(), "ABNORMAL DEVICE") << "its INQUIRY timed out";
    EXPECT_EQ(driver->DeviceEntryAt(2)->portBase, 0x170);
    EXPECT_EQ(driver->DeviceEntryAt(3), nullptr);
}

TEST(TSerialDriver, ScanWithoutRemovalKeepsTheDevicesAndRestoresThemOnDestruction) {
    // The driver owns its access and destroys it: the record of what happened outlives both.
    DriverRig rig;
    rig.bench.addDrive(driveA(0x1F0, false));
    auto driver = rig.driver();
    driver->CreatePortAccess();
    driver->ScanPorts(false);
    EXPECT_TRUE(rig.events.empty());
    EXPECT_EQ(driver->DeviceCount(), 0) << "the drive's channel is still the system's";
    EXPECT_FALSE(rig.bench.takenAway(0));
    EXPECT_FALSE(rig.recorded->touched(0x1F0, 0x1F7));
    EXPECT_EQ(rig.notes,
              std::vector<std::string>{"channel 0x1F0 skipped: channel 0x1F0: /dev/sr0 (device 0) is still in the "
                                       "system's use"});
    const Ticks before = rig.clock.now();
    driver.reset();
    EXPECT_EQ(rig.events, std::vector<std::string>{"restore"});
    EXPECT_GE(rig.clock.now() - before, VirtualClock::kFrequency * 3);

    // Without port access nothing was taken away: nothing to give back, no pause.
    VirtualClock idle;
    { TSerialDriver unused(idle); }
    EXPECT_EQ(idle.now(), 0);
}

TEST(TSerialDriver, TakenDrivesComeBackWhenTheDriverEnds) {
    DriverRig rig;
    rig.bench.addDrive(driveA(0x1F0, false));
    rig.bench.addDrive(driveA(0x170, true));
    auto driver = rig.driver();
    driver->CreatePortAccess();
    driver->ScanPorts(true);
    EXPECT_EQ(driver->DeviceCount(), 2);
    EXPECT_TRUE(rig.bench.takenAway(0));
    EXPECT_TRUE(rig.bench.takenAway(1));
    EXPECT_TRUE(rig.bench.listDrives().empty());
    driver.reset();
    EXPECT_EQ(rig.bench.listDrives(), (std::vector<std::string>{"/dev/sr0", "/dev/sr1"}));
}

TEST(TSerialDriver, NoMoreThanSixteenSlots) {
    DriverRig rig;
    // Ten channels with a drive on each position, on two controllers of at most 8 ranges.
    sim::ControllerConfig first{ControllerClass::IdeController, "0000:00:0d.0", "pata_sil680", {}};
    sim::ControllerConfig second{ControllerClass::IdeController, "0000:00:0e.0", "pata_sil680", {}};
    for (std::uint16_t i = 0; i < 10; ++i) {
        const auto base = static_cast<std::uint16_t>(0xC000 + i * 0x10);
        (i < 8 ? first : second).channels.push_back({base, static_cast<std::uint16_t>(base + 0x0A)});
    }
    ASSERT_TRUE(rig.bench.addController(first));
    ASSERT_TRUE(rig.bench.addController(second));
    for (std::uint16_t i = 0; i < 10; ++i) {
        const auto base = static_cast<std::uint16_t>(0xC000 + i * 0x10);
        rig.bench.addDrive(driveA(base, false));
        rig.bench.addDrive(driveA(base, true));
    }
    auto driver = rig.driver();
    driver->CreatePortAccess();
    driver->ScanPorts(true);
    EXPECT_EQ(driver->DeviceCount(), 16);
    EXPECT_NE(driver->DeviceEntryAt(15), nullptr);
    EXPECT_EQ(driver->DeviceEntryAt(16), nullptr);
    EXPECT_EQ(resetPositions(rig.recorded->log).size(), 24u) << "probing goes on past the 16th drive";
}

TEST(TSerialDriver, SelectingTheSlotEqualToTheCountFailsAndKeepsTheCurrentSlot) {
    DriverRig rig;
    rig.bench.addDrive(driveA(0x1F0, true));
    rig.bench.addDrive(driveA(0x1F0, false));
    auto driver = rig.driver();
    driver->CreatePortAccess();
    driver->ScanPorts(true);
    ASSERT_EQ(driver->DeviceCount(), 2);
    EXPECT_TRUE(driver->SelectDevice(1));
    EXPECT_FALSE(driver->SelectDevice(2));
    EXPECT_EQ(driver->CurrentSlot(), 1);
}

TEST(TSerialDriver, FlashGoesToTheCurrentSlotAndKeepsTheOutcome) {
    const std::vector<std::string> allSteps{"Initial variable ...",  "Clear unit attention ...",
                                            "Unlock low level flash ...", "Entering flash mode ...",
                                            "Checking flash type ...", "Updating ...",
                                            "Leaving flash mode ..."};
    const std::vector<std::string> refusedSteps(allSteps.begin(), allSteps.begin() + 4);
    std::vector<std::string> unknownChipSteps(allSteps.begin(), allSteps.begin() + 5);
    unknownChipSteps.push_back("Leaving flash mode ...");
    struct Case {
        const char* name;
        bool acceptsUnlock;
        bool chipKnown;
        SerialResult outcome;
        bool ok;
        int code;
        bool programmed;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {"success", true, true, SerialResult::Success, true, 0, true, allSteps},
        {"no flash mode", false, true, SerialResult::Success, false, 3, false, refusedSteps},
        {"unknown chip", true, false, SerialResult::Success, false, 4, false, unknownChipSteps},
        {"erase", true, true, SerialResult::EraseFailed, false, 5, true, allSteps},
        {"verify", true, true, SerialResult::VerifyFailed, false, 6, true, allSteps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverRig rig;
        rig.bench.addDrive(driveA(0x1F0, false));
        sim::DriveConfig config = driveA(0x170, true);
        if (!c.acceptsUnlock) {
            config.flashMode.unlockAt2 = 0x00;  // a firmware that wants other bytes: never unlocked
        }
        sim::SimDrive& drive = rig.bench.addDrive(config);
        auto driver = rig.driver(c.chipKnown, c.outcome, [&drive] { return drive.inFlashMode(); });
        driver->CreatePortAccess();
        driver->ScanPorts(true);
        ASSERT_EQ(driver->DeviceCount(), 2);
        ASSERT_TRUE(driver->SelectDevice(1));
        std::vector<std::uint8_t> image(4096, 0x11);
        std::vector<std::string> steps;
        int percent = -1;
        driver->SetCallbacks([&](int p) { percent = p; }, [&](std::string s) { steps.push_back(std::move(s)); });
        driver->SetImage(image.data(), 4096);
        const std::size_t mark = rig.recorded->log.size();
        EXPECT_EQ(driver->Flash(true), c.ok);
        EXPECT_EQ(driver->ResultCode(), c.code);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(rig.programmerLog.resets, 1);
        // The run went to 0x170, device 1, with the channel's interrupts off throughout.
        const std::vector<Access> run(rig.recorded->log.begin() + static_cast<long>(mark), rig.recorded->log.end());
        ASSERT_FALSE(run.empty());
        EXPECT_EQ(run.front(), outb(0x376, 0x0A));
        EXPECT_EQ(run.back(), outb(0x376, 0x08));
        EXPECT_FALSE(std::any_of(run.begin(), run.end(), [](const Access& a) { return a.port >= 0x1F0 && a.port <= 0x1F7; }));
        EXPECT_TRUE(std::find(run.begin(), run.end(), outb(0x176, kSlave)) != run.end());
        EXPECT_EQ(rig.programmerLog.checked, c.code != 3);
        EXPECT_EQ(rig.programmerLog.inFlashModeWhenChecked, c.code != 3);
        EXPECT_EQ(rig.programmerLog.programmed, c.programmed);
        EXPECT_EQ(rig.programmerLog.imageAt, c.programmed ? image.data() : nullptr);
        EXPECT_EQ(rig.programmerLog.imageBytes, c.programmed ? 4096u : 0u);
        EXPECT_EQ(rig.programmerLog.wholeImage, c.programmed);
        EXPECT_EQ(percent, c.programmed ? 100 : -1);
        // Once in flash mode, flash mode is left on every path: the firmware restarted.
        EXPECT_FALSE(drive.inFlashMode());
        EXPECT_EQ(drive.restarts(), c.code == 3 ? 0 : 1);
    }
}

TEST(TSerialDriver, WithoutTheChipsProgrammingARunEndsWithCodeFourOutOfFlashMode) {
    DriverRig rig;
    sim::SimDrive& drive = rig.bench.addDrive(driveA(0x1F0, false));
    TSerialDriver driver(rig.clock, std::make_unique<RecordedBench>(rig.bench, rig.clock, rig.events, rig.notes));
    driver.CreatePortAccess();
    driver.ScanPorts(true);
    std::vector<std::uint8_t> image(4096, 0x11);
    driver.SetImage(image.data(), 4096);
    EXPECT_FALSE(driver.Flash(true));
    EXPECT_EQ(driver.ResultCode(), 4);
    EXPECT_FALSE(drive.inFlashMode());
    EXPECT_EQ(drive.restarts(), 1) << "entered, then left";
}

TEST(TSerialDriver, SlotWithoutBasePortFailsWithCodeOneAndSendsNothing) {
    DriverRig rig;
    ASSERT_TRUE(rig.bench.addController({ControllerClass::ScsiAdapter, "0000:00:10.0", "", {{0x0000, 0x0010}}}));
    rig.bench.addDrive(driveA(0x0000, false));
    auto driver = rig.driver();
    driver->CreatePortAccess();
    driver->ScanPorts(true);
    ASSERT_EQ(driver->DeviceCount(), 1);
    const std::size_t mark = rig.recorded->log.size();
    EXPECT_FALSE(driver->Flash(true));
    EXPECT_EQ(driver->ResultCode(), 1);
    EXPECT_EQ(rig.recorded->log.size(), mark) << "not one port access";
    EXPECT_EQ(rig.programmerLog.imageBytes, 0u);
    EXPECT_FALSE(rig.programmerLog.checked);
}

}  // namespace
}  // namespace tindle

namespace tindle {
namespace {

constexpr std::uint32_t kFlashBytes = 64 * 1024;

// A new firmware through the drive's own download (offset mode), as a finished update leaves it.
void downloadFirmware(sim::SimDrive& drive, const std::vector<std::uint8_t>& image) {
    sim::test::Cdb stage{0x3B, 0x06};
    sim::test::put24(stage, 6, kFlashBytes);
    ASSERT_TRUE(sim::test::none(drive, sim::test::Cdb{0xFD, 0xF1, 'T', 'I', 'N', 'D'}).good());
    ASSERT_TRUE(sim::test::out(drive, stage, image).good());
    ASSERT_TRUE(sim::test::none(drive, sim::test::Cdb{0x3B, 0x07}).good());
}

// The serial driver as a DriveLayer: after any flash the drive is given 5 s to restart into
// its new firmware, then the ports are scanned again with the CD-ROM devices left away.
TEST(TSerialDriverLayer, AfterAFlashThePortsAreScannedAgainFiveSecondsLater) {
    struct Case {
        const char* name;
        bool allDrives;
        std::optional<int> slot;
    };
    const Case cases[] = {
        {"one drive", false, 0},
        {"one drive, no line", false, std::nullopt},
        {"every drive", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverRig rig;
        sim::DriveConfig config = sim::configForKind(sim::DriveKind::OffsetMode);
        config.vendor = "VENDOR01";
        config.product = "PRODUCT-NAME-000";
        config.flashSize = kFlashBytes;
        config.flash = sim::test::firmwareImage(kFlashBytes, "AB12", 1);
        config.ata.seat = sim::IdeSeat{0x1F0, false};
        sim::SimDrive& drive = rig.bench.addDrive(config);
        auto driver = rig.driver();
        driver->CreatePortAccess();
        driver->ScanPorts(true);
        DriveLayer& layer = *driver;
        ASSERT_EQ(layer.listedCount(), 1);
        EXPECT_EQ(layer.slotOfListed(0, *layer.listedEntry(0)), 0);
        EXPECT_STREQ(layer.entryAt(0)->revision.data(), "AB12");
        downloadFirmware(drive, sim::test::firmwareImage(kFlashBytes, "AB13", 2));
        const std::size_t mark = rig.recorded->log.size();
        const Ticks before = rig.clock.now();
        if (c.allDrives) {
            layer.rescanAfterFlash();
        } else {
            layer.refreshAfterFlash(c.slot);
        }
        ASSERT_GT(rig.recorded->times.size(), mark);
        EXPECT_EQ(rig.recorded->times[mark] - before, rig.clock.ticksFromSeconds(5.0)) << "the first probe, 5 s later";
        const std::vector<Access> rescan(rig.recorded->log.begin() + static_cast<long>(mark), rig.recorded->log.end());
        EXPECT_EQ(resetPositions(rescan).size(), 4u) << "both standard channels, slave and master";
        EXPECT_STREQ(layer.entryAt(0)->revision.data(), "AB13");
        EXPECT_EQ(rig.events, std::vector<std::string>{"remove"}) << "removed once, at the first scan";
    }
}

TEST(TSerialDriverLayer, NoOpenErrorAndTheLastRunsOutcome) {
    DriverRig rig;
    rig.bench.addDrive(driveA(0x170, true));
    auto driver = rig.driver(true, SerialResult::VerifyFailed);
    driver->CreatePortAccess();
    driver->ScanPorts(true);
    const DriveLayer& layer = *driver;
    EXPECT_EQ(layer.openError(), 0u);
    EXPECT_TRUE(layer.lastRunSucceeded()) << "no run yet";
    std::vector<std::uint8_t> image(4096, 0x11);
    driver->SetImage(image.data(), 4096);
    driver->Flash(true);
    EXPECT_FALSE(layer.lastRunSucceeded());
    EXPECT_EQ(driver->commandDevice(), nullptr);
}

}  // namespace
}  // namespace tindle
