// The shared pieces of the download on the simulated drive: flash identification, the flash
// profile upload, the verified writes and the read-back verification.
#include <gtest/gtest.h>

#include <algorithm>

#include "device/flash_profile_blob.h"
#include "device/sim_rig.h"

namespace tindle {
namespace {

using sim::DriveKind;
using sim::ReceivedCommand;
using testing::Bytes;
using testing::driveOfKind;
using testing::firmwareImage;
using testing::SimRig;

// One decoded WRITE BUFFER download command: the 24-bit buffer offset and transfer length taken
// from the CDB, plus CDB byte 9. In these expectations byte 9 is 7Fh on the final profile piece
// and 00h on every other piece. The defaulted equality lets whole piece lists be compared with
// EXPECT_EQ.
struct Piece {
    std::uint32_t offset;
    std::uint32_t length;
    int control;
    friend bool operator==(const Piece&, const Piece&) = default;
};

// Keeps the log's order and picks only WRITE BUFFER (3Bh) commands with mode byte 05h, so
// read-backs, inquiries and vendor commands in the same log are ignored.
std::vector<Piece> microcodeWrites(const std::vector<ReceivedCommand>& log) {
    std::vector<Piece> out;
    for (const auto& c : log) {
        if (c.cdb[0] == 0x3B && c.cdb[1] == 0x05) {
            // CDB bytes 3–5 and 6–8 are big-endian 24-bit fields; for example, bytes 00h 04h 00h
            // in positions 3–5 give offset 1024.
            const std::uint32_t offset = std::uint32_t{c.cdb[3]} << 16 | std::uint32_t{c.cdb[4]} << 8 | c.cdb[5];
            const std::uint32_t length = std::uint32_t{c.cdb[6]} << 16 | std::uint32_t{c.cdb[7]} << 8 | c.cdb[8];
            // The length field must match the bytes the command actually carried. On a mismatch
            // the test fails, but the piece is still recorded.
            EXPECT_EQ(c.length, length);
            out.push_back({offset, length, c.cdb[9]});
        }
    }
    return out;
}

// Each case sets whether the simulated drive exposes its flash ID, and ReadFlashId's result must
// follow that flag. The log then shows whether the vendor command DFh 11h with a 128-byte transfer
// was sent: only the standard drive with a readable ID answers without it.
TEST(ReadFlashId, FromTheExtendedInquiryOrTheVendorCommand) {
    struct Case {
        const char* name;
        DriveKind kind;
        bool readable;
        std::array<std::uint8_t, 4> id;
        bool viaVendorCommand;
    };
    const Case cases[] = {
        {"extended inquiry", DriveKind::Standard, true, {0xBF, 0x44, 0x00, 0x07}, false},
        {"short extension, vendor command", DriveKind::SmallImage, true, {0x6A, 0xBF, 0x00, 0x09}, true},
        {"absent in both", DriveKind::Standard, false, {}, true},
        {"no extension, vendor command answers zeros", DriveKind::Legacy, false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DriveConfig config = driveOfKind(c.kind);
        config.flashIdReadable = c.readable;
        SimRig rig(config);
        EXPECT_EQ(rig.device->ReadFlashId(), c.readable);
        if (c.readable) {
            // Only the first four bytes of the data buffer are checked; they must hold the case's
            // flash ID.
            EXPECT_TRUE(std::equal(c.id.begin(), c.id.end(), rig.device->ReadData().begin()));
        }
        const auto log = rig.takeLog();
        const bool vendor = std::any_of(log.begin(), log.end(), [](const ReceivedCommand& r) {
            return r.cdb[0] == 0xDF && r.cdb[1] == 0x11 && r.length == 128;
        });
        EXPECT_EQ(vendor, c.viaVendorCommand);
    }
}

// The shipped store with group 0's body one byte longer (2051 bytes): an odd length.
Bytes storeWithOddFirstBody() {
    const auto shipped = flashProfileBlob();
    Bytes blob(shipped.begin(), shipped.end());
    // Entries 0–4 form group 0, as the store tests show. Byte 5 of each 6-byte entry is the low
    // byte of its body length, so every entry of the group is changed together; otherwise the
    // store's equal-length rule would reject the blob.
    for (int entry = 0; entry < 5; ++entry) {
        blob[static_cast<std::size_t>(entry * 6 + 5)] = 0x03;  // 0802h -> 0803h
    }
    // Bodies start after 88 six-byte entries and 88 four-byte group fields: 528 + 352 = 880 bytes.
    const std::size_t bodies = 88 * 6 + 88 * 4;
    // Inserting at 880 + 2050 appends one byte to group 0's body and shifts every later body by
    // one, so the total size matches the new length.
    blob.insert(blob.begin() + static_cast<std::ptrdiff_t>(bodies + 2050), std::uint8_t{0x77});
    return blob;
}

// Each upload is the 6-byte entry followed by its body: 6 + 2050 = 2056 for the shipped group 0,
// and 6 + 2051 = 2057 rounded up to an even 2058 for the odd store. Block size 1024 splits 2056
// into 1024 + 1024 + 8, and 1028 splits it into exactly two pieces.
TEST(UploadProfile, SendsEntryAndBodyInBlockSizePieces) {
    const auto oddStore = FlashProfileStore::fromBytes(storeWithOddFirstBody());
    ASSERT_TRUE(oddStore.has_value());
    struct Case {
        const char* name;
        std::uint32_t blockSize;
        const FlashProfileStore* store;
        std::vector<Piece> pieces;
    };
    const Case cases[] = {
        {"2050-byte body in one piece", 4096, nullptr, {{0, 2056, 0x7F}}},
        {"odd 2051-byte body padded", 4096, &*oddStore, {{0, 2058, 0x7F}}},
        {"pieces of 1024", 1024, nullptr, {{0, 1024, 0x00}, {1024, 1024, 0x00}, {2048, 8, 0x7F}}},
        {"block size equal to the upload", 2056, nullptr, {{0, 2056, 0x7F}}},
        {"pieces of 1028 end exactly", 1028, nullptr, {{0, 1028, 0x00}, {1028, 1028, 0x7F}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DriveConfig config = driveOfKind(DriveKind::Standard);
        // This ID matches entry 0 of the store, whose group 0 body is 2050 bytes.
        config.flashId = {0x6A, 0xBF, 0x00, 0x09};
        SimRig rig(config, c.blockSize, c.store);
        bool notFound = false;
        ASSERT_TRUE(rig.device->UploadProfile(notFound));
        EXPECT_FALSE(notFound);
        EXPECT_EQ(microcodeWrites(rig.takeLog()), c.pieces);
        // The drive accepted the profile: image data now goes to its staging buffer.
        const Bytes piece = firmwareImage(4096, "2.00");
        std::copy(piece.begin(), piece.end(), rig.device->WriteData().begin());
        EXPECT_TRUE(rig.device->WriteMicrocode(0, 4096, 0));
        EXPECT_TRUE(rig.device->ReadMicrocode(0, 4096));
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), rig.device->ReadData().begin()));
    }
}

// DownloadStandard runs the whole download, and the flags byte handed to driveOfKind decides
// between a table profile, a 16-byte empty upload or no upload. The table case sends 6 + 1926 =
// 1932 bytes for BFh 44h 00h 07h. An unknown chip makes the download fail with no profile piece
// sent.
TEST(UploadProfile, FlagsOfTheExtendedInquiryDecideWhatIsSent) {
    struct Case {
        const char* name;
        std::uint8_t flags;
        std::array<std::uint8_t, 4> chip;
        bool result;
        std::vector<Piece> pieces;  // the profile pieces of the download
    };
    const Case cases[] = {
        {"empty profile sends 16 zero bytes", 0x08, {0x12, 0x34, 0, 0}, true, {{0, 16, 0x7F}}},
        {"built in sends nothing", 0x04, {0x12, 0x34, 0, 0}, true, {}},
        {"table profile", 0x00, {0xBF, 0x44, 0x00, 0x07}, true, {{0, 1932, 0x7F}}},
        {"unknown chip", 0x00, {0x12, 0x34, 0, 0}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DriveConfig config = driveOfKind(DriveKind::Standard, 0, c.flags);
        config.flashId = c.chip;
        SimRig rig(config, 65536);
        EXPECT_EQ(rig.device->DownloadStandard(firmwareImage(256 * 1024, "2.00"), false), c.result);
        std::vector<Piece> profilePieces;
        // With a 65536-byte block the profile fits in one piece. Keeping only 7Fh pieces therefore
        // separates it from the image writes, which carry 00h.
        for (const Piece& p : microcodeWrites(rig.takeLog())) {
            if (p.control == 0x7F) {
                profilePieces.push_back(p);
            }
        }
        EXPECT_EQ(profilePieces, c.pieces);
    }
}

TEST(UploadProfile, UnknownChipIsNotFound) {
    sim::DriveConfig config = driveOfKind(DriveKind::Standard);
    // Fourth byte 08h matches no entry of the store, so the upload reports not found and sends no
    // WRITE BUFFER.
    config.flashId = {0xBF, 0x44, 0x00, 0x08};
    SimRig rig(config, 4096);
    bool notFound = false;
    EXPECT_FALSE(rig.device->UploadProfile(notFound));
    EXPECT_TRUE(notFound);
    EXPECT_TRUE(microcodeWrites(rig.takeLog()).empty());
}

// 10000 bytes in 4096-byte pieces give 4096 + 4096 + 1808. Each write is read back with READ
// BUFFER (3Ch), mode 01h and buffer 01h, at the same offset and length.
TEST(WriteImageVerified, PiecesOfBlockSizeWithTheRemainderLast) {
    SimRig rig(driveOfKind(DriveKind::Standard, 0, 0x04), 4096);
    const Bytes image = firmwareImage(10000, "2.00");
    ASSERT_TRUE(rig.device->WriteImageVerified(image));
    const auto log = rig.takeLog();
    const std::vector<Piece> expected = {{0, 4096, 0}, {4096, 4096, 0}, {8192, 1808, 0}};
    EXPECT_EQ(microcodeWrites(log), expected);
    std::vector<Piece> reads;
    for (const auto& c : log) {
        if (c.cdb[0] == 0x3C) {
            EXPECT_EQ(c.cdb[1], 0x01);
            EXPECT_EQ(c.cdb[2], 0x01);
            // The offset is rebuilt from CDB byte 4 alone, which is enough only because every
            // piece offset here is a multiple of 256 below 64 KiB (4096 → 10h, 8192 → 20h). The
            // length comes from bytes 7–8, e.g. 07h 10h = 1808.
            reads.push_back({std::uint32_t{c.cdb[4]} << 8, std::uint32_t{c.cdb[7]} << 8 | c.cdb[8], 0});
        }
    }
    EXPECT_EQ(reads, expected);
}

// A corrupted read-back ends a pass at that piece, and the next pass starts again from the first
// piece. After three failed passes WriteImageVerified returns false.
TEST(WriteImageVerified, RepeatsPassesOnMismatchAndGivesUpAfterThree) {
    struct Case {
        const char* name;
        std::uint32_t corruptReads;
        bool result;
        std::size_t writes;
    };
    const Case cases[] = {
        // a failing pass stops at its second piece: 2 writes, a complete one has 3
        {"one corrupted read-back", 1, true, 2 + 3},
        {"two corrupted read-backs", 2, true, 2 + 2 + 3},
        {"three corrupted read-backs", 3, false, 2 + 2 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRig rig(driveOfKind(DriveKind::Standard, 0, 0x04), 4096);
        sim::Fault fault;
        fault.kind = sim::FaultKind::CorruptData;
        fault.cdbPrefix = {0x3C};
        fault.times = 1;
        for (std::uint32_t k = 0; k < c.corruptReads; ++k) {
            // A failing pass issues two read-backs, so, counting read-backs across passes, the
            // second piece's read-back of pass k is number 2 + 2k: 2, 4, 6.
            fault.nth = 2 + 2 * k;  // the second piece's read-back of pass k
            rig.drive->injectFault(fault);
        }
        EXPECT_EQ(rig.device->WriteImageVerified(firmwareImage(10000, "2.00")), c.result);
        EXPECT_EQ(microcodeWrites(rig.takeLog()).size(), c.writes);
    }
}

// Each refused call must send nothing at all, which the empty log checks before the accepted call.
TEST(WriteSegmentVerified, RefusesSegmentsOutsideTheImageAndUncoveredTails) {
    SimRig rig(driveOfKind(DriveKind::Standard, 0, 0x04), 4096);
    const Bytes image = firmwareImage(128 * 1024, "2.00");
    // Three refusals: segment 2 of the 128 KiB image, segment 255 of a 10000-byte image, and block
    // size 0 with segment 0.
    EXPECT_FALSE(rig.device->WriteSegmentVerified(image, 4096, 2));
    EXPECT_FALSE(rig.device->WriteSegmentVerified(Bytes(10000, 1), 4096, 255));
    EXPECT_FALSE(rig.device->WriteSegmentVerified(image, 0, 0));
    EXPECT_TRUE(rig.takeLog().empty());
    EXPECT_TRUE(rig.device->WriteSegmentVerified(image, 4096, 1));
    // The accepted segment 1 goes out as 16 pieces of 4096 bytes, 64 KiB in all.
    EXPECT_EQ(microcodeWrites(rig.takeLog()).size(), 16u);
}

// Flash is read in 128-byte blocks with vendor commands DFh 83h, so 256 KiB / 128 = 2048 reads. A
// zero read is tolerated only inside 2000h–3FFFh. Preserved ranges are skipped unless fullImage is
// set, and the whole span from the first range's start to the last range's end is skipped.
TEST(VerifyReadBack, ComparesFlashBlocksWithTheirAllowances) {
    struct Case {
        const char* name;
        std::optional<sim::FlashRange> zeroRead;     // the drive reads 0 there
        std::vector<sim::FlashRange> preserved;
        std::uint32_t differentAt;                   // flash differs from the image here; 0: nowhere
        bool fullImage;
        bool result;
    };
    const Case cases[] = {
        {"identical", std::nullopt, {}, 0, true, true},
        {"zero read at 2000h is accepted", sim::FlashRange{0x2000, 0x2000}, {}, 0, true, true},
        {"zero read at 3FFFh is accepted", sim::FlashRange{0x3FFF, 0x3FFF}, {}, 0, true, true},
        {"zero read at 4000h is rejected", sim::FlashRange{0x4000, 0x4000}, {}, 0, true, false},
        {"zero read at 1FFFh is rejected", sim::FlashRange{0x1FFF, 0x1FFF}, {}, 0, true, false},
        {"difference inside a preserved range", std::nullopt, {{0x10000, 0x1FFFF}}, 0x12345, false, true},
        {"same difference, full comparison", std::nullopt, {{0x10000, 0x1FFFF}}, 0x12345, true, false},
        {"difference outside preserved ranges", std::nullopt, {{0x10000, 0x1FFFF}}, 0x20000, false, false},
        {"between first and last of two ranges", std::nullopt, {{0x1000, 0x1FFF}, {0x30000, 0x30FFF}}, 0x20000,
         false, true},
        {"no ranges: everything is compared", std::nullopt, {}, 0x20000, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = firmwareImage(256 * 1024, "2.00", 31);
        // These four bytes are forced nonzero so that a zero read at any of them is a real
        // difference; this tests both edges of the tolerated window.
        image[0x1FFF] = image[0x2000] = image[0x3FFF] = image[0x4000] = 0x5A;
        sim::DriveConfig config = driveOfKind(DriveKind::Standard, 256 * 1024);
        config.flash = image;
        if (c.differentAt != 0) {
            // Flipping the lowest bit makes flash differ from the image at exactly this one byte.
            config.flash[c.differentAt] ^= 0x01;
        }
        config.zeroReadRange = c.zeroRead;
        config.preservedRanges = c.preserved;
        SimRig rig(config);
        EXPECT_EQ(rig.device->VerifyReadBack(image, c.fullImage), c.result);
        if (c.result) {
            const auto log = rig.takeLog();
            const auto reads = std::count_if(log.begin(), log.end(), [](const ReceivedCommand& r) {
                return r.cdb[0] == 0xDF && r.cdb[1] == 0x83;
            });
            // A passing comparison still reads every block, including those inside preserved
            // ranges.
            EXPECT_EQ(reads, 2048);
        }
    }
}

// 0x10100 bytes at 128 per read make 514 reads. CDB byte 7 reaches FFh at read 511, then byte 6
// steps from 0 to 1 by read 513 while byte 7 wraps to 00h, so addresses carry into the next bank.
TEST(VerifyReadBack, BlockAddressesRunThroughBanks) {
    SimRig rig(driveOfKind(DriveKind::Standard, 256 * 1024));
    const Bytes image = rig.drive->flash();
    ASSERT_TRUE(rig.device->VerifyReadBack(Bytes(image.begin(), image.begin() + 0x10100), true));
    std::vector<std::array<std::uint8_t, 12>> reads;
    for (const auto& c : rig.takeLog()) {
        if (c.cdb[0] == 0xDF) {
            reads.push_back(c.cdb);
        }
    }
    ASSERT_EQ(reads.size(), 514u);
    EXPECT_EQ(reads[1], (std::array<std::uint8_t, 12>{0xDF, 0x83, 0, 0, 0xFF, 0, 0, 0x00, 0x80, 0, 0, 0}));
    EXPECT_EQ(reads[511], (std::array<std::uint8_t, 12>{0xDF, 0x83, 0, 0, 0xFF, 0, 0, 0xFF, 0x80, 0, 0, 0}));
    EXPECT_EQ(reads[513], (std::array<std::uint8_t, 12>{0xDF, 0x83, 0, 0, 0xFF, 0, 1, 0x00, 0x80, 0, 0, 0}));
}

}  // namespace
}  // namespace tindle
