// Faults on demand: failing with given sense, stalling past the time-out, corrupting data-in,
// losing power in a commit, never becoming ready and vanishing.
#include <gtest/gtest.h>

#include "sim/bench.h"
#include "sim/sim_host.h"
#include "system/virtual_clock.h"

namespace tindle::sim {
namespace {

using test::Cdb;
using test::in;
using test::none;
using test::out;

// The number of virtual-clock ticks in one second.
constexpr Ticks kSecond = VirtualClock::kFrequency;
constexpr Cdb kInquiry96{0x12, 0x00, 0x00, 0x00, 96, 0x00};
// Opcode 3Ch with 01h in bytes 1 and 2 and 40h (64 bytes) in byte 8. It reads back what the
// matching 3Bh write in these tests stored.
constexpr Cdb kRead64{0x3C, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40};

// Sends `image` to a legacy drive in F2h 03h blocks of 4096 bytes, each followed by its
// 16-bit sum, low byte first; every block must be taken.
void stageLegacyBlocks(SimDrive& drive, const std::vector<std::uint8_t>& image) {
    // Every 4096-byte slice must lie inside the image, so its size must be a multiple of 4096. The
    // 128 KiB images give 32 blocks at offsets 0, 4096, …, 126976.
    for (std::uint32_t at = 0; at < image.size(); at += 4096) {
        Cdb block{0xF2, 0x03};
        // The block's offset is written big-endian into bytes 2..5.
        test::put32(block, 2, at);
        // The transfer length 4098 covers the 4096 data bytes plus the two sum bytes.
        test::put16(block, 8, 4098);
        std::vector<std::uint8_t> data(image.begin() + at, image.begin() + at + 4096);
        // For example, 4096 bytes of FFh sum to 0xFF000. Only the low 16 bits are sent, as 00h
        // then F0h.
        unsigned sum = 0;
        for (const auto b : data) {
            sum += b;
        }
        data.push_back(static_cast<std::uint8_t>(sum & 0xFF));
        data.push_back(static_cast<std::uint8_t>((sum >> 8) & 0xFF));
        // An ASSERT in a void helper returns only from the helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test.
        ASSERT_TRUE(out(drive, block, data).good()) << "block at " << at;
    }
}

TEST(SimFault, SenseFaultsHitTheNthMatchingCommand) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> prefix;
        std::uint32_t nth;
        std::uint32_t times;
        std::vector<bool> failed;  // of TUR, INQUIRY, TUR, INQUIRY, TUR, TUR
    };
    // nth counts matching commands from 1, and times 0 means every match from nth onward. For
    // example, prefix {12h} with nth 1 and times 2 fails the INQUIRY commands at positions 2 and
    // 4.
    const Case cases[] = {
        {"second command of any kind, once", {}, 2, 1, {false, true, false, false, false, false}},
        {"second TEST UNIT READY, once", {0x00}, 2, 1, {false, false, true, false, false, false}},
        {"TEST UNIT READY from the second on", {0x00}, 2, 0, {false, false, true, false, true, true}},
        {"first two INQUIRY commands", {0x12}, 1, 2, {false, true, false, true, false, false}},
        {"INQUIRY with allocation 97 never", {0x12, 0x00, 0x00, 0x00, 97}, 1, 0,
         {false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        SimDrive drive(clock, DriveConfig{});
        Fault fault;
        fault.kind = FaultKind::Sense;
        fault.cdbPrefix = c.prefix;
        fault.nth = c.nth;
        fault.times = c.times;
        fault.sense = {0x0B, 0x47, 0x00};
        drive.injectFault(fault);
        const Cdb sequence[] = {test::kTestUnitReady, kInquiry96, test::kTestUnitReady,
                                kInquiry96, test::kTestUnitReady, test::kTestUnitReady};
        for (std::size_t k = 0; k < 6; ++k) {
            SCOPED_TRACE(k);
            // INQUIRY needs a 96-byte data-in buffer, while TEST UNIT READY has no data phase.
            const auto o = sequence[k][0] == 0x12 ? in(drive, sequence[k], 96) : none(drive, sequence[k]);
            if (c.failed[k]) {
                EXPECT_TRUE(o.is(0x0B, 0x47, 0x00));
            } else {
                EXPECT_TRUE(o.good());
            }
        }
    }
}

TEST(SimFault, StallSpendsTheTimeAndTimesOut) {
    struct Case {
        const char* name;
        std::uint32_t timeout;
        double stall;
        bool delivered;
        Ticks elapsed;
    };
    const Case cases[] = {
        {"past the time-out: the transport gives up at 10 s", 10, 3600.0, false, 10 * kSecond},
        {"no time-out: answered late", 0, 50.0, true, 50 * kSecond + 5000},
        {"within the time-out: answered late", 120, 30.0, true, 30 * kSecond + 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        SimDrive drive(clock, DriveConfig{});
        Fault fault;
        fault.kind = FaultKind::Stall;
        fault.stallSeconds = c.stall;
        drive.injectFault(fault);
        const Ticks start = clock.now();
        const auto o = test::send(drive, test::kTestUnitReady, DataDirection::None, {}, c.timeout);
        EXPECT_EQ(o.delivered, c.delivered);
        EXPECT_EQ(clock.now() - start, c.elapsed);  // 0.5 ms of command time when answered
        // The stall is spent on one command only, and the next TEST UNIT READY is good.
        EXPECT_TRUE(none(drive, test::kTestUnitReady).good());
    }
}

TEST(SimFault, TimedOutWriteHasNoEffect) {
    VirtualClock clock;
    DriveConfig config;
    // This is the same downloadFlags value the CorruptData test uses when it writes with 3Bh and
    // reads back with 3Ch.
    config.downloadFlags = 0x04;
    SimDrive drive(clock, config);
    Fault fault;
    fault.kind = FaultKind::Stall;
    fault.cdbPrefix = {0x3B};
    drive.injectFault(fault);
    // Opcode 3Bh with 05h in byte 1 and 01h in byte 2, writing 64 bytes.
    Cdb write{0x3B, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40};
    EXPECT_FALSE(test::send(drive, write, DataDirection::Out, std::vector<std::uint8_t>(64, 0x5A), 120).delivered);
    // The stalled write was never applied, so the readback is all zeros rather than 5Ah.
    EXPECT_EQ(in(drive, kRead64, 64).data, std::vector<std::uint8_t>(64, 0));
}

TEST(SimFault, CorruptDataFlipsOneByteOfDataIn) {
    VirtualClock clock;
    DriveConfig config;
    config.downloadFlags = 0x04;
    SimDrive drive(clock, config);
    Cdb write{0x3B, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40};
    ASSERT_TRUE(out(drive, write, std::vector<std::uint8_t>(64, 0x5A)).good());
    Fault fault;
    fault.kind = FaultKind::CorruptData;
    fault.cdbPrefix = {0x3C};
    fault.corruptOffset = 10;
    fault.corruptXor = 0x0F;
    drive.injectFault(fault);
    auto expected = std::vector<std::uint8_t>(64, 0x5A);
    // 5Ah XOR 0Fh = 55h at offset 10, the configured corruptOffset.
    expected[10] = 0x55;
    EXPECT_EQ(in(drive, kRead64, 64).data, expected);
    // The corruption applies to a single data-in, so the second read returns the stored bytes
    // intact.
    EXPECT_EQ(in(drive, kRead64, 64).data, std::vector<std::uint8_t>(64, 0x5A));  // once only
}

TEST(SimFault, PowerLossInACommitKeepsWhatWasWritten) {
    struct Case {
        const char* name;
        double fraction;
        std::size_t newSectors;  // of 32 sectors of 4 KiB
    };
    // The fraction picks how many of the 32 sectors were committed before power was lost: 0.5
    // gives 16.
    const Case cases[] = {
        {"half way", 0.5, 16},
        {"before any sector", 0.0, 0},
        {"after the last sector", 1.0, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        DriveConfig config = configForKind(DriveKind::Legacy);
        // The old image is 128 KiB, carrying revision "0.50" from seed 1. The new image uses seed
        // 2, so their bytes differ.
        config.flash = test::firmwareImage(128 * 1024, "0.50", 1);
        SimDrive drive(clock, config);
        const auto image = test::firmwareImage(128 * 1024, "0.60", 2);
        ASSERT_NO_FATAL_FAILURE(stageLegacyBlocks(drive, image));
        Fault fault;
        fault.kind = FaultKind::PowerLoss;
        fault.cdbPrefix = {0xF2, 0x04};
        fault.powerLossFraction = c.fraction;
        drive.injectFault(fault);
        // The commit command. Its first two bytes match the fault's prefix {F2h, 04h}.
        const Cdb finish{0xF2, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01};
        EXPECT_FALSE(none(drive, finish).delivered);
        EXPECT_FALSE(drive.powered());
        // The drive stays off, so every command fails to deliver until powerOn is called.
        EXPECT_FALSE(none(drive, test::kTestUnitReady).delivered);

        // Expected flash state: the first `cut` bytes come from the new image, the next sector is
        // erased to FFh, and the rest stays old. With 16 sectors, bytes 0..65535 are new,
        // 65536..69631 are FFh, and 69632 onward are old. With 32 sectors nothing is erased.
        auto expected = config.flash;
        const std::size_t cut = c.newSectors * 4096;
        std::copy(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut), expected.begin());
        if (c.newSectors < 32) {
            std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(cut), 4096, std::uint8_t{0xFF});
        }
        EXPECT_EQ(drive.flash(), expected);

        drive.powerOn();
        // Right after power-on the drive is becoming ready. waitReady then polls until it is good.
        EXPECT_TRUE(none(drive, test::kTestUnitReady).is(0x02, 0x04, 0x01));
        EXPECT_TRUE(test::waitReady(drive, clock).good());
        // The inquiry data sits in sector 1: it is new once that sector was written.
        EXPECT_EQ(drive.reportedRevision(), c.newSectors > 1 ? "0.60" : "0.50");
    }
}

// A drive whose boot code checks its firmware area finds the sector a cut commit left erased
// and stays in its boot code: it answers INQUIRY (with its configured identity), REQUEST SENSE
// and the flash unlock, and no other command, downloads included.
TEST(SimFault, ACommitCutShortLeavesTheDriveInItsBootCode) {
    struct Case {
        const char* name;
        double fraction;
        // The number of bytes the boot code checks after power-on. 0 means no check.
        std::uint32_t firmwareArea;
        bool bootCode;
        const char* revision;
    };
    // A half-way cut erases the sector at 65536, which lies inside a 128 KiB check but outside a
    // 64 KiB one. A cut at 0.0 erases sector 0. In boot code the drive reports the configured
    // "1.00". Otherwise it reports "0.60", because sector 1, which holds the inquiry data, was
    // rewritten.
    const Case cases[] = {
        {"cut half way, area checked", 0.5, 128 * 1024, true, "1.00"},
        {"cut before any sector, area checked", 0.0, 128 * 1024, true, "1.00"},
        {"cut half way, only the first 64 KiB checked", 0.5, 64 * 1024, false, "0.60"},
        {"cut half way, nothing checked", 0.5, 0, false, "0.60"},
        {"complete, area checked", 1.0, 128 * 1024, false, "0.60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        DriveConfig config = configForKind(DriveKind::Legacy);
        config.revision = "1.00";
        config.flash = test::firmwareImage(128 * 1024, "0.50", 1);
        config.firmwareArea = c.firmwareArea;
        SimDrive drive(clock, config);
        EXPECT_FALSE(drive.runsBootCode());
        EXPECT_EQ(drive.reportedRevision(), "0.50");
        const auto image = test::firmwareImage(128 * 1024, "0.60", 2);
        ASSERT_NO_FATAL_FAILURE(stageLegacyBlocks(drive, image));
        Fault fault;
        fault.kind = FaultKind::PowerLoss;
        fault.cdbPrefix = {0xF2, 0x04};
        fault.powerLossFraction = c.fraction;
        // The complete case injects no fault, so its commit is delivered and runs to the end.
        if (c.fraction < 1.0) {
            drive.injectFault(fault);
        }
        const Cdb finish{0xF2, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01};
        EXPECT_EQ(none(drive, finish).delivered, c.fraction >= 1.0);
        drive.powerOn();
        // Ten seconds of settling pass before the boot-code state is checked.
        clock.sleepSeconds(10);
        EXPECT_EQ(drive.runsBootCode(), c.bootCode);
        EXPECT_EQ(drive.reportedRevision(), c.revision);
        if (!c.bootCode) {
            EXPECT_TRUE(test::waitReady(drive, clock).good());
            continue;
        }
        // The power-on unit attention goes with the first command the boot code does not know.
        EXPECT_TRUE(none(drive, test::kTestUnitReady).is(0x06, 0x29, 0x00));
        struct Command {
            const char* name;
            Cdb cdb;
            std::size_t dataIn;
            bool good;
        };
        // In boot code, only INQUIRY, REQUEST SENSE and the flash unlock are answered. Every other
        // command gets invalid opcode.
        const Command commands[] = {
            {"TEST UNIT READY", test::kTestUnitReady, 0, false},
            {"INQUIRY", kInquiry96, 96, true},
            {"REQUEST SENSE", Cdb{0x03, 0x00, 0x00, 0x00, 18}, 18, true},
            {"legacy prepare", Cdb{0xF2, 0x01}, 0, false},
            {"vendor identity", Cdb{0xF3, 0x0E, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}, 16, false},
            {"flash id", Cdb{0xDF, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, 128, false},
            {"flash unlock", Cdb{0xDF, 0x00, 0x5A, 0x00, 0x00, 0xC3}, 0, true},
        };
        for (const Command& command : commands) {
            SCOPED_TRACE(command.name);
            const test::Outcome o = command.dataIn > 0 ? in(drive, command.cdb, command.dataIn) : none(drive, command.cdb);
            if (command.good) {
                EXPECT_TRUE(o.good());
            } else {
                EXPECT_TRUE(o.is(0x05, 0x20, 0x00)) << "an unknown command to the boot code";
            }
        }
        // The unlock answered above really took effect in the drive.
        EXPECT_TRUE(drive.flashUnlocked());
        const auto inquiry = in(drive, kInquiry96, 96).data;
        // Bytes 16..35 are the configured product and revision "1.00", not the image's, because
        // boot code reports its configured identity.
        EXPECT_EQ(std::string(inquiry.begin() + 16, inquiry.begin() + 36), "DVD-RW SIM-A    1.00");
    }
}

TEST(SimFault, NeverReadyFromTheNthCommand) {
    VirtualClock clock;
    SimDrive drive(clock, DriveConfig{});
    Fault fault;
    fault.kind = FaultKind::NeverReady;
    // From the second command on, the drive stays becoming ready for good.
    fault.nth = 2;
    drive.injectFault(fault);
    EXPECT_TRUE(none(drive, test::kTestUnitReady).good());
    EXPECT_TRUE(none(drive, test::kTestUnitReady).is(0x02, 0x04, 0x01));
    const Ticks start = clock.now();
    // waitReady gives up after its 60 s limit and returns the last becoming-ready answer.
    EXPECT_TRUE(test::waitReady(drive, clock, 60).is(0x02, 0x04, 0x01));
    EXPECT_GE(clock.now() - start, 60 * kSecond);
    // INQUIRY needs no medium, so it is still answered while the drive is never ready.
    EXPECT_TRUE(in(drive, kInquiry96, 96).good());  // it still answers what needs no medium
}

TEST(SimFault, VanishedDriveFailsEverythingAndLeavesTheList) {
    VirtualClock clock;
    Bench bench(clock);
    bench.addDrive(DriveConfig{});
    SimDrive& second = bench.addDrive(DriveConfig{});
    Fault fault;
    fault.kind = FaultKind::Vanish;
    // The drive vanishes on its first INQUIRY. The earlier TEST UNIT READY is still good.
    fault.cdbPrefix = {0x12};
    second.injectFault(fault);
    // /dev/sr1 is the second drive added, the one carrying the fault.
    auto handle = bench.open("/dev/sr1").handle;
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(none(*handle, test::kTestUnitReady).good());
    EXPECT_FALSE(in(*handle, kInquiry96, 96).delivered);
    EXPECT_FALSE(none(*handle, test::kTestUnitReady).delivered);
    // After vanishing, the drive is dropped from the list and cannot be reopened.
    EXPECT_EQ(bench.listDrives(), std::vector<std::string>{"/dev/sr0"});
    const OpenResult again = bench.open("/dev/sr1");
    EXPECT_EQ(again.handle, nullptr);
    EXPECT_EQ(again.osError, 2u);
}

TEST(SimFault, FaultsFromConfigAndClearing) {
    VirtualClock clock;
    DriveConfig config;
    Fault fault;
    fault.kind = FaultKind::Sense;
    fault.cdbPrefix = {0x00};
    // times 0 means every TEST UNIT READY fails, until clearFaults removes the fault.
    fault.times = 0;
    fault.sense = {0x04, 0x44, 0x00};
    config.faults = {fault};
    SimDrive drive(clock, config);
    EXPECT_TRUE(none(drive, test::kTestUnitReady).is(0x04, 0x44, 0x00));
    EXPECT_TRUE(none(drive, test::kTestUnitReady).is(0x04, 0x44, 0x00));
    drive.clearFaults();
    EXPECT_TRUE(none(drive, test::kTestUnitReady).good());
    const auto log = drive.commandLog();
    // The log holds every command, failed ones included, each with the sense it was answered with.
    // The third entry has an empty Sense because it succeeded.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].sense, (Sense{0x04, 0x44, 0x00}));
    EXPECT_EQ(log[2].sense, Sense{});
    EXPECT_EQ(log[2].cdb, test::kTestUnitReady);
}

}  // namespace
}  // namespace tindle::sim
