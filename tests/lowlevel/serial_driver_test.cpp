// TSerialDriver's port scan order, slot table, selection and flash outcome.
#include "lowlevel/serial_driver.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "system/virtual_clock.h"

namespace tindle {
namespace {

struct FakePorts : SerialPortAccess {
    bool isReady = true;
    std::map<std::pair<std::uint16_t, std::uint8_t>, std::string> devices;
    std::vector<std::vector<PortRange>> ide;
    std::vector<std::vector<PortRange>> scsi;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> probed;
    std::vector<std::string> events;
    SerialResult outcome = SerialResult::Success;
    SerialTarget programmed{};
    std::size_t programmedBytes = 0;

    bool ready() override { return isReady; }
    void removeCdromDevices() override { events.emplace_back("remove"); }
    void restoreCdromDevices() override { events.emplace_back("restore"); }
    std::vector<std::vector<PortRange>> controllers(ControllerClass kind) override {
        return kind == ControllerClass::IdeController ? ide : scsi;
    }
    std::optional<std::string> identify(SerialTarget target) override {
        probed.emplace_back(target.portBase, target.select);
        auto it = devices.find({target.portBase, target.select});
        if (it == devices.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    SerialResult program(SerialTarget target, std::span<const std::uint8_t> image, bool,
                         const RecoveryProgress& progress, const RecoveryStatus& status) override {
        programmed = target;
        programmedBytes = image.size();
        reportStatus(status, "Updating ...");
        reportProgress(progress, 100);
        return outcome;
    }
};

const std::string kIdA = "VENDOR01PRODUCT-NAME-0001AB12";  // 29 chars: the 29th is cut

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

TEST(TSerialDriver, ScanProbesStandardChannelsThenControllerRangesSlaveFirst) {
    VirtualClock clock;
    auto ports = std::make_unique<FakePorts>();
    FakePorts* seen = ports.get();
    ports->ide = {{{0x01F0, 0x01F7}, {0x03F6, 0x03F6}}, {{0x0170, 0x0177}, {0xD000, 0xD007}}};
    ports->scsi = {{{0x0170, 0x0177}, {0xE000, 0xE00F}}};
    ports->devices[{0x170, 0xA0}] = kIdA;
    ports->devices[{0xD000, 0xB0}] = "ABNORMAL DEVICE             ";
    TSerialDriver driver(clock, std::move(ports));
    ASSERT_TRUE(driver.CreatePortAccess());
    ASSERT_TRUE(driver.PortAccessReady());
    driver.ScanPorts(true);

    const std::vector<std::pair<std::uint16_t, std::uint8_t>> expected{
        {0x1F0, 0xB0}, {0x1F0, 0xA0}, {0x170, 0xB0}, {0x170, 0xA0},  // standard channels
        {0xD000, 0xB0}, {0xD000, 0xA0},                             // IDE ranges, standard ones skipped
        {0x170, 0xB0}, {0x170, 0xA0},                               // SCSI ranges: none skipped
    };
    EXPECT_EQ(seen->probed, expected);
    EXPECT_EQ(seen->events, std::vector<std::string>{"remove"});
    // The SCSI adapter's 0x170 master answers a second time and takes a slot of its own.
    ASSERT_EQ(driver.DeviceCount(), 3);
    const DeviceEntry* first = driver.DeviceEntryAt(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(driver.CurrentDeviceEntry(), first);
    EXPECT_STREQ(first->idText.data(), "VENDOR01PRODUCT-NAME-0001AB1");
    EXPECT_STREQ(first->vendor.data(), "VENDOR01");
    EXPECT_STREQ(first->product.data(), "PRODUCT-NAME-000");
    EXPECT_STREQ(first->revision.data(), "1AB1");
    EXPECT_EQ(first->portBase, 0x170);
    EXPECT_EQ(first->lun, 0);
    const DeviceEntry* second = driver.DeviceEntryAt(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->portBase, 0xD000);
    EXPECT_EQ(second->lun, 1);
    EXPECT_EQ(driver.DeviceEntryAt(3), nullptr);
}

TEST(TSerialDriver, ScanWithoutRemovalKeepsTheDevicesAndRestoresThemOnDestruction) {
    // The driver owns its access and destroys it: the record of what happened outlives both.
    struct Recording : FakePorts {
        std::vector<std::string>& log;
        explicit Recording(std::vector<std::string>& target) : log(target) {}
        void removeCdromDevices() override { log.emplace_back("remove"); }
        void restoreCdromDevices() override { log.emplace_back("restore"); }
    };
    VirtualClock clock;
    std::vector<std::string> log;
    {
        TSerialDriver driver(clock, std::make_unique<Recording>(log));
        driver.CreatePortAccess();
        driver.ScanPorts(false);
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, std::vector<std::string>{"restore"});
    EXPECT_GE(clock.now(), VirtualClock::kFrequency * 3);

    // Without port access nothing was taken away: nothing to give back, no pause.
    VirtualClock idle;
    { TSerialDriver driver(idle); }
    EXPECT_EQ(idle.now(), 0);
}

TEST(TSerialDriver, NoMoreThanSixteenSlots) {
    VirtualClock clock;
    auto ports = std::make_unique<FakePorts>();
    std::vector<PortRange> ranges;
    for (std::uint16_t i = 0; i < 10; ++i) {
        const auto base = static_cast<std::uint16_t>(0xC000 + i * 0x10);
        ranges.push_back({base, static_cast<std::uint16_t>(base + 7)});
        ports->devices[{base, 0xA0}] = kIdA;
        ports->devices[{base, 0xB0}] = kIdA;
    }
    ports->ide = {ranges};
    TSerialDriver driver(clock, std::move(ports));
    driver.CreatePortAccess();
    driver.ScanPorts(false);
    EXPECT_EQ(driver.DeviceCount(), 16);
    EXPECT_NE(driver.DeviceEntryAt(15), nullptr);
    EXPECT_EQ(driver.DeviceEntryAt(16), nullptr);
}

TEST(TSerialDriver, SelectingTheSlotEqualToTheCountFailsAndKeepsTheCurrentSlot) {
    VirtualClock clock;
    auto ports = std::make_unique<FakePorts>();
    ports->devices[{0x1F0, 0xB0}] = kIdA;
    ports->devices[{0x1F0, 0xA0}] = kIdA;
    TSerialDriver driver(clock, std::move(ports));
    driver.CreatePortAccess();
    driver.ScanPorts(false);
    ASSERT_EQ(driver.DeviceCount(), 2);
    EXPECT_TRUE(driver.SelectDevice(1));
    EXPECT_FALSE(driver.SelectDevice(2));
    EXPECT_EQ(driver.CurrentSlot(), 1);
}

TEST(TSerialDriver, FlashGoesToTheCurrentSlotAndKeepsTheAccessOutcome) {
    struct Case {
        const char* name;
        SerialResult outcome;
        bool ok;
        int code;
    };
    const Case cases[] = {
        {"success", SerialResult::Success, true, 0},
        {"no flash mode", SerialResult::FlashModeRefused, false, 3},
        {"unknown chip", SerialResult::FlashTypeUnknown, false, 4},
        {"erase", SerialResult::EraseFailed, false, 5},
        {"verify", SerialResult::VerifyFailed, false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        auto ports = std::make_unique<FakePorts>();
        FakePorts* seen = ports.get();
        ports->devices[{0x170, 0xB0}] = kIdA;
        ports->outcome = c.outcome;
        TSerialDriver driver(clock, std::move(ports));
        driver.CreatePortAccess();
        driver.ScanPorts(false);
        std::vector<std::uint8_t> image(4096, 0x11);
        std::vector<std::string> steps;
        int percent = -1;
        driver.SetCallbacks([&](int p) { percent = p; }, [&](std::string s) { steps.push_back(std::move(s)); });
        driver.SetImage(image.data(), 4096);
        EXPECT_EQ(driver.Flash(true), c.ok);
        EXPECT_EQ(driver.ResultCode(), c.code);
        EXPECT_EQ(seen->programmed.portBase, 0x170);
        EXPECT_EQ(seen->programmed.select, 0xB0);
        EXPECT_EQ(seen->programmedBytes, 4096u);
        EXPECT_EQ(percent, 100);
        EXPECT_EQ(steps, (std::vector<std::string>{"Initial variable ...", "Updating ..."}));
    }
}

}  // namespace
}  // namespace tindle

namespace tindle {
namespace {

TEST(TSerialDriver, SlotWithoutBasePortFailsWithCodeOneAndSendsNothing) {
    VirtualClock clock;
    auto ports = std::make_unique<FakePorts>();
    FakePorts* seen = ports.get();
    ports->scsi = {{{0x0000, 0x0007}}};
    ports->devices[{0x0000, 0xA0}] = kIdA;
    TSerialDriver driver(clock, std::move(ports));
    driver.CreatePortAccess();
    driver.ScanPorts(false);
    ASSERT_EQ(driver.DeviceCount(), 1);
    EXPECT_FALSE(driver.Flash(true));
    EXPECT_EQ(driver.ResultCode(), 1);
    EXPECT_EQ(seen->programmedBytes, 0u);
    EXPECT_EQ(seen->programmed.select, 0xA0);  // untouched default: program() never ran
}

}  // namespace
}  // namespace tindle

namespace tindle {
namespace {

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
        VirtualClock clock;
        auto ports = std::make_unique<FakePorts>();
        FakePorts* seen = ports.get();
        ports->devices[{0x1F0, 0xA0}] = "VENDOR01PRODUCT-NAME-000AB12";
        TSerialDriver driver(clock, std::move(ports));
        driver.CreatePortAccess();
        driver.ScanPorts(true);
        DriveLayer& layer = driver;
        ASSERT_EQ(layer.listedCount(), 1);
        EXPECT_EQ(layer.slotOfListed(0, *layer.listedEntry(0)), 0);
        seen->devices[{0x1F0, 0xA0}] = "VENDOR01PRODUCT-NAME-000AB13";
        seen->probed.clear();
        const Ticks before = clock.now();
        if (c.allDrives) {
            layer.rescanAfterFlash();
        } else {
            layer.refreshAfterFlash(c.slot);
        }
        EXPECT_EQ(clock.now() - before, clock.ticksFromSeconds(5.0));
        EXPECT_EQ(seen->probed.size(), 4u) << "both standard channels, slave and master";
        EXPECT_STREQ(layer.entryAt(0)->revision.data(), "AB13");
        EXPECT_EQ(seen->events, std::vector<std::string>{"remove"}) << "removed once, at the first scan";
    }
}

TEST(TSerialDriverLayer, NoOpenErrorAndTheLastRunsOutcome) {
    VirtualClock clock;
    auto ports = std::make_unique<FakePorts>();
    ports->devices[{0x170, 0xB0}] = kIdA;
    ports->outcome = SerialResult::VerifyFailed;
    TSerialDriver driver(clock, std::move(ports));
    driver.CreatePortAccess();
    driver.ScanPorts(false);
    const DriveLayer& layer = driver;
    EXPECT_EQ(layer.openError(), 0u);
    EXPECT_TRUE(layer.lastRunSucceeded()) << "no run yet";
    std::vector<std::uint8_t> image(4096, 0x11);
    driver.SetImage(image.data(), 4096);
    driver.Flash(true);
    EXPECT_FALSE(layer.lastRunSucceeded());
    EXPECT_EQ(driver.commandDevice(), nullptr);
}

}  // namespace
}  // namespace tindle
