// IDENTIFY PACKET DEVICE and SET FEATURES through the task file on the simulated IDE bus: the
// register bytes written, the 512 identify bytes, and their bounds on empty, busy and refusing
// positions.
#include "lowlevel/port_ata_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "lowlevel/recording_ports.h"
#include "sim/bench.h"
#include "system/virtual_clock.h"

namespace tindle {
namespace {

using test::at;
using test::outb;
using test::RecordingPorts;

constexpr std::uint16_t kSecondary = 0x170;
constexpr std::uint8_t kSlave = 0xB0;
constexpr std::uint8_t kMaster = 0xA0;

sim::DriveConfig seatedDrive(bool busyForever = false) {
    sim::DriveConfig config;
    config.product = "DVD-RW SIM-PORT";
    config.ata.seat = sim::IdeSeat{kSecondary, true};
    config.ata.busyNeverClears = busyForever;
    return config;
}

struct Rig {
    explicit Rig(bool drive = true, bool busyForever = false) {
        if (drive) {
            bench.addDrive(seatedDrive(busyForever));
        }
    }
    double seconds() { return clock.secondsFromTicks(clock.now()); }
    VirtualClock clock;
    sim::Bench bench{clock};
    RecordingPorts ports{bench.ports()};
};

TEST(PortAtaCommands, IdentifyPacketDevice) {
    struct Case {
        const char* name;
        bool drive;
        bool busyForever;
        std::uint8_t select;
        bool ok;
        bool boundedByTimeOut;  // ends when the 2 s have passed
    };
    const Case cases[] = {
        {"the drive answers", true, false, kSlave, true, false},
        {"nothing at the master position", true, false, kMaster, false, false},
        {"an empty channel", false, false, kSlave, false, true},
        {"a drive that stays busy", true, true, kSlave, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.drive, c.busyForever);
        std::array<std::uint8_t, 512> data{};
        EXPECT_EQ(identifyPacketDevice(rig.ports, rig.clock, kSecondary, c.select, data, 2.0), c.ok);
        if (c.ok) {
            EXPECT_EQ(data[0], 0xC0);
            EXPECT_EQ(data[1], 0x85);
            // Word 27 begins the model text (the vendor, then the product), first character high.
            EXPECT_EQ(std::string({static_cast<char>(data[55]), static_cast<char>(data[54])}), "SI");
            const auto writes = RecordingPorts::writes(rig.ports.log);
            EXPECT_EQ(writes, (std::vector<test::Access>{outb(at(kSecondary, test::kDeviceReg), kSlave),
                                                         outb(at(kSecondary, test::kCommandReg), 0xA1)}));
        }
        if (c.boundedByTimeOut) {
            EXPECT_GE(rig.seconds(), 2.0);
            EXPECT_LT(rig.seconds(), 2.1);
        }
    }
}

TEST(PortAtaCommands, SetFeaturesWritesFeatureValueAndCommand) {
    struct Case {
        const char* name;
        bool drive;
        std::uint8_t select;
        bool ok;
    };
    const Case cases[] = {
        {"the drive takes it", true, kSlave, true},
        {"nothing at the master position", true, kMaster, false},
        {"an empty channel", false, kSlave, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.drive);
        // Ultra DMA mode 2 (42h): a mode the drive offers, so a drive that checks takes it.
        EXPECT_EQ(setFeatures(rig.ports, rig.clock, kSecondary, c.select, 0x03, 0x42, 2.0), c.ok);
        if (c.ok) {
            const auto writes = RecordingPorts::writes(rig.ports.log);
            EXPECT_EQ(writes, (std::vector<test::Access>{outb(at(kSecondary, test::kDeviceReg), kSlave),
                                                         outb(at(kSecondary, test::kFeaturesReg), 0x03),
                                                         outb(at(kSecondary, test::kCountReg), 0x42),
                                                         outb(at(kSecondary, test::kCommandReg), 0xEF)}));
        }
    }
}

}  // namespace
}  // namespace tindle
