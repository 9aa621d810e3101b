// The drive's flash mode through the task file: the unlock packet command, entry (80h) with its
// parameter byte and answers 71h/72h/73h, both mailbox variants' register addresses, byte
// orders and ready statuses, transfers on the serial bus, leaving (81h) into a restart, and a
// firmware that stops answering.
#include "sim/bench.h"

#include <gtest/gtest.h>

#include <optional>

#include "device/firmware_signatures.h"
#include "sim/bus_host.h"
#include "sim/mailbox_host.h"
#include "sim/sim_host.h"
#include "sim/spi_test_devices.h"
#include "system/virtual_clock.h"

namespace tindle::sim {
namespace {

using test::BusHost;
using test::enter;
using test::kEntryParameter;
using test::kLeaveCommand;
using test::kMaster;
using test::Mailbox;

constexpr std::array<std::uint8_t, 12> kUnlock{0xDF, 0x00, 0x5A, 0x00, 0x00, 0xC3};
constexpr std::array<std::uint8_t, 12> kUnlockWrongAt5{0xDF, 0x00, 0x5A, 0x00, 0x00, 0x00};
constexpr std::array<std::uint8_t, 12> kInquiry96{0x12, 0x00, 0x00, 0x00, 96, 0x00};
constexpr std::uint8_t kEntering = 0x71;
constexpr std::uint8_t kReadyVariant0 = 0x72;
constexpr std::uint8_t kReadyVariant1 = 0x73;
constexpr std::uint8_t kAbortedStatus = 0x41;
constexpr std::uint8_t kAbortedError = 0x04;

DriveConfig flashDrive(MailboxVariant variant) {
    DriveConfig config;
    config.ata.seat = IdeSeat{0x1F0, false};
    config.flashMode.variant = variant;
    return config;
}

TEST(FlashMode, DriveDefaultsCarryTheFirmwareBytes) {
    const FlashModeConfig defaults;
    EXPECT_EQ(defaults.unlockAt2, kUnlockParameterAt2);
    EXPECT_EQ(defaults.unlockAt5, kUnlockParameterAt5);
    EXPECT_EQ(defaults.entryParameter, kFlashModeEntryParameter);
}

TEST(FlashMode, EntryNeedsTheUnlockAndTheParameter) {
    struct Case {
        const char* name;
        MailboxVariant variant;
        bool needsUnlock;
        std::optional<std::array<std::uint8_t, 12>> unlock;
        std::uint8_t unlockStatus;  // of the unlock packet command
        std::uint8_t unlockError;
        std::uint8_t parameter;
        std::uint8_t statusAtOnce;  // right after 80h
        std::uint8_t statusLater;   // 50 ms after 80h
        bool entered;
    };
    const Case cases[] = {
        {"unlocked, variant 1", MailboxVariant::Variant1, true, kUnlock, 0x40, 0x00, kEntryParameter, kEntering,
         kReadyVariant1, true},
        {"unlocked, variant 0", MailboxVariant::Variant0, true, kUnlock, 0x40, 0x00, kEntryParameter, kEntering,
         kReadyVariant0, true},
        {"no unlock", MailboxVariant::Variant1, true, std::nullopt, 0, 0, kEntryParameter, test::kBusy,
         kAbortedStatus, false},
        {"wrong unlock byte: invalid field", MailboxVariant::Variant1, true, kUnlockWrongAt5, 0x41, 0x50,
         kEntryParameter, test::kBusy, kAbortedStatus, false},
        {"wrong entry parameter", MailboxVariant::Variant1, true, kUnlock, 0x40, 0x00, 0x3D, test::kBusy,
         kAbortedStatus, false},
        {"a firmware without the unlock", MailboxVariant::Variant0, false, std::nullopt, 0, 0, kEntryParameter,
         kEntering, kReadyVariant0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        VirtualClock clock;
        Bench bench(clock);
        DriveConfig config = flashDrive(k.variant);
        config.flashMode.needsUnlock = k.needsUnlock;
        SimDrive& drive = bench.addDrive(config);
        BusHost host(bench.ports(), clock);
        if (k.unlock) {
            const test::PacketRun run = host.packet(kMaster, *k.unlock, 0xFFFE);
            EXPECT_EQ(run.status, k.unlockStatus);
            EXPECT_EQ(run.error, k.unlockError);
        }
        EXPECT_EQ(enter(host, k.parameter, 0.0), k.statusAtOnce);
        host.pause(0.05);
        EXPECT_EQ(host.in(test::kStatusPort), k.statusLater);
        if (!k.entered) {
            EXPECT_EQ(host.in(test::kErrorPort), kAbortedError);
        }
        EXPECT_EQ(drive.inFlashMode(), k.entered);
    }
}

TEST(FlashMode, MailboxVariantsByteOrders) {
    // 259 bytes out and 258 in: both bytes of each count matter.
    struct Case {
        const char* name;
        MailboxVariant drive;
        std::uint16_t base;  // register address of buffer index 0
        std::uint8_t ready;
        std::array<std::uint8_t, 4> countBytes;  // +1, +2, +4, +5
        std::size_t seenOut;  // what the serial bus then carries
        std::size_t seenIn;
    };
    const Case cases[] = {
        {"variant 0: counts low byte first", MailboxVariant::Variant0, 0x8800, kReadyVariant0,
         {0x03, 0x01, 0x02, 0x01}, 259, 258},
        {"variant 1: counts high byte first", MailboxVariant::Variant1, 0x0000, kReadyVariant1,
         {0x01, 0x03, 0x01, 0x02}, 259, 258},
        // 0301h out and 0201h in, cut to the 1024-byte buffer.
        {"variant 1 drive, variant 0 order", MailboxVariant::Variant1, 0x0000, kReadyVariant1,
         {0x03, 0x01, 0x02, 0x01}, 769, 255},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        VirtualClock clock;
        Bench bench(clock);
        auto cycles = std::make_shared<std::vector<test::SpiCycle>>();
        DriveConfig config = flashDrive(k.drive);
        config.flashMode.serialBus = test::recordingBus(cycles);
        bench.addDrive(config);
        BusHost host(bench.ports(), clock);
        ASSERT_EQ(host.packet(kMaster, kUnlock, 0xFFFE).status, 0x40);
        ASSERT_EQ(enter(host), k.ready);
        Mailbox mailbox{host, k.base, k.ready};
        const std::vector<std::uint8_t> command = test::noise(259, 7);
        for (std::uint16_t i = 0; i < command.size(); ++i) {
            ASSERT_TRUE(mailbox.write(i, command[i])) << "index " << i;
        }
        EXPECT_EQ(mailbox.read(5), command[5]);
        ASSERT_TRUE(mailbox.counts(k.countBytes));
        ASSERT_TRUE(mailbox.run());
        ASSERT_EQ(cycles->size(), 1u);
        EXPECT_EQ(cycles->front().out.size(), k.seenOut);
        EXPECT_EQ(cycles->front().inCount, k.seenIn);
        if (k.seenOut == command.size()) {
            EXPECT_EQ(cycles->front().out, command);
            // Received byte j lands at index 259 + j.
            EXPECT_EQ(mailbox.read(259), 0xC0);
            EXPECT_EQ(mailbox.read(260), 0xC1);
            EXPECT_EQ(mailbox.read(259 + 257), static_cast<std::uint8_t>(0xC0 + 257));
            EXPECT_EQ(mailbox.read(258), command[258]) << "the bytes sent stay";
        }
    }
}

TEST(FlashMode, AnotherVariantsAddressesMissTheBuffer) {
    VirtualClock clock;
    Bench bench(clock);
    auto cycles = std::make_shared<std::vector<test::SpiCycle>>();
    DriveConfig config = flashDrive(MailboxVariant::Variant0);
    config.flashMode.serialBus = test::recordingBus(cycles);
    bench.addDrive(config);
    BusHost host(bench.ports(), clock);
    host.packet(kMaster, kUnlock, 0xFFFE);
    ASSERT_EQ(enter(host), kReadyVariant0);
    Mailbox variant0{host, 0x8800, kReadyVariant0};
    Mailbox atZero{host, 0x0000, kReadyVariant0};
    ASSERT_TRUE(atZero.write(0, 0x9F));  // a controller register, not the buffer
    EXPECT_EQ(atZero.read(0), 0x9F);
    EXPECT_EQ(variant0.read(0), 0x00);
    ASSERT_TRUE(variant0.counts({0x01, 0x00, 0x00, 0x00}));
    ASSERT_TRUE(variant0.run());
    ASSERT_EQ(cycles->size(), 1u);
    EXPECT_EQ(cycles->front().out, std::vector<std::uint8_t>{0x00});
}

TEST(FlashMode, ATransferOnAnEmptySerialBusClocksInHighBytes) {
    VirtualClock clock;
    Bench bench(clock);
    bench.addDrive(flashDrive(MailboxVariant::Variant1));
    BusHost host(bench.ports(), clock);
    host.packet(kMaster, kUnlock, 0xFFFE);
    ASSERT_EQ(enter(host), kReadyVariant1);
    Mailbox mailbox{host, 0x0000, kReadyVariant1};
    const std::array<std::uint8_t, 4> read{0x03, 0x00, 0x10, 0x00};
    for (std::uint16_t i = 0; i < read.size(); ++i) {
        ASSERT_TRUE(mailbox.write(i, read[i]));
    }
    ASSERT_TRUE(mailbox.counts({0x00, 0x04, 0x00, 0x05}));  // 4 out, 5 in
    ASSERT_TRUE(mailbox.run());
    for (std::uint16_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(mailbox.read(i), read[i]) << "index " << i;
    }
    for (std::uint16_t i = 4; i < 9; ++i) {
        EXPECT_EQ(mailbox.read(i), 0xFF) << "index " << i;
    }
    EXPECT_EQ(mailbox.read(9), 0x00) << "beyond the bytes clocked in";
}

TEST(FlashMode, LeavingRestartsTheDriveAndOnlyFromFlashMode) {
    VirtualClock clock;
    Bench bench(clock);
    SimDrive& drive = bench.addDrive(flashDrive(MailboxVariant::Variant1));
    BusHost host(bench.ports(), clock);

    // 81h outside flash mode is an unknown command.
    host.select(kMaster);
    host.out(test::kCommandPort, kLeaveCommand);
    ASSERT_TRUE(host.waitNotBusy());
    EXPECT_EQ(host.in(test::kStatusPort), kAbortedStatus);
    EXPECT_EQ(drive.restarts(), 0);

    host.packet(kMaster, kUnlock, 0xFFFE);
    ASSERT_EQ(enter(host), kReadyVariant1);
    // In flash mode the firmware runs only its mailbox: the pass-through reaches nothing.
    EXPECT_FALSE(test::in(drive, kInquiry96, 96).delivered);

    host.select(kMaster);
    host.out(test::kCommandPort, kLeaveCommand);
    ASSERT_TRUE(host.waitNotBusy());
    const test::TaskFile tf = host.taskFile();
    EXPECT_EQ(tf.status, 0x00);
    EXPECT_EQ(tf.lbaMid, 0x14);
    EXPECT_EQ(tf.lbaHigh, 0xEB);
    EXPECT_FALSE(drive.inFlashMode());
    EXPECT_FALSE(drive.flashUnlocked());
    EXPECT_EQ(drive.restarts(), 1);
    EXPECT_TRUE(test::in(drive, kInquiry96, 96).good());
    // The restart took the unlock with it.
    EXPECT_EQ(enter(host), kAbortedStatus);
}

TEST(FlashMode, AFirmwareThatStopsAnsweringStaysBusy) {
    VirtualClock clock;
    Bench bench(clock);
    DriveConfig config = flashDrive(MailboxVariant::Variant1);
    config.flashMode.answersOperations = 3;
    SimDrive& drive = bench.addDrive(config);
    BusHost host(bench.ports(), clock);
    host.packet(kMaster, kUnlock, 0xFFFE);
    ASSERT_EQ(enter(host), kReadyVariant1);
    Mailbox mailbox{host, 0x0000, kReadyVariant1};
    EXPECT_TRUE(mailbox.write(0, 0x05));
    EXPECT_TRUE(mailbox.write(1, 0x00));
    EXPECT_EQ(mailbox.read(0), 0x05);
    EXPECT_FALSE(mailbox.write(2, 0x00));
    host.pause(10.0);
    EXPECT_EQ(host.in(test::kStatusPort), test::kBusy);
    // Leaving is not taken either, nor does a soft reset bring it back.
    host.out(test::kCommandPort, kLeaveCommand);
    host.softReset();
    host.select(kMaster);
    EXPECT_EQ(host.in(test::kStatusPort), test::kBusy);
    EXPECT_TRUE(drive.inFlashMode());
}

TEST(FlashMode, AStalledOperationIsCarriedOutAndAnswersLate) {
    VirtualClock clock;
    Bench bench(clock);
    DriveConfig config = flashDrive(MailboxVariant::Variant1);
    config.flashMode.stallOperation = 2;
    config.flashMode.stallSeconds = 5.0;
    SimDrive& drive = bench.addDrive(config);
    BusHost host(bench.ports(), clock);
    host.packet(kMaster, kUnlock, 0xFFFE);
    ASSERT_EQ(enter(host), kReadyVariant1);
    Mailbox mailbox{host, 0x0000, kReadyVariant1};
    EXPECT_TRUE(mailbox.write(0, 0x05));
    const Ticks start = host.now();
    EXPECT_FALSE(mailbox.write(1, 0x42)) << "busy past the 3 s a host waits";
    EXPECT_EQ(host.in(test::kStatusPort), test::kBusy);
    EXPECT_TRUE(mailbox.waitReady(3.0));
    EXPECT_GE(host.elapsed(start), 5.0);
    EXPECT_LT(host.elapsed(start), 5.1);
    EXPECT_EQ(mailbox.read(1), 0x42) << "the stalled write was carried out";
    EXPECT_EQ(drive.mailboxOperations(), 3u);
    EXPECT_TRUE(drive.inFlashMode());
}

}  // namespace
}  // namespace tindle::sim
