// The simulated IDE bus seen from the host's side: reset and signature, empty channels and
// positions, IDENTIFY PACKET DEVICE, ATA commands a packet device refuses, and the PIO PACKET
// protocol with its byte count limit, DRQ blocks, interrupt reason and CHECK CONDITION.
#include "sim/bench.h"

#include <gtest/gtest.h>

#include <optional>

#include "sim/bus_host.h"
#include "system/virtual_clock.h"

namespace tindle::sim {
namespace {

using test::BusHost;
using test::kMaster;
using test::kSlave;

constexpr std::uint16_t kPrimary = 0x1F0;
constexpr std::uint16_t kPrimaryControl = 0x3F6;
constexpr std::uint16_t kSecondary = 0x170;
constexpr std::uint16_t kSecondaryControl = 0x376;

constexpr std::array<std::uint8_t, 12> kInquiry96{0x12, 0x00, 0x00, 0x00, 96, 0x00};
constexpr std::array<std::uint8_t, 12> kTestUnitReady{0x00};
constexpr std::array<std::uint8_t, 12> kRequestSense18{0x03, 0x00, 0x00, 0x00, 18, 0x00};
constexpr std::array<std::uint8_t, 12> kUnknownOpcode{0xE7};

constexpr std::uint8_t kStatusGood = 0x40;         // DRDY
constexpr std::uint8_t kStatusCheck = 0x41;        // DRDY, CHK
constexpr std::uint8_t kStatusAfterReset = 0x00;   // a packet device clears DRDY
constexpr std::uint8_t kReasonStatusPhase = 0x03;  // CoD and IO
constexpr std::uint8_t kAborted = 0x04;            // ABRT

DriveConfig seated(std::uint16_t base, bool slave) {
    DriveConfig config;
    config.ata.seat = IdeSeat{base, slave};
    return config;
}

TEST(IdeBus, ResetLeavesThePacketSignature) {
    struct Case {
        const char* name;
        std::uint16_t base;
        std::uint16_t control;
        bool slave;
        bool softReset;  // SRST through the device control register, else DEVICE RESET
    };
    const Case cases[] = {
        {"DEVICE RESET, primary master", kPrimary, kPrimaryControl, false, false},
        {"DEVICE RESET, secondary slave", kSecondary, kSecondaryControl, true, false},
        {"SRST, primary master", kPrimary, kPrimaryControl, false, true},
        {"SRST, secondary slave", kSecondary, kSecondaryControl, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        VirtualClock clock;
        Bench bench(clock);
        bench.addDrive(seated(k.base, k.slave));
        BusHost host(bench.ports(), clock, k.base, k.control);
        const std::uint8_t device = k.slave ? kSlave : kMaster;
        host.select(device);
        host.out(test::kLbaMidPort, 0x00);
        host.out(test::kLbaHighPort, 0x00);
        if (k.softReset) {
            host.deviceControl(test::kSoftReset);
            EXPECT_EQ(host.alternateStatus(), test::kBusy) << "BSY while SRST is set";
            host.deviceControl(0x00);
        } else {
            host.out(test::kCommandPort, test::kDeviceResetCommand);
        }
        host.select(device);  // SRST leaves device 0 selected
        // While BSY is set every register reads as the status.
        EXPECT_EQ(host.in(test::kStatusPort), test::kBusy);
        EXPECT_EQ(host.in(test::kLbaMidPort), test::kBusy);
        ASSERT_TRUE(host.waitNotBusy());
        const test::TaskFile tf = host.taskFile();
        EXPECT_EQ(tf.status, kStatusAfterReset);
        EXPECT_EQ(tf.error, 0x01);  // diagnostics passed
        EXPECT_EQ(tf.count, 0x01);
        EXPECT_EQ(tf.lbaLow, 0x01);
        EXPECT_EQ(tf.lbaMid, 0x14);
        EXPECT_EQ(tf.lbaHigh, 0xEB);
    }
}

TEST(IdeBus, EmptyPositionsAnswerAsTheCableDoes) {
    struct Case {
        const char* name;
        std::optional<IdeSeat> drive;
        std::uint16_t base;
        std::uint8_t select;
        std::uint8_t status;         // and the alternate status
        std::uint8_t midAfterWrite;  // LBA mid and high after writing 55h and AAh
        std::uint8_t highAfterWrite;
        std::uint8_t midAfterReset;  // after zeros and DEVICE RESET, as a probing host sends them
        std::uint8_t highAfterReset;
        std::uint8_t statusAfterReset;
    };
    const Case cases[] = {
        // Nothing drives the bus: every line floats high.
        {"no device on the channel", std::nullopt, kSecondary, kMaster, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        // Device 0 answers for an absent device 1: status 00h, and its own register values.
        {"device 1 absent behind device 0", IdeSeat{kPrimary, false}, kPrimary, kSlave, 0x00, 0x55, 0xAA, 0x00,
         0x00, 0x00},
        // Device 1 never answers for device 0.
        {"device 0 absent before device 1", IdeSeat{kSecondary, true}, kSecondary, kMaster, 0xFF, 0xFF, 0xFF,
         0xFF, 0xFF, 0xFF},
        {"device 0 present", IdeSeat{kPrimary, false}, kPrimary, kMaster, 0x00, 0x55, 0xAA, 0x14, 0xEB, 0x00},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        VirtualClock clock;
        Bench bench(clock);
        if (k.drive) {
            bench.addDrive(seated(k.drive->commandBase, k.drive->slave));
        }
        BusHost host(bench.ports(), clock, k.base, k.base == kPrimary ? kPrimaryControl : kSecondaryControl);
        host.select(k.select);
        EXPECT_EQ(host.in(test::kStatusPort), k.status);
        EXPECT_EQ(host.alternateStatus(), k.status);
        host.out(test::kLbaMidPort, 0x55);
        host.out(test::kLbaHighPort, 0xAA);
        EXPECT_EQ(host.in(test::kLbaMidPort), k.midAfterWrite);
        EXPECT_EQ(host.in(test::kLbaHighPort), k.highAfterWrite);
        for (const std::uint16_t port : {test::kFeaturesPort, test::kCountPort, test::kLbaMidPort, test::kLbaHighPort}) {
            host.out(port, 0x00);
        }
        host.out(test::kCommandPort, test::kDeviceResetCommand);
        host.pause(0.1);
        EXPECT_EQ(host.in(test::kStatusPort), k.statusAfterReset);
        EXPECT_EQ(host.in(test::kLbaMidPort), k.midAfterReset);
        EXPECT_EQ(host.in(test::kLbaHighPort), k.highAfterReset);
        if (!k.drive) {
            EXPECT_EQ(host.inWord(), 0xFFFF);
        }
    }
}

TEST(IdeBus, PortsNothingDecodesReadHighAndARefusedBusReadsZero) {
    VirtualClock clock;
    Bench bench(clock);
    PortIo& io = bench.ports();
    EXPECT_TRUE(io.ready());
    EXPECT_EQ(io.refusal(), "");
    EXPECT_EQ(io.readByte(0x1E8), 0xFF);
    EXPECT_EQ(io.readWord(0x1E8), 0xFFFF);
    EXPECT_EQ(io.readDword(0x1E8), 0xFFFFFFFFu);

    Bench refused(clock);
    refused.addDrive(seated(kPrimary, false));
    refused.bus().refuse("port access refused by the kernel: lockdown");
    PortIo& none = refused.ports();
    EXPECT_FALSE(none.ready());
    EXPECT_EQ(none.refusal(), "port access refused by the kernel: lockdown");
    none.writeByte(kPrimary + 7, 0x08);
    EXPECT_EQ(none.readByte(kPrimary + 7), 0x00);
    EXPECT_EQ(none.readByte(kPrimary + 4), 0x00);
    EXPECT_EQ(none.readWord(kPrimary), 0x0000);
    EXPECT_EQ(refused.bus().accesses(), 0u);
}

TEST(IdeBus, PortAccessesSpendTimeOnTheClock) {
    VirtualClock clock;
    Bench bench(clock);
    BusHost host(bench.ports(), clock);
    const Ticks start = clock.now();
    for (int k = 0; k < 10000; ++k) {
        host.in(test::kStatusPort);
    }
    // About a microsecond each: a status loop without pauses still lets time pass.
    EXPECT_NEAR(host.elapsed(start), 0.01, 0.0001);
}

TEST(IdeBus, PacketInquiryComesInBlocksOfTheByteCountLimit) {
    struct Case {
        const char* name;
        std::uint16_t limit;
        std::vector<std::uint16_t> blocks;
    };
    const Case cases[] = {
        {"limit FFFEh: one block", 0xFFFE, {96}},
        {"limit 0: no limit", 0x0000, {96}},
        {"limit equal to the data", 96, {96}},
        {"limit 32", 32, {32, 32, 32}},
        {"limit 40: a short last block", 40, {40, 40, 16}},
        {"odd limit 33: even blocks", 33, {32, 32, 32}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        VirtualClock clock;
        Bench bench(clock);
        bench.addDrive(seated(kPrimary, false));
        BusHost host(bench.ports(), clock);
        ASSERT_TRUE(host.deviceReset(kMaster));
        const test::PacketRun run = host.packet(kMaster, kInquiry96, k.limit);
        ASSERT_FALSE(run.timedOut);
        EXPECT_TRUE(run.packetAsked);
        ASSERT_EQ(run.blocks.size(), k.blocks.size());
        for (std::size_t b = 0; b < k.blocks.size(); ++b) {
            EXPECT_EQ(run.blocks[b].byteCount, k.blocks[b]) << "block " << b;
            EXPECT_EQ(run.blocks[b].reason, test::kReasonToHost) << "block " << b;
        }
        EXPECT_EQ(run.status, kStatusGood);
        EXPECT_EQ(run.reason, kReasonStatusPhase);
        ASSERT_EQ(run.dataIn.size(), 96u);
        EXPECT_EQ(run.dataIn[0], 0x05);  // CD/DVD device
        EXPECT_EQ(std::string(run.dataIn.begin() + 8, run.dataIn.begin() + 32), "SIMDRIVEDVD-RW SIM-B    ");
        EXPECT_EQ(std::string(run.dataIn.begin() + 32, run.dataIn.begin() + 36), "1.00");
    }
}

TEST(IdeBus, PacketStatusPhases) {
    struct Case {
        const char* name;
        bool disc;
        std::array<std::uint8_t, 12> cdb;
        std::uint8_t status;
        std::uint8_t error;  // sense key in bits 7..4
    };
    const Case cases[] = {
        {"TEST UNIT READY, ready", true, kTestUnitReady, kStatusGood, 0x00},
        {"TEST UNIT READY, no disc: not ready", false, kTestUnitReady, kStatusCheck, 0x20},
        {"unknown opcode: illegal request", true, kUnknownOpcode, kStatusCheck, 0x50},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        VirtualClock clock;
        Bench bench(clock);
        DriveConfig config = seated(kPrimary, false);
        config.disc = k.disc;
        bench.addDrive(config);
        BusHost host(bench.ports(), clock);
        const test::PacketRun run = host.packet(kMaster, k.cdb, 0xFFFE);
        EXPECT_TRUE(run.packetAsked);
        EXPECT_TRUE(run.blocks.empty()) << "no data phase";
        EXPECT_EQ(run.status, k.status);
        EXPECT_EQ(run.error, k.error);
        EXPECT_EQ(run.reason, kReasonStatusPhase);
    }
}

TEST(IdeBus, RequestSenseReportsTheCheckCondition) {
    VirtualClock clock;
    Bench bench(clock);
    DriveConfig config = seated(kPrimary, false);
    config.disc = false;
    bench.addDrive(config);
    BusHost host(bench.ports(), clock);
    EXPECT_EQ(host.packet(kMaster, kUnknownOpcode, 0xFFFE).error, 0x50);
    const test::PacketRun sense = host.packet(kMaster, kRequestSense18, 0xFFFE);
    EXPECT_EQ(sense.status, kStatusGood);
    ASSERT_EQ(sense.dataIn.size(), 18u);
    EXPECT_EQ(sense.dataIn[0], 0x70);
    EXPECT_EQ(sense.dataIn[2], 0x05);   // ILLEGAL REQUEST
    EXPECT_EQ(sense.dataIn[12], 0x20);  // invalid command operation code
    EXPECT_EQ(sense.dataIn[13], 0x00);
    // Reported once; then the drive's present condition: no disc.
    const test::PacketRun again = host.packet(kMaster, kRequestSense18, 0xFFFE);
    ASSERT_EQ(again.dataIn.size(), 18u);
    EXPECT_EQ(again.dataIn[2], 0x02);
    EXPECT_EQ(again.dataIn[12], 0x3A);
    EXPECT_EQ(again.dataIn[13], 0x01);
}

TEST(IdeBus, IdentifyPacketDeviceDescribesTheDrive) {
    VirtualClock clock;
    Bench bench(clock);
    DriveConfig config = seated(kSecondary, true);
    config.ata.serialNumber = "SN-4711";
    bench.addDrive(config);
    BusHost host(bench.ports(), clock, kSecondary, kSecondaryControl);
    const std::vector<std::uint16_t> words = host.identifyPacket(kSlave);
    ASSERT_EQ(words.size(), 256u);
    EXPECT_EQ(words[0], 0x85C0);  // packet device, CD/DVD, removable, 12-byte packets
    EXPECT_EQ(test::ataString(words, 10, 10), "SN-4711             ");
    EXPECT_EQ(test::ataString(words, 23, 4), "1.00    ");
    EXPECT_EQ(test::ataString(words, 27, 20), "SIMDRIVE DVD-RW SIM-B                   ");
    EXPECT_EQ(host.in(test::kStatusPort), kStatusGood);
}

TEST(IdeBus, AtaCommandsOfAPacketDevice) {
    struct Case {
        const char* name;
        std::uint8_t command;
        std::uint8_t status;
        std::uint8_t error;
        std::uint8_t lbaMid;  // after zeros were written
        std::uint8_t lbaHigh;
    };
    const Case cases[] = {
        {"IDENTIFY DEVICE: aborted with the signature", 0xEC, kStatusCheck, kAborted, 0x14, 0xEB},
        {"NOP: aborted", 0x00, kStatusCheck, kAborted, 0x00, 0x00},
        {"vendor command 81h outside flash mode: aborted", 0x81, kStatusCheck, kAborted, 0x00, 0x00},
        {"SET FEATURES: taken", 0xEF, kStatusGood, 0x00, 0x00, 0x00},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        VirtualClock clock;
        Bench bench(clock);
        bench.addDrive(seated(kPrimary, false));
        BusHost host(bench.ports(), clock);
        host.select(kMaster);
        host.out(test::kLbaMidPort, 0x00);
        host.out(test::kLbaHighPort, 0x00);
        host.out(test::kCommandPort, k.command);
        ASSERT_TRUE(host.waitNotBusy());
        const test::TaskFile tf = host.taskFile();
        EXPECT_EQ(tf.status, k.status);
        EXPECT_EQ(tf.error, k.error);
        EXPECT_EQ(tf.lbaMid, k.lbaMid);
        EXPECT_EQ(tf.lbaHigh, k.lbaHigh);
    }
}

TEST(IdeBus, DevicesOnBothPositionsKeepTheirOwnState) {
    VirtualClock clock;
    Bench bench(clock);
    DriveConfig master = seated(kPrimary, false);
    master.product = "MASTER DRIVE";
    DriveConfig slave = seated(kPrimary, true);
    slave.product = "SLAVE DRIVE";
    bench.addDrive(master);
    bench.addDrive(slave);
    BusHost host(bench.ports(), clock);
    const test::PacketRun a = host.packet(kMaster, kInquiry96, 0xFFFE);
    const test::PacketRun b = host.packet(kSlave, kInquiry96, 0xFFFE);
    ASSERT_EQ(a.dataIn.size(), 96u);
    ASSERT_EQ(b.dataIn.size(), 96u);
    EXPECT_EQ(std::string(a.dataIn.begin() + 16, a.dataIn.begin() + 32), "MASTER DRIVE    ");
    EXPECT_EQ(std::string(b.dataIn.begin() + 16, b.dataIn.begin() + 32), "SLAVE DRIVE     ");
    EXPECT_EQ(bench.drive(0).commandLog().size(), 1u);
    EXPECT_EQ(bench.drive(1).commandLog().size(), 1u);
}

}  // namespace
}  // namespace tindle::sim
