// Faults on the IDE side: a position whose BSY never clears, a wrong signature, a device that
// sends more data than the host asked for, one that asks for data during a no-data command, a
// command that stalls until a reset ends it, and a drive that loses power under a command.
#include "sim/bench.h"

#include <gtest/gtest.h>

#include "sim/bus_host.h"
#include "sim/sim_host.h"
#include "system/virtual_clock.h"

namespace tindle::sim {
namespace {

using test::BusHost;
using test::kMaster;

constexpr std::array<std::uint8_t, 12> kInquiry96{0x12, 0x00, 0x00, 0x00, 96, 0x00};
constexpr std::array<std::uint8_t, 12> kTestUnitReady{0x00};

DriveConfig seatedMaster() {
    DriveConfig config;
    config.ata.seat = IdeSeat{0x1F0, false};
    return config;
}

TEST(IdeFaults, APositionWhoseBusyNeverClears) {
    VirtualClock clock;
    Bench bench(clock);
    DriveConfig config = seatedMaster();
    config.ata.busyNeverClears = true;
    bench.addDrive(config);
    BusHost host(bench.ports(), clock);
    host.select(kMaster);
    EXPECT_EQ(host.in(test::kStatusPort), test::kBusy);
    host.out(test::kCommandPort, test::kDeviceResetCommand);
    EXPECT_FALSE(host.waitNotBusy(1.0));
    EXPECT_FALSE(host.softReset());
    host.select(kMaster);
    EXPECT_EQ(host.in(test::kLbaMidPort), test::kBusy);
    EXPECT_EQ(host.in(test::kLbaHighPort), test::kBusy);
    EXPECT_TRUE(bench.drive(0).commandLog().empty());
}

TEST(IdeFaults, AWrongSignature) {
    VirtualClock clock;
    Bench bench(clock);
    DriveConfig config = seatedMaster();
    config.ata.signature = {0xEB, 0x14};
    bench.addDrive(config);
    BusHost host(bench.ports(), clock);
    ASSERT_TRUE(host.deviceReset(kMaster));
    EXPECT_EQ(host.in(test::kLbaMidPort), 0xEB);
    EXPECT_EQ(host.in(test::kLbaHighPort), 0x14);
}

TEST(IdeFaults, DataPhasesOutOfStep) {
    struct Case {
        const char* name;
        std::uint32_t dataInOverrun;
        std::uint32_t spuriousDataOut;
        std::array<std::uint8_t, 12> cdb;
        std::vector<test::DrqBlock> blocks;
        std::size_t dataIn;
    };
    const Case cases[] = {
        {"128 bytes for a 96-byte INQUIRY", 32, 0, kInquiry96, {{128, test::kReasonToHost}}, 128},
        {"16 bytes asked for during TEST UNIT READY", 0, 16, kTestUnitReady, {{16, 0x00}}, 0},
        {"an honest device, for comparison", 0, 0, kInquiry96, {{96, test::kReasonToHost}}, 96},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        VirtualClock clock;
        Bench bench(clock);
        DriveConfig config = seatedMaster();
        config.ata.dataInOverrun = k.dataInOverrun;
        config.ata.spuriousDataOut = k.spuriousDataOut;
        bench.addDrive(config);
        BusHost host(bench.ports(), clock);
        const test::PacketRun run = host.packet(kMaster, k.cdb, 0xFFFE);
        ASSERT_EQ(run.blocks.size(), k.blocks.size());
        for (std::size_t b = 0; b < k.blocks.size(); ++b) {
            EXPECT_EQ(run.blocks[b].byteCount, k.blocks[b].byteCount);
            EXPECT_EQ(run.blocks[b].reason, k.blocks[b].reason);
        }
        EXPECT_EQ(run.dataIn.size(), k.dataIn);
        EXPECT_EQ(run.status, 0x40);
        EXPECT_EQ(run.reason, 0x03);
        if (k.dataIn == 128) {
            // What the drive has beyond 96 bytes (its extended inquiry), then zeros.
            EXPECT_EQ(std::string(run.dataIn.begin() + 96, run.dataIn.begin() + 104), "MERIDOXT");
            EXPECT_EQ(run.dataIn[127], 0x00);
        }
    }
}

TEST(IdeFaults, AStalledCommandHoldsBusyUntilAReset) {
    VirtualClock clock;
    Bench bench(clock);
    DriveConfig config = seatedMaster();
    Fault stall;
    stall.kind = FaultKind::Stall;
    stall.cdbPrefix = {0x12};
    stall.stallSeconds = 3600.0;
    config.faults.push_back(stall);
    SimDrive& drive = bench.addDrive(config);
    BusHost host(bench.ports(), clock);
    const test::PacketRun stalled = host.packet(kMaster, kInquiry96, 0xFFFE);
    EXPECT_TRUE(stalled.timedOut);
    EXPECT_EQ(host.in(test::kStatusPort), test::kBusy);
    // DEVICE RESET is taken while BSY is set and ends the command.
    host.out(test::kCommandPort, test::kDeviceResetCommand);
    host.pause(0.1);
    EXPECT_EQ(host.in(test::kStatusPort), 0x00);
    EXPECT_EQ(host.in(test::kLbaMidPort), 0x14);
    EXPECT_EQ(host.in(test::kLbaHighPort), 0xEB);
    // The drive is free again, for the bus and for the pass-through: neither waits out the hour.
    EXPECT_EQ(host.packet(kMaster, kInquiry96, 0xFFFE).dataIn.size(), 96u);
    EXPECT_TRUE(test::in(drive, kInquiry96, 96).good());
    const std::vector<ReceivedCommand> log = drive.commandLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].route, Route::PassThrough);
    EXPECT_LT(log[2].at, log[0].at + clock.ticksFromSeconds(stall.stallSeconds));
}

TEST(IdeFaults, ADriveThatLostPowerAnswersNoMore) {
    VirtualClock clock;
    Bench bench(clock);
    DriveConfig config = seatedMaster();
    Fault loss;
    loss.kind = FaultKind::PowerLoss;
    loss.cdbPrefix = {0x00};
    config.faults.push_back(loss);
    SimDrive& drive = bench.addDrive(config);
    BusHost host(bench.ports(), clock);
    EXPECT_TRUE(host.packet(kMaster, kTestUnitReady, 0xFFFE).timedOut);
    EXPECT_FALSE(host.deviceReset(kMaster));
    drive.powerOn();
    ASSERT_TRUE(host.deviceReset(kMaster));
    EXPECT_EQ(host.in(test::kLbaMidPort), 0x14);
    EXPECT_EQ(host.in(test::kLbaHighPort), 0xEB);
}

}  // namespace
}  // namespace tindle::sim
