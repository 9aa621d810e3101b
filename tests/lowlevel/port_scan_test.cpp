// Probing IDE positions through their ports on the simulated bus: the order of the standard
// channels and the controllers' ranges, channels left alone while the system holds them or
// when their control port is unknown, each probed channel's interrupts kept off while it is
// used, and a disk's channel never touched.
#include "lowlevel/port_scan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lowlevel/recording_ports.h"
#include "sim/bench.h"
#include "system/virtual_clock.h"

namespace tindle {
namespace {

using test::Access;
using test::outb;

constexpr std::uint8_t kMaster = 0xA0;
constexpr std::uint8_t kSlave = 0xB0;
constexpr std::uint8_t kInterruptsOff = 0x0A;  // device control with nIEN
constexpr std::uint8_t kInterruptsOn = 0x08;
const std::string kNoControlPort =
    " skipped: its device control port is not known, so its interrupts could not be kept from the system";

sim::DriveConfig drive(std::uint16_t base, bool slave, const std::string& product) {
    sim::DriveConfig config;
    config.product = product;
    config.ata.seat = sim::IdeSeat{base, slave};
    return config;
}

// "SIMDRIVE", the product padded to 16, the revision: what IdentifyPortDevice reads.
std::string idText(const std::string& product) {
    return "SIMDRIVE" + product + std::string(16 - product.size(), ' ') + "1.00";
}

struct Found {
    std::uint16_t base;
    std::uint8_t select;
    std::string text;
    friend bool operator==(const Found&, const Found&) = default;
};

void PrintTo(const Found& f, std::ostream* os) {
    char text[64];
    std::snprintf(text, sizeof text, "%04X/%02X ", static_cast<unsigned>(f.base), static_cast<unsigned>(f.select));
    *os << text << f.text;
}

std::vector<Found> found(const PortScanResult& result) {
    std::vector<Found> out;
    for (const FoundPortDevice& d : result.devices) {
        out.push_back({d.channel.commandBase, d.select, d.idText});
    }
    return out;
}

// Every access to a command block that lies outside the time its control port had nIEN set.
std::vector<std::string> accessesWithInterruptsOn(const std::vector<Access>& log,
                                                  const std::map<std::uint16_t, std::uint16_t>& controlOf) {
    std::map<std::uint16_t, bool> quiet;
    std::vector<std::string> faults;
    for (const Access& a : log) {
        if (a.kind == Access::Kind::OutByte && (a.value == kInterruptsOff || a.value == kInterruptsOn)) {
            bool isControl = false;
            for (const auto& [base, control] : controlOf) {
                isControl = isControl || control == a.port;
            }
            if (isControl) {
                quiet[a.port] = a.value == kInterruptsOff;
                continue;
            }
        }
        for (const auto& [base, control] : controlOf) {
            if (a.port >= base && a.port <= base + 7 && !quiet[control]) {
                char text[32];
                std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(a.port));
                faults.emplace_back(text);
            }
        }
    }
    return faults;
}

// The chipset's channels, an add-in controller with one channel whose control port is known
// and one whose is not, and a SCSI adapter that shows the primary channel's command block.
struct ScanRig {
    ScanRig() {
        bench.addController(sim::chipsetIdeController());
        bench.addController({ControllerClass::IdeController, "0000:00:0d.0", "pata_sil680",
                             {{0xD000, 0xD00A}, {0xD010, std::nullopt}}});
        bench.addController({ControllerClass::ScsiAdapter, "0000:00:10.0", "mptspi", {{0x1F0, std::nullopt}}});
        bench.addDrive(drive(0x1F0, false, "DRIVE-A"));
        bench.addDrive(drive(0x1F0, true, "DRIVE-B"));
        bench.addDrive(drive(0x170, true, "DRIVE-C"));
        bench.addDrive(drive(0xD000, false, "DRIVE-D"));
        bench.addDrive(drive(0xD010, false, "DRIVE-E"));
    }
    VirtualClock clock;
    sim::Bench bench{clock};
    test::RecordingPorts ports{bench.ports()};
    PortAtapi port{ports, clock};
};

TEST(PortScan, FindsTheDrivesOfTheFreeChannelsInProbeOrder) {
    ScanRig rig;
    std::vector<std::string> messages;
    ASSERT_TRUE(rig.bench.deviceManager().removeCdromDevices(messages));
    const PortScanResult result = scanPortDevices(rig.port, rig.bench.deviceManager());

    const std::vector<Found> expected{
        {0x1F0, kSlave, idText("DRIVE-B")},  {0x1F0, kMaster, idText("DRIVE-A")},
        {0x170, kSlave, idText("DRIVE-C")},  // the secondary slave: third, behind the primary's two
        {0xD000, kMaster, idText("DRIVE-D")},
        // The SCSI adapter's range at 1F0h is probed again: its drives are listed twice.
        {0x1F0, kSlave, idText("DRIVE-B")},  {0x1F0, kMaster, idText("DRIVE-A")},
    };
    EXPECT_EQ(found(result), expected);
    EXPECT_EQ(result.ideControllers, 2);
    EXPECT_EQ(result.scsiAdapters, 1);
    EXPECT_EQ(result.skipped, std::vector<std::string>{"channel 0xD010" + kNoControlPort});
    EXPECT_FALSE(rig.ports.touched(0xD010, 0xD017)) << "a channel whose interrupts cannot be kept off";

    // nIEN set before each probed channel is used and cleared after, in probe order.
    std::vector<Access> controls;
    for (const Access& a : rig.ports.log) {
        if (a.port == 0x3F6 || a.port == 0x376 || a.port == 0xD00A) {
            controls.push_back(a);
        }
    }
    EXPECT_EQ(controls, (std::vector<Access>{outb(0x3F6, kInterruptsOff), outb(0x3F6, kInterruptsOn),
                                             outb(0x376, kInterruptsOff), outb(0x376, kInterruptsOn),
                                             outb(0xD00A, kInterruptsOff), outb(0xD00A, kInterruptsOn),
                                             outb(0x3F6, kInterruptsOff), outb(0x3F6, kInterruptsOn)}));
    EXPECT_EQ(accessesWithInterruptsOn(rig.ports.log, {{0x1F0, 0x3F6}, {0x170, 0x376}, {0xD000, 0xD00A}}),
              std::vector<std::string>{});
}

TEST(PortScan, ChannelsTheSystemStillHoldsAreLeftAlone) {
    ScanRig rig;
    const PortScanResult result = scanPortDevices(rig.port, rig.bench.deviceManager());
    EXPECT_TRUE(result.devices.empty());
    EXPECT_TRUE(rig.ports.log.empty()) << "not one port touched";
    const std::vector<std::string> expected{
        "channel 0x1F0 skipped: channel 0x1F0: /dev/sr0 (device 0) is still in the system's use; /dev/sr1 (device 1) "
        "is still in the system's use",
        "channel 0x170 skipped: channel 0x170: /dev/sr2 (device 1) is still in the system's use",
        "channel 0xD000 skipped: channel 0xD000: /dev/sr3 (device 0) is still in the system's use",
        "channel 0xD010 skipped: channel 0xD010: /dev/sr4 (device 0) is still in the system's use",
        "channel 0x1F0 skipped: channel 0x1F0: /dev/sr0 (device 0) is still in the system's use; /dev/sr1 (device 1) "
        "is still in the system's use",
    };
    EXPECT_EQ(result.skipped, expected);
    EXPECT_EQ(result.ideControllers, 2);
    EXPECT_EQ(result.scsiAdapters, 1);
}

TEST(PortScan, ADisksChannelIsNeverTouched) {
    VirtualClock clock;
    sim::Bench bench(clock);
    bench.addController(sim::chipsetIdeController());
    sim::DiskConfig disk;
    disk.name = "sda";
    disk.seat = sim::IdeSeat{0x170, false};
    disk.mountedAt = "/";
    sim::AtaDisk& sda = bench.addDisk(disk);
    bench.addDrive(drive(0x1F0, false, "DRIVE-A"));
    bench.addDrive(drive(0x170, true, "DRIVE-C"));
    test::RecordingPorts ports(bench.ports());
    PortAtapi port(ports, clock);
    std::vector<std::string> messages;
    EXPECT_FALSE(bench.deviceManager().removeCdromDevices(messages)) << "the drive beside the mounted disk stays";

    const PortScanResult result = scanPortDevices(port, bench.deviceManager());
    EXPECT_EQ(found(result), (std::vector<Found>{{0x1F0, kMaster, idText("DRIVE-A")}}));
    EXPECT_EQ(result.skipped, std::vector<std::string>{
                                  "channel 0x170 skipped: channel 0x170: /dev/sr1 (device 1) is still in the "
                                  "system's use; sda (device 0) is a disk the system uses"});
    EXPECT_FALSE(ports.touched(0x170, 0x177));
    EXPECT_FALSE(ports.touched(0x376, 0x376));
    EXPECT_TRUE(sda.commandsReceived().empty());
}

TEST(PortScan, AChannelProbedWhileNobodyIsThere) {
    VirtualClock clock;
    sim::Bench bench(clock);
    test::RecordingPorts ports(bench.ports());
    PortAtapi port(ports, clock);
    const PortScanResult result = scanPortDevices(port, bench.deviceManager());
    EXPECT_TRUE(result.devices.empty());
    EXPECT_TRUE(result.skipped.empty()) << "free channels, empty ones";
    EXPECT_EQ(result.ideControllers, 0);
    EXPECT_EQ(result.scsiAdapters, 0);
    // Four positions, each a reset that found the bus floating at FFh.
    EXPECT_EQ(ports.count(outb(0x1F7, 0x08)) + ports.count(outb(0x177, 0x08)), 4u);
    EXPECT_EQ(ports.count(test::inb(0x1F7, 0xFF)) + ports.count(test::inb(0x177, 0xFF)), 4u);
}

}  // namespace
}  // namespace tindle
