// The flash worker on the drive-command route: every download case ends with the drive holding
// the plain firmware and running it, the stored part is descrambled only when it should be,
// and the drive settles for the time its scheme needs before the worker ends.
#include <gtest/gtest.h>

#include "workflow/parser_rig.h"

namespace tindle {
namespace {

using sim::DriveKind;
using testing::Bytes;
using testing::WorkerRig;

constexpr std::uint8_t kEject = 0x02;  // START STOP UNIT byte 4: LoEj, not Start
constexpr std::uint8_t kLoad = 0x03;   // LoEj and Start

struct SchemeCase {
    const char* name;
    DriveKind kind;
    Bytes copyAfter;  // the worker's copy afterwards: the part as it went to the drive
    Bytes given;      // the image part as the controller hands it over
    Bytes flashed;  // the bytes the flash must start with
    bool blockScheme;
    bool imageIsPlain;
    std::string revision;                 // what the drive reports afterwards
    std::vector<std::uint8_t> marker;     // a command only that scheme sends
    double settleSeconds;                 // pause after the download; < 0: not checked
};

const testing::Table kTable = testing::scrambleTable(7);
constexpr std::uint8_t kKeyByte = 0xC0;  // "2.00": 32h + 2Eh + 30h + 30h

std::vector<SchemeCase> schemeCases() {
    using testing::firmwareImage;
    const Bytes b = firmwareImage(256 * testing::kKiB, "2.00", 3);
    const Bytes c = firmwareImage(128 * testing::kKiB, "1.50", 5);
    const Bytes a = firmwareImage(128 * testing::kKiB, "0.60", 9);
    const Bytes dPayload = firmwareImage(4 * 16384, "4.00", 11);
    const Bytes d = testing::checksumImage(dPayload);
    const Bytes e = testing::trayOpenImage(64 * testing::kKiB, "5.00", 13);
    return {
        {"B part stored scrambled: scheme B", DriveKind::Standard, b, testing::stored(b, kTable, kKeyByte), b, false,
         false, "2.00", {0x3B, 0x05}, 1.0},
        {"image file from the command line: flashed as given", DriveKind::Standard, b, b, b, false, true, "2.00",
         {0x3B, 0x05}, 1.0},
        {"plain part: scheme D, never descrambled", DriveKind::ChecksumBlocks, d, d, dPayload, true, false,
         "4.00", {0xFA}, 10.0},
        {"128 KiB with a readable flash id: scheme C", DriveKind::SmallImage, c, testing::stored(c, kTable, kKeyByte),
         c, false, false, "1.50", {0xDF, 0x11}, -1},
        {"128 KiB without a flash id: scheme A", DriveKind::Legacy, a, testing::stored(a, kTable, kKeyByte), a, false,
         false, "0.60", {0xF2, 0x03}, -1},
        {"tray-open model: scheme E, never descrambled", DriveKind::TrayOpen, e, e, e, false, false, "5.00",
         {0xF0, 0x00}, -1},
    };
}

TEST(ParserDriveCommands, EverySchemeLeavesThePlainFirmwareRunning) {
    for (const SchemeCase& c : schemeCases()) {
        SCOPED_TRACE(c.name);
        WorkerRig rig(testing::driveOfKind(c.kind), c.kind == DriveKind::SmallImage ? 4096 : 32768);
        const Bytes before = rig.drive->flash();
        Bytes copy = c.given;
        STRUCT_THREAD_PARAMETER p = rig.record(copy);
        p.scrambleKey = ScrambleTable(kTable);
        p.scrambleByte = 0x32 + 0x2E + 0x30 + 0x30;
        p.blockScheme = c.blockScheme;
        p.imageIsPlain = c.imageIsPlain;
        rig.device->SetResultCode(FlashResult::VerifyFailed);  // a stale code from an earlier run must not survive

        const testing::WorkerRun run = rig.run(p);

        EXPECT_EQ(run.resultCode, 0);
        EXPECT_EQ(run.finishedCalls, 1);
        EXPECT_TRUE(run.endedOnWorkerThread);
        EXPECT_TRUE(testing::startsWith(rig.drive->flash(), c.flashed));
        EXPECT_NE(rig.drive->flash(), before);
        EXPECT_EQ(copy, c.copyAfter) << "the worker's copy holds what was sent";
        const auto log = rig.takeLog();
        ASSERT_FALSE(log.empty());
        EXPECT_GT(testing::countOf(log, c.marker), 0);
        if (c.settleSeconds >= 0) {
            const double gap = testing::seconds(run.finishedAt - log.back().at);
            EXPECT_GE(gap, c.settleSeconds);
            EXPECT_LT(gap, c.settleSeconds + 1.5);
        }
        EXPECT_EQ(rig.revisionAfterRestart(), c.revision);
    }
}

TEST(ParserDriveCommands, TrayOpenModelOpensTheTrayDownloadsAndClosesIt) {
    WorkerRig rig(testing::driveOfKind(DriveKind::TrayOpen));
    Bytes image = testing::trayOpenImage(64 * testing::kKiB, "5.00", 13);
    const testing::WorkerRun run = rig.run(rig.record(image));
    ASSERT_EQ(run.resultCode, 0);
    EXPECT_FALSE(rig.drive->trayOpen());
    const auto log = rig.takeLog();
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log.front().cdb, (std::array<std::uint8_t, 12>{0x1B, 0, 0, 0, kEject, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(log.back().cdb, (std::array<std::uint8_t, 12>{0x1B, 0, 0, 0, kLoad, 0, 0, 0, 0, 0, 0, 0}));
    const auto mode = std::find_if(log.begin(), log.end(), [](const auto& r) { return r.cdb[0] == 0xF0; });
    ASSERT_NE(mode, log.end());
    // Between the eject and the mode command only tray polls: GET EVENT STATUS, media class.
    for (auto it = log.begin() + 1; it != mode; ++it) {
        EXPECT_EQ(it->cdb[0], 0x4A);
        EXPECT_EQ(it->cdb[4], 0x10);
    }
    EXPECT_GT(mode - log.begin(), 1) << "the tray was asked before the download";
}

TEST(ParserDriveCommands, SmallPartOnTheTrayOpenModelTakesTheSmallImageCase) {
    // 128 KiB decides before the model does: no eject, no tray-open mode command.
    WorkerRig rig(testing::driveOfKind(DriveKind::TrayOpen));
    Bytes image = testing::trayOpenImage(128 * testing::kKiB, "5.00", 13);
    rig.run(rig.record(image));
    const auto log = rig.takeLog();
    EXPECT_EQ(testing::countOf(log, {0xF0}), 0);
    EXPECT_EQ(testing::countOf(log, {0x1B, 0, 0, 0, kEject}), 0);
    EXPECT_GT(testing::countOf(log, {0xDF, 0x11, 0x00}) + testing::countOf(log, {0xF2}), 0);
}

// Bytes the controller prepared for every worker of a part go to the drive as they are: the
// worker does not descramble them again, and needs no table of its own for them.
TEST(ParserDriveCommands, PreparedBytesGoAsTheyAre) {
    using testing::firmwareImage;
    const Bytes b = firmwareImage(256 * testing::kKiB, "2.00", 3);
    const Bytes e = testing::trayOpenImage(64 * testing::kKiB, "5.00", 13);
    struct Case {
        const char* name;
        DriveKind kind;
        Bytes prepared;
        bool withTable;
        std::string revision;
    };
    const Case cases[] = {
        {"a descrambled part with its table", DriveKind::Standard, b, true, "2.00"},
        {"a descrambled part without a table", DriveKind::Standard, b, false, "2.00"},
        {"the tray-open model's part as stored", DriveKind::TrayOpen, e, true, "5.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerRig rig(testing::driveOfKind(c.kind));
        Bytes unused;
        STRUCT_THREAD_PARAMETER p = rig.record(unused);
        p.preparedImage = std::span<const std::uint8_t>(c.prepared);
        if (c.withTable) {
            p.scrambleKey = ScrambleTable(kTable);
            p.scrambleByte = 0x32 + 0x2E + 0x30 + 0x30;
        }
        const testing::WorkerRun run = rig.run(p);
        EXPECT_EQ(run.resultCode, 0);
        EXPECT_TRUE(testing::startsWith(rig.drive->flash(), c.prepared));
        EXPECT_EQ(rig.revisionAfterRestart(), c.revision);
    }
}

}  // namespace
}  // namespace tindle
