// The flash worker's outcomes on the drive-command route: result codes 0, 42 and 208, the tray
// cycles, the tray-open model's time-out, and the exclusive hold on the drive.
#include <gtest/gtest.h>

#include "workflow/parser_rig.h"

namespace tindle {
namespace {

using sim::DriveKind;
using sim::Fault;
using sim::FaultKind;
using testing::Bytes;
using testing::WorkerRig;

constexpr std::uint8_t kEject = 0x02;  // START STOP UNIT byte 4: LoEj, not Start
constexpr std::uint8_t kLoad = 0x03;   // LoEj and Start

// Builds a sense fault on commands that start with `prefix`. In these tables, times 0 refuses
// every match, while 1 refuses only the first one (the stuck eject).
Fault senseOn(std::vector<std::uint8_t> prefix, std::uint32_t times) {
    Fault f;
    f.kind = FaultKind::Sense;
    f.cdbPrefix = std::move(prefix);
    f.times = times;
    return f;
}

// Index of the first command at or after `from` starting with `prefix`; log size if none.
std::size_t findFrom(const std::vector<sim::ReceivedCommand>& log, std::size_t from, const Bytes& prefix) {
    for (std::size_t i = from; i < log.size(); ++i) {
        // Compares only the prefix's length of each CDB, so a short prefix such as {0x4A} matches
        // any command with that first byte.
        if (std::equal(prefix.begin(), prefix.end(), log[i].cdb.begin())) {
            return i;
        }
    }
    return log.size();
}

// Each row drives one worker through download and optional verification. It then checks the result
// code, the drive's flash, whether read-back commands were sent, and that no tray cycle follows a
// failed download.
TEST(ParserOutcome, ResultCodesAfterDownloadAndVerification) {
    Fault corruptRead;
    corruptRead.kind = FaultKind::CorruptData;
    corruptRead.cdbPrefix = {0xDF, 0x83};
    corruptRead.nth = 3;  // third 128-byte block: byte 100h + 7
    corruptRead.corruptOffset = 7;
    // XOR 01h flips a single bit, so the verification has to compare every byte to report 208.
    corruptRead.corruptXor = 0x01;
    struct Case {
        const char* name;
        DriveKind kind;
        std::size_t size;
        std::vector<Fault> faults;
        bool verify;
        std::uint8_t result;
        bool flashed;   // the drive holds the image afterwards
        bool verified;  // flash block reads were sent
    };
    const Case cases[] = {
        {"scheme B, verified", DriveKind::Standard, 256 * testing::kKiB, {}, true, 0, true, true},
        {"scheme B, read-back corrupted: 208", DriveKind::Standard, 256 * testing::kKiB, {corruptRead}, true, 208,
         true, true},
        {"scheme B, every WRITE BUFFER refused: 42", DriveKind::Standard, 256 * testing::kKiB,
         {senseOn({0x3B}, 0)}, true, 42, false, false},
        {"scheme A, blocks refused: 42", DriveKind::Legacy, 128 * testing::kKiB, {senseOn({0xF2, 0x03}, 0)}, true, 42,
         false, false},
        {"scheme C, read-back corrupted: 208", DriveKind::SmallImage, 128 * testing::kKiB, {corruptRead}, true, 208,
         true, true},
        {"scheme C, no verification asked", DriveKind::SmallImage, 128 * testing::kKiB, {corruptRead}, false, 0, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The small-image drive is given 4096-byte blocks; the other kinds get 32768.
        WorkerRig rig(testing::driveOfKind(c.kind), c.kind == DriveKind::SmallImage ? 4096 : 32768);
        const Bytes before = rig.drive->flash();
        const Bytes plain = testing::firmwareImage(c.size, "2.00", 21);
        // The worker gets a copy, and `plain` is kept untouched, so the flash is compared against
        // the image as built.
        Bytes copy = plain;
        STRUCT_THREAD_PARAMETER p = rig.record(copy);
        p.imageIsPlain = true;
        p.verify = c.verify;
        p.fullImage = true;
        for (const Fault& f : c.faults) {
            rig.drive->injectFault(f);
        }
        const testing::WorkerRun run = rig.run(p);
        EXPECT_EQ(run.resultCode, c.result);
        EXPECT_EQ(testing::startsWith(rig.drive->flash(), plain), c.flashed);
        // When the flash was not written, it must be unchanged byte for byte, not just missing the
        // new image.
        if (!c.flashed) {
            EXPECT_EQ(rig.drive->flash(), before);
        }
        const auto log = rig.takeLog();
        // The last row injects the corruption but asks for no verification. No DF 83 read is sent,
        // so the fault never fires and the result stays 0.
        EXPECT_EQ(testing::countOf(log, {0xDF, 0x83}) > 0, c.verified);
        if (c.result == 42) {
            EXPECT_EQ(testing::countOf(log, {0x1B, 0, 0, 0, kEject}), 0) << "no tray cycles after a failed download";
        }
    }
}

// The drive restarts after the commit, and each tray cycle is one eject and one load. The cycles
// must come between the commit and the first verification read, and a failed download or a count
// of zero or less gives none.
TEST(ParserOutcome, TrayCyclesRunBetweenTheDownloadAndTheVerification) {
    struct Case {
        const char* name;
        std::int32_t cycles;
        bool downloadFails;
        int ejects;
    };
    const Case cases[] = {
        {"two cycles", 2, false, 2},
        {"no cycles", 0, false, 0},
        {"negative count: none", -3, false, 0},
        {"failed download: none", 2, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DriveConfig config = testing::driveOfKind(DriveKind::Standard);
        config.timing.restart = 0.2;  // back before the worker's settle pause is over
        WorkerRig rig(config);
        if (c.downloadFails) {
            rig.drive->injectFault(senseOn({0x3B}, 0));
        }
        Bytes image = testing::firmwareImage(256 * testing::kKiB, "2.00", 31);
        STRUCT_THREAD_PARAMETER p = rig.record(image);
        p.imageIsPlain = true;
        // A negative count, such as -3, is treated like 0: no START STOP UNIT commands at all.
        p.trayCycles = c.cycles;
        p.verify = true;
        const testing::WorkerRun run = rig.run(p);
        EXPECT_EQ(run.resultCode, c.downloadFails ? 42 : 0);
        const auto log = rig.takeLog();
        EXPECT_EQ(testing::countOf(log, {0x1B, 0, 0, 0, kEject}), c.ejects);
        // Loads and ejects are counted separately and must match, so every cycle closes the tray
        // it opened.
        EXPECT_EQ(testing::countOf(log, {0x1B, 0, 0, 0, kLoad}), c.ejects);
        EXPECT_FALSE(rig.drive->trayOpen());
        if (c.ejects == 0) {
            continue;
        }
        // After the commit: eject, load, eject, load (sent without looking at their answers:
        // the first one meets the restart's unit attention), and only then the flash reads of
        // the verification.
        std::size_t commit = 0;
        // The loop keeps the last match, so `commit` is the last WRITE BUFFER whose byte 9 is 80h
        // or A0h.
        for (std::size_t i = 0; i < log.size(); ++i) {
            if (log[i].cdb[0] == 0x3B && (log[i].cdb[9] == 0x80 || log[i].cdb[9] == 0xA0)) {
                commit = i;
            }
        }
        std::size_t at = commit + 1;
        // Each eject is searched for after the previous load, and each load after its eject. This
        // proves the cycles run in order and after the commit. For two cycles, `at` ends one past
        // the second load.
        for (int k = 0; k < c.ejects; ++k) {
            const std::size_t eject = findFrom(log, at, {0x1B, 0, 0, 0, kEject});
            const std::size_t load = findFrom(log, eject, {0x1B, 0, 0, 0, kLoad});
            ASSERT_LT(load, log.size());
            at = load + 1;
        }
        // Here `at - 1` is the last load. The next line makes sure a DF 83 read exists at all;
        // otherwise `findFrom` would return the log size and this check would pass without a read.
        EXPECT_LT(at - 1, findFrom(log, 0, {0xDF, 0x83}));
        EXPECT_LT(findFrom(log, 0, {0xDF, 0x83}), log.size());
    }
}

// The tray-open model must see the tray report open before it flashes. Rows with the tray
// reporting at 4.9 s (success) and at 5.05 s (42) place the limit between the two.
TEST(ParserOutcome, TrayOpenModelGivesUpWhenTheTrayDoesNotReportOpenWithinFiveSeconds) {
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        double trayMove;  // seconds the tray takes to move
        std::uint8_t result;
    };
    const Case cases[] = {
        {"tray stuck: eject refused", {senseOn({0x1B}, 1)}, 1.0, 42},
        {"tray opens but never reports it", {senseOn({0x4A}, 0)}, 1.0, 42},
        {"tray opens only after 5.05 s", {}, 5.05, 42},
        {"tray opens after 4.9 s", {}, 4.9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DriveConfig config = testing::driveOfKind(DriveKind::TrayOpen);
        config.timing.trayMove = c.trayMove;
        WorkerRig rig(config);
        const Bytes before = rig.drive->flash();
        for (const Fault& f : c.faults) {
            rig.drive->injectFault(f);
        }
        Bytes image = testing::trayOpenImage(64 * testing::kKiB, "5.00", 13);
        const testing::WorkerRun run = rig.run(rig.record(image));
        EXPECT_EQ(run.resultCode, c.result);
        EXPECT_FALSE(rig.drive->trayOpen()) << "the tray is closed again in every case";
        const auto log = rig.takeLog();
        // The first command is always the eject and the last is always the load, so the tray is
        // closed again even when the model gives up.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log.front().cdb[0], 0x1B);
        EXPECT_EQ(log.front().cdb[4], kEject);
        EXPECT_EQ(log.back().cdb[0], 0x1B);
        EXPECT_EQ(log.back().cdb[4], kLoad);
        if (c.result == 0) {
            EXPECT_TRUE(testing::startsWith(rig.drive->flash(), image));
            continue;
        }
        // On failure, no command starting with F0h was sent and the flash is untouched.
        EXPECT_EQ(testing::countOf(log, {0xF0}), 0);
        EXPECT_EQ(rig.drive->flash(), before);
        // Measures the time from the eject to the closing load. For trayMove 1.0 it must lie
        // between 5.0 s and 6.2 s: the model waits past five seconds, then the load takes up to
        // the tray's move time, plus 0.2 s of slack.
        const double waited = testing::seconds(log.back().at - log.front().at);
        EXPECT_GT(waited, 5.0);
        EXPECT_LT(waited, 5.0 + c.trayMove + 0.2);
        // The polls were paced, not a flood of commands.
        EXPECT_LE(testing::countOf(log, {0x4A}), 52);
    }
}

// Every command the worker sends must go through a held reservation of /dev/sr0. The hold must be
// released before the worker reports its end. If the hold is refused, nothing is sent and the
// result is 42.
TEST(ParserOutcome, TheDriveIsHeldForTheWholeFlashAndReleasedBeforeTheEnd) {
    struct Case {
        const char* name;
        bool refuse;
        bool verify;
        std::uint8_t result;
    };
    const Case cases[] = {
        {"held through download, cycles and verification", false, true, 0},
        {"hold refused: nothing sent, 42", true, true, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerRig rig(testing::driveOfKind(DriveKind::Standard));
        // Makes the seam's reservation fail, so the worker never gets the drive.
        rig.seam.refuse = c.refuse;
        const Bytes before = rig.drive->flash();
        // 128 KiB times 2, which makes a 256 KiB image.
        Bytes image = testing::firmwareImage(128 * testing::kKiB * 2, "2.00", 41);
        STRUCT_THREAD_PARAMETER p = rig.record(image);
        p.imageIsPlain = true;
        p.verify = c.verify;
        p.trayCycles = 1;
        const testing::WorkerRun run = rig.run(p);
        EXPECT_EQ(run.resultCode, c.result);
        // Exactly one reservation is attempted, even when it is refused.
        EXPECT_EQ(rig.seam.reservedRoots, std::vector<std::string>{"/dev/sr0"});
        EXPECT_FALSE(run.heldAtEnd) << "released before the worker reports its end";
        EXPECT_FALSE(rig.seam.held);
        // Counts commands sent while no hold was open. There must be none, whether or not the hold
        // succeeded.
        EXPECT_EQ(rig.seam.commandsFree.load(), 0) << "no command of the worker outside the hold";
        if (c.refuse) {
            EXPECT_EQ(rig.seam.commandsHeld.load(), 0);
            EXPECT_EQ(rig.drive->flash(), before);
        } else {
            EXPECT_GT(rig.seam.commandsHeld.load(), 0);
        }
    }
}

// Without `imageIsPlain`, the part counts as scrambled. With no table to descramble it, the worker
// ends with 42 before sending a single command.
TEST(ParserOutcome, AScrambledPartWithoutItsTableIsNotFlashed) {
    WorkerRig rig(testing::driveOfKind(DriveKind::Standard));
    const Bytes before = rig.drive->flash();
    Bytes image = testing::firmwareImage(256 * testing::kKiB, "2.00", 3);
    STRUCT_THREAD_PARAMETER p = rig.record(image);  // "B" part, no scramble table given
    const testing::WorkerRun run = rig.run(p);
    EXPECT_EQ(run.resultCode, 42);
    EXPECT_EQ(rig.drive->flash(), before);
    EXPECT_TRUE(rig.takeLog().empty());
}

}  // namespace
}  // namespace tindle
