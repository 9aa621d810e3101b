// The drive's flash mode through the task file on the simulated bus: entry with the firmware's
// parameter and its 30 tries, leaving only from flash mode, the variant by its ready status,
// both variants' register addresses and byte orders down to what reaches the serial bus, a
// firmware that stops answering, and the trace lines. Each case states the register bytes it
// expects.
#include "lowlevel/flash_mode_mailbox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lowlevel/recording_ports.h"
#include "sim/bench.h"
#include "sim/spi_test_devices.h"
#include "support/temp_dir.h"
#include "system/virtual_clock.h"

namespace tindle {
namespace {

using test::Access;
using test::at;
using test::inb;
using test::outb;

constexpr std::uint16_t kBase = 0x1F0;
constexpr std::uint8_t kMaster = 0xA0;
constexpr std::uint8_t kEntryParameter = 0x3C;  // the firmware's flash-mode entry parameter
constexpr std::uint8_t kEnter = 0x80;
constexpr std::uint8_t kLeave = 0x81;

constexpr std::uint16_t reg(test::Register r) { return at(kBase, r); }

struct Rig {
    explicit Rig(sim::DriveConfig config) : drive(bench.addDrive(seat(std::move(config)))) {
        port.context().basePort = kBase;
        port.context().select = kMaster;
    }
    static sim::DriveConfig seat(sim::DriveConfig config) {
        config.ata.seat = sim::IdeSeat{kBase, false};
        return config;
    }
    // The accesses from `mark` (a log size) on.
    std::vector<Access> since(std::size_t mark) const {
        return {ports.log.begin() + static_cast<long>(mark), ports.log.end()};
    }
    double seconds() { return clock.secondsFromTicks(clock.now()); }

    VirtualClock clock;
    sim::Bench bench{clock};
    sim::SimDrive& drive;
    test::RecordingPorts ports{bench.ports()};
    PortAtapi port{ports, clock};
    FlashModeMailbox mailbox{port};
};

sim::DriveConfig withVariant(sim::MailboxVariant variant) {
    sim::DriveConfig config;
    config.flashMode.variant = variant;
    return config;
}

TEST(FlashModeEntry, TheParameterAndThirtyTries) {
    struct Case {
        const char* name;
        bool unlock;
        std::uint8_t firmwareParameter;
        bool entered;
        std::size_t tries;
        std::uint8_t lastStatus;
    };
    const Case cases[] = {
        {"unlocked: in flash mode at the first try", true, kEntryParameter, true, 1, 0x73},
        {"not unlocked: aborted 30 times", false, kEntryParameter, false, 30, 0x41},
        {"a firmware that wants another parameter: aborted 30 times", true, 0x11, false, 30, 0x41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DriveConfig config;
        config.flashMode.entryParameter = c.firmwareParameter;
        Rig rig(config);
        if (c.unlock) {
            ASSERT_TRUE(rig.port.UnlockLowLevelFlash());
        }
        const std::size_t mark = rig.ports.log.size();
        const double start = rig.seconds();
        EXPECT_EQ(rig.mailbox.EnterFlashMode(), c.entered);
        EXPECT_EQ(rig.drive.inFlashMode(), c.entered);
        std::vector<Access> expected{outb(reg(test::kDeviceReg), kMaster)};
        for (std::size_t k = 0; k < c.tries; ++k) {
            expected.push_back(outb(reg(test::kSectorReg), kEntryParameter));
            expected.push_back(outb(reg(test::kCommandReg), kEnter));
            expected.push_back(inb(reg(test::kCommandReg), c.lastStatus));
        }
        EXPECT_EQ(rig.since(mark), expected);
        // 200 ms before the first try and 50 ms after each.
        EXPECT_GE(rig.seconds() - start, 0.2 + 0.05 * static_cast<double>(c.tries));
    }
}

TEST(FlashModeLeave, TheCommandGoesOnlyToADriveInFlashMode) {
    struct Case {
        const char* name;
        sim::MailboxVariant variant;
        bool enter;      // unlock and enter before leaving
        bool refused;    // an entry the drive aborted, before leaving
        std::vector<Access> expected;
        int restarts;
    };
    const Case cases[] = {
        {"never in flash mode, after a TEST UNIT READY (40h): nothing sent", sim::MailboxVariant::Variant1, false, false,
         {outb(reg(test::kDeviceReg), kMaster), inb(reg(test::kCommandReg), 0x40)}, 0},
        {"after an aborted entry (41h): nothing sent", sim::MailboxVariant::Variant1, false, true,
         {outb(reg(test::kDeviceReg), kMaster), inb(reg(test::kCommandReg), 0x41)}, 0},
        {"in flash mode, variant 1 (73h): left", sim::MailboxVariant::Variant1, true, false,
         {outb(reg(test::kDeviceReg), kMaster), inb(reg(test::kCommandReg), 0x73), outb(reg(test::kCommandReg), kLeave)},
         1},
        {"in flash mode, variant 0 (72h): left", sim::MailboxVariant::Variant0, true, false,
         {outb(reg(test::kDeviceReg), kMaster), inb(reg(test::kCommandReg), 0x72), outb(reg(test::kCommandReg), kLeave)},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(withVariant(c.variant));
        rig.port.TestUnitReady();
        if (c.enter) {
            ASSERT_TRUE(rig.port.UnlockLowLevelFlash());
            ASSERT_TRUE(rig.mailbox.EnterFlashMode());
        }
        if (c.refused) {
            ASSERT_FALSE(rig.mailbox.EnterFlashMode());
        }
        const std::size_t mark = rig.ports.log.size();
        rig.mailbox.LeaveFlashMode();
        EXPECT_EQ(rig.since(mark), c.expected);
        EXPECT_FALSE(rig.drive.inFlashMode());
        EXPECT_EQ(rig.drive.restarts(), c.restarts);
    }
}

TEST(FlashModeVariant, KnownByItsReadyStatus) {
    struct Case {
        const char* name;
        sim::MailboxVariant variant;
        bool enter;
        std::vector<Access> expected;
        MailboxVariant detected;
        std::uint16_t offset;
        std::uint8_t ready;
    };
    const Case cases[] = {
        {"variant 0 shows 72h", sim::MailboxVariant::Variant0, true,
         {outb(reg(test::kDeviceReg), kMaster), inb(reg(test::kCommandReg), 0x72)}, MailboxVariant::Variant0, 0x8800,
         0x72},
        {"variant 1 shows 73h, on the second read", sim::MailboxVariant::Variant1, true,
         {outb(reg(test::kDeviceReg), kMaster), inb(reg(test::kCommandReg), 0x73), inb(reg(test::kCommandReg), 0x73)},
         MailboxVariant::Variant1, 0x0000, 0x73},
        {"not in flash mode: neither, and the variant stays unknown", sim::MailboxVariant::Variant1, false,
         {outb(reg(test::kDeviceReg), kMaster), inb(reg(test::kCommandReg), 0x40), inb(reg(test::kCommandReg), 0x40)},
         MailboxVariant::None, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(withVariant(c.variant));
        ASSERT_TRUE(rig.port.UnlockLowLevelFlash());
        if (c.enter) {
            ASSERT_TRUE(rig.mailbox.EnterFlashMode());
        }
        const std::size_t mark = rig.ports.log.size();
        EXPECT_EQ(rig.mailbox.DetectMailboxVariant(), c.detected != MailboxVariant::None);
        EXPECT_EQ(rig.since(mark), c.expected);
        EXPECT_EQ(rig.port.context().variant, c.detected);
        EXPECT_EQ(rig.port.context().registerOffset, c.offset);
        EXPECT_EQ(rig.port.context().readyStatus, c.ready);
    }
}

TEST(FlashModeMailboxOperations, BothVariantsAddressesAndByteOrders) {
    struct Case {
        const char* name;
        sim::MailboxVariant variant;
        std::uint8_t ready;
        std::vector<Access> writeIndex2;   // MailboxWriteRegister(2, 10h)
        std::vector<Access> counts;        // MailboxSetTransfer(in 258 = 0102h, out 259 = 0103h)
        std::vector<Access> readIndex259;  // MailboxReadRegister(259 = 0103h)
    };
    const Case cases[] = {
        {"variant 0: registers from 8800h, address high byte first, counts low byte first",
         sim::MailboxVariant::Variant0, 0x72,
         {outb(reg(test::kDeviceReg), kMaster), outb(reg(test::kCountHighReg), 0x88), outb(reg(test::kCountLowReg), 0x02),
          outb(reg(test::kSectorReg), 0x10), outb(reg(test::kCommandReg), 0x01)},
         {outb(reg(test::kDeviceReg), kMaster), outb(reg(test::kFeaturesReg), 0x03), outb(reg(test::kCountReg), 0x01),
          outb(reg(test::kSectorReg), 0x00), outb(reg(test::kCountLowReg), 0x02), outb(reg(test::kCountHighReg), 0x01),
          outb(reg(test::kCommandReg), 0x04)},
         {outb(reg(test::kDeviceReg), kMaster), outb(reg(test::kCountHighReg), 0x89), outb(reg(test::kCountLowReg), 0x03),
          outb(reg(test::kCommandReg), 0x00)}},
        {"variant 1: registers from 0, address low byte first, counts high byte first",
         sim::MailboxVariant::Variant1, 0x73,
         {outb(reg(test::kDeviceReg), kMaster), outb(reg(test::kCountLowReg), 0x02), outb(reg(test::kCountHighReg), 0x00),
          outb(reg(test::kSectorReg), 0x10), outb(reg(test::kCommandReg), 0x01)},
         {outb(reg(test::kDeviceReg), kMaster), outb(reg(test::kFeaturesReg), 0x01), outb(reg(test::kCountReg), 0x03),
          outb(reg(test::kCountLowReg), 0x01), outb(reg(test::kCountHighReg), 0x02), outb(reg(test::kCommandReg), 0x04)},
         {outb(reg(test::kDeviceReg), kMaster), outb(reg(test::kCountLowReg), 0x03), outb(reg(test::kCountHighReg), 0x01),
          outb(reg(test::kCommandReg), 0x00)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cycles = std::make_shared<std::vector<sim::test::SpiCycle>>();
        sim::DriveConfig config = withVariant(c.variant);
        config.flashMode.serialBus = sim::test::recordingBus(cycles);
        Rig rig(config);
        ASSERT_TRUE(rig.port.UnlockLowLevelFlash());
        ASSERT_TRUE(rig.mailbox.EnterFlashMode());
        ASSERT_TRUE(rig.mailbox.DetectMailboxVariant());

        ASSERT_TRUE(rig.mailbox.MailboxWriteRegister(0, 0x03));
        ASSERT_TRUE(rig.mailbox.MailboxWriteRegister(1, 0x00));
        std::size_t mark = rig.ports.log.size();
        ASSERT_TRUE(rig.mailbox.MailboxWriteRegister(2, 0x10));
        std::vector<Access> op = rig.since(mark);
        EXPECT_EQ(test::RecordingPorts::writes(op), c.writeIndex2);
        EXPECT_EQ(op.back(), inb(reg(test::kCommandReg), c.ready)) << "done when the ready status shows";

        mark = rig.ports.log.size();
        ASSERT_TRUE(rig.mailbox.MailboxSetTransfer(0x0102, 0x0103));
        EXPECT_EQ(test::RecordingPorts::writes(rig.since(mark)), c.counts);

        mark = rig.ports.log.size();
        ASSERT_TRUE(rig.mailbox.MailboxExecute());
        EXPECT_EQ(test::RecordingPorts::writes(rig.since(mark)),
                  (std::vector<Access>{outb(reg(test::kDeviceReg), kMaster), outb(reg(test::kCommandReg), 0x05)}));

        // What the serial bus saw: the first 259 buffer bytes out, then 258 clocked in.
        ASSERT_EQ(cycles->size(), 1u);
        ASSERT_EQ((*cycles)[0].out.size(), 259u);
        EXPECT_EQ(std::vector<std::uint8_t>((*cycles)[0].out.begin(), (*cycles)[0].out.begin() + 3),
                  (std::vector<std::uint8_t>{0x03, 0x00, 0x10}));
        EXPECT_EQ((*cycles)[0].inCount, 258u);

        // The first byte clocked in sits right after the 259 sent.
        mark = rig.ports.log.size();
        EXPECT_EQ(rig.mailbox.MailboxReadRegister(0x0103), 0xC0);
        op = rig.since(mark);
        EXPECT_EQ(test::RecordingPorts::writes(op), c.readIndex259);
        ASSERT_GE(op.size(), 2u);
        EXPECT_EQ(op[op.size() - 2], inb(reg(test::kCommandReg), c.ready));
        EXPECT_EQ(op.back(), inb(reg(test::kSectorReg), 0xC0));
        EXPECT_EQ(rig.mailbox.MailboxReadRegister(0x0104), 0xC1);
    }
}

TEST(FlashModeMailboxOperations, WithoutAVariantNothingIsSent) {
    Rig rig(withVariant(sim::MailboxVariant::Variant1));
    EXPECT_FALSE(rig.mailbox.MailboxWriteRegister(0, 0x9F));
    EXPECT_EQ(rig.mailbox.MailboxReadRegister(0), 0xFF);
    EXPECT_FALSE(rig.mailbox.MailboxSetTransfer(3, 1));
    EXPECT_FALSE(rig.mailbox.MailboxExecute());
    EXPECT_FALSE(rig.mailbox.MailboxWaitReady());
    EXPECT_TRUE(rig.ports.log.empty());
}

TEST(FlashModeMailboxOperations, AFirmwareThatStopsAnsweringFailsAfterThreeSeconds) {
    sim::DriveConfig config = withVariant(sim::MailboxVariant::Variant1);
    config.flashMode.answersOperations = 2;
    Rig rig(config);
    ASSERT_TRUE(rig.port.UnlockLowLevelFlash());
    ASSERT_TRUE(rig.mailbox.EnterFlashMode());
    ASSERT_TRUE(rig.mailbox.DetectMailboxVariant());
    EXPECT_TRUE(rig.mailbox.MailboxWriteRegister(0, 0x9F));
    EXPECT_TRUE(rig.mailbox.MailboxWriteRegister(1, 0x00));
    double start = rig.seconds();
    std::size_t mark = rig.ports.log.size();
    EXPECT_FALSE(rig.mailbox.MailboxWriteRegister(2, 0x00));
    EXPECT_GE(rig.seconds() - start, 3.0);
    EXPECT_EQ(rig.since(mark).back(), inb(reg(test::kCommandReg), 0x80)) << "BSY for good";
    start = rig.seconds();
    EXPECT_EQ(rig.mailbox.MailboxReadRegister(0), 0xFF);
    EXPECT_GE(rig.seconds() - start, 3.0);
    // Leaving sends nothing to a drive that shows no flash-mode status.
    mark = rig.ports.log.size();
    rig.mailbox.LeaveFlashMode();
    EXPECT_EQ(rig.since(mark),
              (std::vector<Access>{outb(reg(test::kDeviceReg), kMaster), inb(reg(test::kCommandReg), 0x80)}));
}

TEST(FlashModeTrace, OneLinePerMailboxOperation) {
    test::TempDir temp;
    auto cycles = std::make_shared<std::vector<sim::test::SpiCycle>>();
    sim::DriveConfig config = withVariant(sim::MailboxVariant::Variant1);
    config.flashMode.serialBus = sim::test::recordingBus(cycles);
    Rig rig(config);
    PortTrace trace(rig.clock, (temp.path() / "trace.txt").string());
    PortAtapi port(rig.ports, rig.clock, &trace);
    port.context().basePort = kBase;
    port.context().select = kMaster;
    FlashModeMailbox mailbox(port);
    ASSERT_TRUE(port.UnlockLowLevelFlash());
    ASSERT_TRUE(mailbox.EnterFlashMode());
    ASSERT_TRUE(mailbox.DetectMailboxVariant());
    ASSERT_TRUE(mailbox.MailboxWriteRegister(0, 0x9F));
    ASSERT_TRUE(mailbox.MailboxSetTransfer(3, 1));
    ASSERT_TRUE(mailbox.MailboxExecute());
    EXPECT_EQ(mailbox.MailboxReadRegister(1), 0xC0);
    mailbox.LeaveFlashMode();

    std::ifstream in(temp.path() / "trace.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line.substr(line.find(' ') + 1));
    }
    const std::vector<std::string> expected{
        "PORT=01F0 DEVICE=A0 CDB=DF005A0000C3000000000000 DIR=none LEN=0 DATA=- RESULT=ok KEY=0 ASC=00 ASCQ=00",
        "PORT=01F0 DEVICE=A0 OP=enter CMD=80 PARAM=3C TRIES=1 RESULT=ok STATUS=73",
        "PORT=01F0 DEVICE=A0 OP=variant CMD=- VARIANT=1 RESULT=ok STATUS=73",
        "PORT=01F0 DEVICE=A0 OP=write CMD=01 REG=0000 VALUE=9F RESULT=ok STATUS=73",
        "PORT=01F0 DEVICE=A0 OP=counts CMD=04 OUT=1 IN=3 RESULT=ok STATUS=73",
        "PORT=01F0 DEVICE=A0 OP=run CMD=05 RESULT=ok STATUS=73",
        "PORT=01F0 DEVICE=A0 OP=read CMD=00 REG=0001 VALUE=C0 RESULT=ok STATUS=73",
        "PORT=01F0 DEVICE=A0 OP=leave CMD=81 RESULT=sent STATUS=73",
    };
    EXPECT_EQ(lines, expected);
    ASSERT_EQ(cycles->size(), 1u);
    EXPECT_EQ((*cycles)[0].out, std::vector<std::uint8_t>{0x9F});
}

}  // namespace
}  // namespace tindle
