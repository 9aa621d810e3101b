// Every download scheme on the simulated drive of its kind: the download succeeds, the flash
// then holds the image, the drive restarts into the new revision, and the command sequence
// has the shape the drive's firmware expects.
#include <gtest/gtest.h>

#include <algorithm>

#include "device/sim_rig.h"

namespace tindle {
namespace {

using sim::DriveKind;
using sim::ReceivedCommand;
using testing::Bytes;
using testing::checksumImage;
using testing::driveOfKind;
using testing::firmwareImage;
using testing::SimRig;

// Runs each download scheme on a SimRig whose simulated drive matches it. Each test then checks
// that the flash holds the image, that the recorded 12-byte CDBs have the expected shape, and that
// the drive reports the new revision after a restart. The helpers read that shape: microcode
// writes are WRITE BUFFER (3Bh) mode 05h with byte 2 equal to 1; byte 9 marks commits (80h, A0h)
// and profile pieces (7Fh); byte 10 carries the segment; u24 reads big-endian three-byte fields.
// Tests call takeLog before a download so that setup commands stay out of the counted log. The
// later tests inject faults and check retries and restarted passes.
constexpr std::uint32_t kKiB = 1024;
constexpr std::uint32_t kMiB = 1024 * 1024;

bool isMicrocodeWrite(const ReceivedCommand& c) {
    return c.cdb[0] == 0x3B && c.cdb[1] == 0x05 && c.cdb[2] == 0x01;
}
bool isCommit(const ReceivedCommand& c) {
    return isMicrocodeWrite(c) && (c.cdb[9] == 0x80 || c.cdb[9] == 0xA0);
}
bool isProfilePiece(const ReceivedCommand& c) {
    return isMicrocodeWrite(c) && c.cdb[9] == 0x7F;
}
// Reads three bytes big-endian starting at at. For example, bytes 00h 10h 00h give 4096, as in the
// piece offsets and lengths checked below.
std::uint32_t u24(const ReceivedCommand& c, std::size_t at) {
    return std::uint32_t{c.cdb[at]} << 16 | std::uint32_t{c.cdb[at + 1]} << 8 | c.cdb[at + 2];
}
// The size test runs first, so std::equal never reads past the flash. A match means only that the
// image is a prefix of the flash from at onward.
bool flashStartsWith(sim::SimDrive& drive, const Bytes& image, std::size_t at = 0) {
    const Bytes flash = drive.flash();
    return flash.size() >= at + image.size() && std::equal(image.begin(), image.end(), flash.begin() + static_cast<std::ptrdiff_t>(at));
}

// (segment, control) of every commit, in order.
std::vector<std::pair<int, int>> commits(const std::vector<ReceivedCommand>& log) {
    std::vector<std::pair<int, int>> out;
    for (const auto& c : log) {
        if (isCommit(c)) {
            out.emplace_back(c.cdb[10], c.cdb[9]);
        }
    }
    return out;
}

TEST(SchemeB, DownloadsAndDriveRunsTheNewFirmware) {
    struct Case {
        const char* name;
        std::uint32_t flashSize;
        std::uint32_t imageSize;
        std::uint8_t flags;
        bool fullImage;
        std::vector<std::pair<int, int>> commits;  // (segment, control)
        int profileUploads;
    };
    // A split 2 MiB image gives 32 segments. Ascending order commits segment 0 first with A0h
    // (that case asks for the full image) and the rest with 80h. Descending order runs from 31
    // down to 0, all with 80h, without the full image.
    std::vector<std::pair<int, int>> ascending;
    std::vector<std::pair<int, int>> descending;
    for (int s = 0; s < 32; ++s) {
        ascending.emplace_back(s, s == 0 ? 0xA0 : 0x80);
        descending.emplace_back(31 - s, 0x80);
    }
    // Across the table, segment 0's commit carries A0h exactly when fullImage is true. A 128 KiB
    // flash is sent in two segments, segment 1 first, even without the split flag. The number of
    // profile pieces equals the number of commits, except with flag 04h, where none are sent.
    const Case cases[] = {
        {"2 MiB whole image", 2 * kMiB, 2 * kMiB, 0x00, false, {{0, 0x80}}, 1},
        {"2 MiB whole image, full commit", 2 * kMiB, 2 * kMiB, 0x00, true, {{0, 0xA0}}, 1},
        {"2 MiB split ascending", 2 * kMiB, 2 * kMiB, 0x01, true, ascending, 32},
        {"2 MiB split descending", 2 * kMiB, 2 * kMiB, 0x11, false, descending, 32},
        {"128 KiB in two segments, segment 1 first", 128 * kKiB, 128 * kKiB, 0x00, true, {{1, 0x80}, {0, 0xA0}}, 2},
        {"128 KiB without full commit", 128 * kKiB, 128 * kKiB, 0x00, false, {{1, 0x80}, {0, 0x80}}, 2},
        {"profile built in", 2 * kMiB, 1 * kMiB, 0x04, false, {{0, 0x80}}, 0},
        {"empty profile", 2 * kMiB, 1 * kMiB, 0x08, false, {{0, 0x80}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRig rig(driveOfKind(DriveKind::Standard, c.flashSize, c.flags));
        const Bytes image = firmwareImage(c.imageSize, "2.00", 7);
        ASSERT_TRUE(rig.device->DownloadStandard(image, c.fullImage));
        EXPECT_TRUE(flashStartsWith(*rig.drive, image));
        EXPECT_EQ(rig.device->TimeoutSeconds(), 120);
        const auto log = rig.takeLog();
        EXPECT_EQ(commits(log), c.commits);
        EXPECT_EQ(std::count_if(log.begin(), log.end(), isProfilePiece), c.profileUploads);
        // each commit comes at least 3 s after the last piece before it
        for (std::size_t i = 1; i < log.size(); ++i) {
            if (isCommit(log[i])) {
                EXPECT_GE(rig.clock.secondsFromTicks(log[i].at - log[i - 1].at), 3.0);
            }
        }
        EXPECT_EQ(rig.revisionAfterRestart(), "2.00");
    }
}

TEST(SchemeB, SegmentPiecesRestartAtOffsetZeroAndCarryTheSegment) {
    // Flag 01h splits the 256 KiB image into four 64 KiB segments, each sent as sixteen 4096-byte
    // pieces.
    SimRig rig(driveOfKind(DriveKind::Standard, 256 * kKiB, 0x01));
    const Bytes image = firmwareImage(256 * kKiB, "2.10", 3);
    ASSERT_TRUE(rig.device->DownloadStandard(image, false));
    std::vector<std::uint32_t> offsets;
    std::vector<int> segments;
    for (const auto& c : rig.takeLog()) {
        // Byte 9 equal to zero selects the data pieces and leaves out commits and profile pieces.
        if (isMicrocodeWrite(c) && c.cdb[9] == 0x00) {
            // The offset is in bytes 3-5 and the length in bytes 6-8; the transfer length must
            // match the length in the CDB.
            offsets.push_back(u24(c, 3));
            segments.push_back(c.cdb[10]);
            EXPECT_EQ(u24(c, 6), 4096u);
            EXPECT_EQ(c.length, 4096u);
        }
    }
    ASSERT_EQ(offsets.size(), 64u);
    for (std::size_t i = 0; i < 64; ++i) {
        // Offsets restart for each segment. For example, piece 17 is segment 17 / 16 = 1 at offset
        // (17 % 16) x 4096 = 4096.
        EXPECT_EQ(offsets[i], (i % 16) * 4096);
        EXPECT_EQ(segments[i], static_cast<int>(i / 16));
    }
    EXPECT_TRUE(flashStartsWith(*rig.drive, image));
}

TEST(SchemeB, ChipMissingFromTheProfileTableStopsBeforeAnyImageByte) {
    sim::DriveConfig config = driveOfKind(DriveKind::Standard, 2 * kMiB, 0x00);
    // A flash id missing from the profile table makes the download fail before any microcode
    // write. The copy of the flash is taken from the config because the rig is built afterwards.
    config.flashId = {0x12, 0x34, 0x00, 0x09};
    const Bytes before = config.flash;
    SimRig rig(config);
    EXPECT_FALSE(rig.device->DownloadStandard(firmwareImage(kMiB, "2.00"), false));
    const auto log = rig.takeLog();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), isMicrocodeWrite), 0);
    EXPECT_EQ(rig.drive->flash(), before);
}

TEST(SchemeB, OffsetModeDrivesUseSchemeB2) {
    struct Case {
        const char* name;
        bool guardKnown;
        std::uint32_t blockSize;
        std::uint32_t imageSize;
    };
    const Case cases[] = {
        {"guarded download mode", true, 32768, 1 * kMiB},
        {"plain download mode", false, 32768, 1 * kMiB},
        {"short last piece", true, 60000, 200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DriveConfig config = driveOfKind(DriveKind::OffsetMode);
        // An unknown guard with the plain mode enabled doubles the FDh F1h mode commands, from one
        // to two, as the count below requires.
        if (!c.guardKnown) {
            config.downloadGuard = "OTHER";
            config.plainDownloadMode = true;
        }
        // The block size sets the piece size. For example, 200000 bytes in 60000-byte pieces make
        // three full pieces and a last piece of 20000.
        SimRig rig(config, c.blockSize);
        const Bytes image = firmwareImage(c.imageSize, "3.00", 5);
        ASSERT_TRUE(rig.device->DownloadStandard(image, true));
        EXPECT_TRUE(flashStartsWith(*rig.drive, image));
        const auto log = rig.takeLog();
        const auto modeCommands = std::count_if(log.begin(), log.end(), [](const ReceivedCommand& r) {
            return r.cdb[0] == 0xFD && r.cdb[1] == 0xF1;
        });
        EXPECT_EQ(modeCommands, c.guardKnown ? 1 : 2);
        // The commit is the last command; it carries only opcode 3Bh and mode 07h, with every
        // other byte zero.
        const ReceivedCommand& commit = log.back();
        EXPECT_EQ(commit.cdb, (std::array<std::uint8_t, 12>{0x3B, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(rig.revisionAfterRestart(), "3.00");
    }
}

TEST(SchemeC, SmallImageInTwoSegmentsFromTheTop) {
    struct Case {
        const char* name;
        std::uint8_t flags;
        bool fullImage;
        std::vector<std::pair<int, int>> commits;
    };
    const Case cases[] = {
        {"full image", 0x00, true, {{1, 0x80}, {0, 0xA0}}},
        {"keeps preserved ranges", 0x00, false, {{1, 0x80}, {0, 0x80}}},
        {"split flag", 0x01, true, {{1, 0x80}, {0, 0xA0}}},
        {"profile built in", 0x04, false, {{1, 0x80}, {0, 0x80}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRig rig(driveOfKind(DriveKind::SmallImage, 0, c.flags), 4096);
        // The flash id is read before the download. With each of the flags tried, a 128 KiB image
        // then goes out in two segments, segment 1 first, and segment 0 carries A0h only when
        // fullImage is true.
        ASSERT_TRUE(rig.device->ReadFlashId());
        const Bytes image = firmwareImage(128 * kKiB, "1.50", 11);
        ASSERT_TRUE(rig.device->DownloadSmall(image, c.fullImage));
        // The whole flash is compared because the image fills the simulated flash exactly.
        EXPECT_EQ(rig.drive->flash(), image);
        const auto log = rig.takeLog();
        EXPECT_EQ(commits(log), c.commits);
        EXPECT_EQ(rig.revisionAfterRestart(), "1.50");
    }
}

TEST(SchemeA, LegacyBlocksWithTheirSums) {
    struct Case {
        const char* name;
        std::string revision;
        bool prepared;
    };
    const Case cases[] = {
        {"revision 1.00 prepares first", "1.00", true},
        {"revision 0.50 skips the prepare", "0.50", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DriveConfig config = driveOfKind(DriveKind::Legacy);
        // The running revision decides whether the prepare command F2h 01h comes first: revision
        // 1.00 gets it and 0.50 does not.
        config.flash = firmwareImage(128 * kKiB, c.revision, 99);
        SimRig rig(config);
        // The following takeLog drops the commands of the failed flash-id read, so the counted log
        // starts with the download.
        EXPECT_FALSE(rig.device->ReadFlashId()) << "legacy drives have no readable flash id";
        rig.takeLog();
        const Bytes image = firmwareImage(128 * kKiB, "0.60", 13);
        ASSERT_TRUE(rig.device->DownloadLegacy(image));
        EXPECT_EQ(rig.drive->flash(), image);
        const auto log = rig.takeLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front().cdb[0] == 0xF2 && log.front().cdb[1] == 0x01, c.prepared);
        const auto blocks = std::count_if(log.begin(), log.end(), [](const ReceivedCommand& r) {
            return r.cdb[0] == 0xF2 && r.cdb[1] == 0x03;
        });
        // A 128 KiB image in 4096-byte blocks gives 32 block commands.
        EXPECT_EQ(blocks, 32);
        // second block: offset 1000h, length 4098 with the sum after the data
        const auto second = std::find_if(log.begin(), log.end(), [](const ReceivedCommand& r) {
            return r.cdb[0] == 0xF2 && r.cdb[1] == 0x03 && r.cdb[4] == 0x10;
        });
        ASSERT_NE(second, log.end());
        // Offset bytes 2-5 read big-endian as 00001000h = 4096. Length bytes 8-9 read as 1002h =
        // 4098, so the sum takes two bytes.
        EXPECT_EQ(second->cdb, (std::array<std::uint8_t, 12>{0xF2, 0x03, 0, 0, 0x10, 0, 0, 0, 0x10, 0x02, 0, 0}));
        EXPECT_EQ(second->length, 4098u);
        EXPECT_EQ(log.back().cdb, (std::array<std::uint8_t, 12>{0xF2, 0x04, 0, 0x02, 0, 0, 0, 0x01, 0, 0, 0, 0}));
        EXPECT_EQ(rig.revisionAfterRestart(), "0.60");
    }
}

TEST(SchemeD, ChecksumBlocksCarryThePayload) {
    struct Case {
        const char* name;
        std::uint32_t blocks;
    };
    const Case cases[] = {{"one block", 1}, {"64 blocks (1 MiB)", 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRig rig(driveOfKind(DriveKind::ChecksumBlocks));
        const Bytes payload = firmwareImage(c.blocks * 16384, "4.00", 17);
        ASSERT_TRUE(rig.device->DownloadChecksumBlocks(checksumImage(payload)));
        EXPECT_TRUE(flashStartsWith(*rig.drive, payload));
        const auto log = rig.takeLog();
        // The log holds exactly one INQUIRY, one mode command and one command per block, with
        // nothing between or after them.
        ASSERT_EQ(log.size(), 2 + c.blocks);
        EXPECT_EQ(log[0].cdb[0], 0x12);
        // Byte 4 of the INQUIRY is its allocation length, here 100.
        EXPECT_EQ(log[0].cdb[4], 100);
        EXPECT_EQ(log[1].cdb, (std::array<std::uint8_t, 12>{0xFD, 0xF1, 'T', 'I', 'N', 'D', 0, 0, 0, 0, 0, 0}));
        for (std::uint32_t j = 0; j < c.blocks; ++j) {
            const auto& block = log[2 + j];
            EXPECT_EQ(block.cdb[0], 0xFA);
            // Each block carries its index in byte 5 and the total count in byte 11, is exactly
            // 16384 bytes long, and repeats bytes 1-4 in bytes 7-10.
            EXPECT_EQ(block.cdb[5], j);
            EXPECT_EQ(block.cdb[6], 0x01);
            EXPECT_EQ(block.cdb[11], c.blocks);
            EXPECT_EQ(block.length, 16384u);
            EXPECT_TRUE(std::equal(block.cdb.begin() + 1, block.cdb.begin() + 5, block.cdb.begin() + 7));
        }
        EXPECT_EQ(rig.revisionAfterRestart(), "4.00");
    }
}

TEST(SchemeD, RefusesBadImagesWithoutSendingAnything) {
    const Bytes payload = firmwareImage(4 * 16384, "4.00", 17);
    Bytes badSum = checksumImage(payload);
    // Each of the three corruptions flips bits in a different part of the wrapped image, as the
    // case names describe.
    badSum[badSum.size() - 4] ^= 1;
    Bytes badBsd = checksumImage(payload);
    badBsd[badBsd.size() - 1] ^= 0x80;
    Bytes badPayload = checksumImage(payload);
    badPayload[36 + 5] ^= 0x10;
    struct Case {
        const char* name;
        Bytes image;
    };
    // Short, empty and partial-block inputs are refused as well: a 16380-byte payload holds no
    // whole block, and 2 x 16384 + 100 leaves a partial one.
    const Case cases[] = {
        {"byte sum differs", badSum},
        {"BSD checksum differs", badBsd},
        {"payload changed", badPayload},
        {"39 bytes", Bytes(39, 0)},
        {"empty", Bytes{}},
        {"no whole block", checksumImage(firmwareImage(16384 - 4, "4.00", 17))},
        {"partial last block", checksumImage(firmwareImage(2 * 16384 + 100, "4.00", 17))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRig rig(driveOfKind(DriveKind::ChecksumBlocks));
        const Bytes before = rig.drive->flash();
        EXPECT_FALSE(rig.device->DownloadChecksumBlocks(c.image));
        // The image is checked before any command is sent, including the INQUIRY, so the log stays
        // empty and the flash unchanged.
        EXPECT_TRUE(rig.takeLog().empty());
        EXPECT_EQ(rig.drive->flash(), before);
    }
}

TEST(SchemeE, TrayOpenModelTakesBlocksWithTheTrayOut) {
    struct Case {
        const char* name;
        std::uint32_t size;
        std::vector<int> markers;
    };
    // Block markers are 00h for the first block, 10h for the last and FFh for any in between. For
    // example, 40000 bytes take three blocks (40000 / 16384 rounded up), and 1 MiB takes 64.
    const Case cases[] = {
        {"two whole blocks", 32768, {0x00, 0x10}},
        {"short last block", 40000, {0x00, 0xFF, 0x10}},
        {"1 MiB", kMiB, [] {
             std::vector<int> m(64, 0xFF);
             m.front() = 0x00;
             m.back() = 0x10;
             return m;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRig rig(driveOfKind(DriveKind::TrayOpen));
        Bytes image = firmwareImage(c.size, "5.00", 23);
        // The last 16 bytes are made text because the next test shows that an image with a
        // non-text tail is refused.
        std::fill(image.end() - 16, image.end(), std::uint8_t{'A'});
        ASSERT_TRUE(rig.device->EjectTray());
        rig.takeLog();
        // Filling the write buffer with CCh first means that any zero padding found in the flash
        // must have come from the download.
        std::fill_n(rig.device->WriteData().begin(), 16384, std::uint8_t{0xCC});
        ASSERT_TRUE(rig.device->DownloadTrayOpen(image));
        const auto log = rig.takeLog();
        ASSERT_EQ(log.size(), 1 + c.markers.size());
        std::array<std::uint8_t, 12> mode{0xF0, 0x00, 'K', 'T', 'R', '-', 'S', 'I', 'G', '1', 0x00, 0xAA};
        EXPECT_EQ(log[0].cdb, mode);
        EXPECT_EQ(log[0].length, 32u);
        std::uint32_t sum = 0;
        // The image is summed as big-endian 32-bit words, wrapping modulo 2^32; every block must
        // carry this same sum in bytes 1-4.
        for (std::size_t i = 0; i + 4 <= image.size(); i += 4) {
            sum += std::uint32_t{image[i]} << 24 | std::uint32_t{image[i + 1]} << 16 | std::uint32_t{image[i + 2]} << 8 |
                   image[i + 3];
        }
        for (std::size_t k = 0; k < c.markers.size(); ++k) {
            const auto& block = log[1 + k];
            EXPECT_EQ(block.cdb[0], 0xFA);
            EXPECT_EQ(block.cdb[5], c.markers[k]);
            EXPECT_EQ(block.length, 16384u);
            const std::uint32_t sent = std::uint32_t{block.cdb[1]} << 24 | std::uint32_t{block.cdb[2]} << 16 |
                                       std::uint32_t{block.cdb[3]} << 8 | block.cdb[4];
            EXPECT_EQ(sent, sum);
            EXPECT_EQ(block.cdb[11], 0xAA);
        }
        ASSERT_TRUE(rig.device->LoadTray());
        EXPECT_TRUE(flashStartsWith(*rig.drive, image));
        // the rest of the last block went out as zeros
        const std::size_t padded = (c.size + 16383) / 16384 * 16384;
        EXPECT_TRUE(flashStartsWith(*rig.drive, Bytes(padded - c.size, 0), c.size));
        EXPECT_EQ(rig.revisionAfterRestart(), "5.00");
    }
}

TEST(SchemeE, RefusesAnImageWhoseTailIsNotText) {
    struct Case {
        const char* name;
        std::uint8_t tailByte;
        std::size_t size;
    };
    // Bytes 13h and 7Fh are not text, and 15 bytes cannot hold the 16-byte tail. Sizes of 16384
    // and 5000 give at most one block, which would have to be both first and last.
    const Case cases[] = {{"byte 13h", 0x13, 32768},
                          {"byte 7Fh", 0x7F, 32768},
                          {"shorter than its tail", 'A', 15},
                          {"one block: no block could carry the commit mark", 'A', 16384},
                          {"less than one block", 'A', 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRig rig(driveOfKind(DriveKind::TrayOpen));
        Bytes image(c.size, 'A');
        image.back() = c.tailByte;
        ASSERT_TRUE(rig.device->EjectTray());
        rig.takeLog();
        EXPECT_FALSE(rig.device->DownloadTrayOpen(image));
        // The refusal comes before any command is sent.
        EXPECT_TRUE(rig.takeLog().empty());
    }
}

}  // namespace
}  // namespace tindle

namespace tindle {
namespace {

using sim::DriveKind;
using sim::FaultKind;
using sim::ReceivedCommand;
using testing::Bytes;
using testing::driveOfKind;
using testing::firmwareImage;
using testing::SimRig;

// Matches on the opcode and the second CDB byte, which holds the mode for WRITE BUFFER and READ
// BUFFER.
int countOf(const std::vector<ReceivedCommand>& log, std::uint8_t opcode, std::uint8_t second) {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const ReceivedCommand& r) {
        return r.cdb[0] == opcode && r.cdb[1] == second;
    }));
}

TEST(SchemeB2, RepeatsDifferingPiecesAndGivesUpOnDeadCommands) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> prefix;
        FaultKind kind;
        std::uint32_t nth;
        std::uint32_t times;
        bool result;
        int writes;  // WRITE BUFFER mode 06h sent
        bool committed;
    };
    // 4 pieces of 64 KiB; the first read-back of piece 1 is read number 2.
    const Case cases[] = {
        {"clean", {}, FaultKind::Sense, 1, 0, true, 4, true},
        {"one differing read-back is written again", {0x3C, 0x02}, FaultKind::CorruptData, 2, 1, true, 5, true},
        {"piece 1 differs four times: the pass starts over", {0x3C, 0x02}, FaultKind::CorruptData, 2, 4, true,
         2 + 3 + 4, true},
        {"a write failing twice is retried", {0x3B, 0x06}, FaultKind::Sense, 2, 2, true, 4 + 2, true},
        {"a write failing three times ends the download", {0x3B, 0x06}, FaultKind::Sense, 2, 3, false, 1 + 3, false},
        {"a read failing three times ends the download", {0x3C, 0x02}, FaultKind::Sense, 1, 3, false, 1, false},
        {"every read-back differs", {0x3C, 0x02}, FaultKind::CorruptData, 1, 0, false, 3 * 4, false},
    };
    // The write counts include failed sends. One bad read-back adds one rewrite to the four
    // pieces, giving 5, and a write failing twice adds two. Three failures in a row of one write
    // or one read end the download without a commit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRig rig(driveOfKind(DriveKind::OffsetMode), 65536);
        const Bytes before = rig.drive->flash();
        if (!c.prefix.empty()) {
            sim::Fault fault;
            fault.kind = c.kind;
            fault.cdbPrefix = c.prefix;
            fault.nth = c.nth;
            fault.times = c.times;
            // Corrupting byte 100 of the returned data makes the read-back differ from what was
            // written.
            fault.corruptOffset = 100;
            rig.drive->injectFault(fault);
        }
        const Bytes image = firmwareImage(256 * 1024, "3.10", 9);
        EXPECT_EQ(rig.device->DownloadStandard(image, false), c.result);
        const auto log = rig.takeLog();
        EXPECT_EQ(countOf(log, 0x3B, 0x06), c.writes);
        EXPECT_EQ(countOf(log, 0x3B, 0x07), c.committed ? 1 : 0);
        const Bytes flash = rig.drive->flash();
        // In every case that fails, no commit is sent and the flash must equal its state before
        // the download.
        EXPECT_TRUE(c.result ? std::equal(image.begin(), image.end(), flash.begin()) : flash == before);
    }
}

TEST(SchemeA, FailedBlocksRestartThePass) {
    struct Case {
        const char* name;
        std::uint32_t times;
        bool result;
        int blocks;
    };
    const Case cases[] = {
        // a refused pass has sent five blocks, the fifth refused
        {"one refused block", 1, true, 5 + 32},
        {"two passes refused", 2, true, 5 + 5 + 32},
        {"every pass refused", 3, false, 5 + 5 + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRig rig(driveOfKind(DriveKind::Legacy));
        const Bytes before = rig.drive->flash();
        // the fifth block of each pass is refused, once per pass
        for (std::uint32_t pass = 0; pass < c.times; ++pass) {
            sim::Fault fault;
            fault.kind = FaultKind::Sense;
            fault.cdbPrefix = {0xF2, 0x03};
            // nth counts matching F2h 03h commands across passes, so the fifth block of pass p is
            // the (5 + 5p)th: 5, 10 and 15.
            fault.nth = 5 + 5 * pass;
            rig.drive->injectFault(fault);
        }
        const Bytes image = firmwareImage(128 * 1024, "0.70", 21);
        EXPECT_EQ(rig.device->DownloadLegacy(image), c.result);
        const auto log = rig.takeLog();
        EXPECT_EQ(countOf(log, 0xF2, 0x03), c.blocks);
        // The final F2h 04h appears only after a complete pass; three refused passes end the
        // download with the flash unchanged.
        EXPECT_EQ(countOf(log, 0xF2, 0x04), c.result ? 1 : 0);
        EXPECT_EQ(rig.drive->flash(), c.result ? image : before);
    }
}

TEST(SchemeB, SplitImageThatIsNotWholeSegmentsSendsNoImage) {
    // With the split flag, 100000 bytes is not a whole number of segments, so the download fails
    // before any WRITE BUFFER mode 05h command.
    SimRig rig(driveOfKind(DriveKind::Standard, 0, 0x01));
    const Bytes before = rig.drive->flash();
    EXPECT_FALSE(rig.device->DownloadStandard(firmwareImage(100000, "2.00"), false));
    const auto log = rig.takeLog();
    EXPECT_EQ(countOf(log, 0x3B, 0x05), 0);
    EXPECT_EQ(rig.drive->flash(), before);
}

}  // namespace
}  // namespace tindle
