// The drive side of every download scheme: correct sequences, written here as raw CDBs, end
// with the image in flash and the new revision after the restart; wrong ones are refused and
// leave the flash as it was.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "sim/sim_drive.h"
#include "sim/sim_host.h"
#include "system/virtual_clock.h"

namespace tindle::sim {
namespace {

using test::Cdb;
using test::in;
using test::none;
using test::Outcome;
using test::out;
using test::put16;
using test::put24;
using test::put32;

constexpr std::uint32_t kKiB = 1024;
// A six-byte INQUIRY asking for 96 bytes, so that the reply reaches the revision field read by
// revisionOf.
constexpr Cdb kInquiry96{0x12, 0x00, 0x00, 0x00, 96, 0x00};

// Bytes 32 to 35 of the standard INQUIRY data hold the product revision level, which is how each
// test tells the old firmware from the new one.
std::string revisionOf(SimDrive& drive) {
    const auto o = in(drive, kInquiry96, 96);
    return std::string(o.data.begin() + 32, o.data.begin() + 36);
}

// Copies n bytes starting at `at`; there is no bounds check, so callers must keep at + n within
// the vector.
std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t n) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

// After a commit the drive restarts: not ready, then a power-on unit attention, then ready.
void expectRestartThenReady(SimDrive& drive, VirtualClock& clock) {
    // The first TEST UNIT READY after a restart must report not ready with key 02h, ASC 04h, ASCQ
    // 01h; waitReady then drives the clock until the drive is ready again.
    EXPECT_TRUE(none(drive, test::kTestUnitReady).is(0x02, 0x04, 0x01));
    EXPECT_TRUE(test::waitReady(drive, clock).good());
}

// --- WRITE BUFFER mode 05h (standard and small-image drives) ---------------------------------

Cdb writeMicrocode(std::uint32_t offset, std::uint32_t length, std::uint8_t control, std::uint8_t segment = 0) {
    // Bytes 3 to 5 take the offset within the current window and bytes 6 to 8 the length. Byte 9
    // is the control byte (00h for a piece, 7Fh for the last profile piece, 80h or A0h to commit).
    // Byte 10 names the segment.
    Cdb cdb{0x3B, 0x05, 0x01};
    put24(cdb, 3, offset);
    put24(cdb, 6, length);
    cdb[9] = control;
    cdb[10] = segment;
    return cdb;
}

// The read-back command uses the same offset and length layout as writeMicrocode, so a piece can
// be read from the window offset it was written to.
Cdb readMicrocode(std::uint32_t offset, std::uint32_t length) {
    Cdb cdb{0x3C, 0x01, 0x01};
    put24(cdb, 3, offset);
    put24(cdb, 6, length);
    return cdb;
}

// Flash id, big-endian body length, body, a pad byte when the body is odd.
std::vector<std::uint8_t> profileFor(std::array<std::uint8_t, 4> id, std::size_t bodyLength, bool pad = true) {
    // Example: bodyLength 2051 gives 4 id bytes, 2 length bytes, 2051 body bytes and 1 pad byte,
    // 2058 bytes in all. A length of 1926 gives 1932 bytes with no pad. Passing pad = false leaves
    // an odd body unpadded, which the refusal tests use.
    std::vector<std::uint8_t> p(id.begin(), id.end());
    p.push_back(static_cast<std::uint8_t>(bodyLength >> 8));
    p.push_back(static_cast<std::uint8_t>(bodyLength));
    const auto body = test::noise(bodyLength, 99);
    p.insert(p.end(), body.begin(), body.end());
    if (pad && bodyLength % 2 == 1) {
        p.push_back(0);
    }
    return p;
}

// Pieces of `block` bytes with control 00h, the last one with 7Fh.
Outcome sendProfile(SimDrive& drive, const std::vector<std::uint8_t>& profile, std::uint32_t block) {
    // Pieces go out at increasing offsets and sending stops at the first refused piece, returning
    // that outcome. With the 1932-byte profile and a block of 4096 or 65536, the only piece is
    // also the last, so it carries 7Fh.
    Outcome o;
    for (std::uint32_t at = 0; at < profile.size(); at += block) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, profile.size() - at));
        const bool last = at + n == profile.size();
        o = out(drive, writeMicrocode(at, n, last ? 0x7F : 0x00), slice(profile, at, n));
        if (!o.good()) {
            return o;
        }
    }
    return o;
}

// Writes `n` bytes of `image` from `from` as `block`-sized pieces at window offsets from 0,
// reading each back; true when every piece came back as sent.
bool sendWindow(SimDrive& drive, const std::vector<std::uint8_t>& image, std::size_t from, std::size_t n,
                std::uint32_t block, std::uint8_t segment) {
    // Window offsets restart at 0 while `from` moves through the image. For example, segment 1
    // sends image bytes 65536 to 131071 at window offsets 0 to 65535. Any refused write or any
    // read-back mismatch stops the loop.
    for (std::uint32_t at = 0; at < n; at += block) {
        const auto len = static_cast<std::uint32_t>(std::min<std::size_t>(block, n - at));
        const auto piece = slice(image, from + at, len);
        if (!out(drive, writeMicrocode(at, len, 0x00, segment), piece).good()) {
            return false;
        }
        const auto back = in(drive, readMicrocode(at, len), len);
        if (!back.good() || back.data != piece) {
            return false;
        }
    }
    return true;
}

// Table sends a profile built by profileFor, Empty16 sends 16 zero bytes as the whole profile, and
// None sends no profile at all.
enum class Profile { Table, Empty16, None };

struct MicrocodeCase {
    const char* name;
    DriveKind kind;
    // Copied into DriveConfig::downloadFlags. In these cases 01h goes with the split drive, 04h
    // with a built-in profile and 08h with the empty profile.
    std::uint8_t flags;        // extended inquiry byte 112
    // This value serves as both the flash size and the size of both firmware images. With segments
    // it must equal the segment count times 64 KiB, for example 32 × 65536 for 2 MiB.
    std::uint32_t imageSize;
    std::vector<int> segments;  // in sending order; empty: the whole image as one window
    // Indexed in step with the windows list, so it must hold one entry per window, or one entry
    // when segments is empty.
    std::vector<std::uint8_t> controls;  // commit control per window
    Profile profile;
    // Only read when profile is Table; it becomes the body length passed to profileFor.
    std::size_t bodyLength;
    // The size used for both profile pieces and image pieces.
    std::uint32_t pieceSize;
};

// Each case flashes a 1.00 image, then for each window it optionally sends the profile, writes and
// verifies the window and commits it, and waits out the restart. It ends by checking the whole
// flash, the new revision and one restart per window.
TEST(SimDownload, MicrocodeSchemesCommitTheImageAndRestartWithTheNewRevision) {
    // Segments 0 to 31 in order, each committed with 80h, together cover the 2 MiB image.
    std::vector<int> ascending32(32);
    std::iota(ascending32.begin(), ascending32.end(), 0);
    const std::vector<std::uint8_t> commits32(32, 0x80);
    const MicrocodeCase cases[] = {
        {"whole 256 KiB image, 80h", DriveKind::Standard, 0x00, 256 * kKiB, {}, {0x80}, Profile::Table, 1926, 4096},
        {"whole image in 64 KiB pieces, A0h", DriveKind::Standard, 0x00, 256 * kKiB, {}, {0xA0}, Profile::Table, 1926,
         65536},
        {"128 KiB as segment 1 then 0, A0h on 0", DriveKind::Standard, 0x00, 128 * kKiB, {1, 0}, {0x80, 0xA0},
         Profile::Table, 1926, 4096},
        {"2 MiB split into 32 ascending segments", DriveKind::Standard, 0x01, 2048 * kKiB, ascending32, commits32,
         Profile::Table, 1926, 4096},
        {"odd profile body padded to 2058 bytes", DriveKind::Standard, 0x00, 128 * kKiB, {}, {0x80}, Profile::Table,
         2051, 4096},
        {"empty profile of 16 zero bytes", DriveKind::Standard, 0x08, 128 * kKiB, {}, {0x80}, Profile::Empty16, 0, 4096},
        {"profile built in", DriveKind::Standard, 0x04, 128 * kKiB, {}, {0x80}, Profile::None, 0, 4096},
        {"small image: segments 1 then 0, 80h then A0h", DriveKind::SmallImage, 0x00, 128 * kKiB, {1, 0},
         {0x80, 0xA0}, Profile::Table, 2050, 4096},
    };
    for (const MicrocodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        DriveConfig config = configForKind(c.kind);
        config.downloadFlags = c.flags;
        config.flashSize = c.imageSize;
        config.flash = test::firmwareImage(c.imageSize, "1.00", 1);
        SimDrive drive(clock, config);
        ASSERT_EQ(revisionOf(drive), "1.00");
        // The new image must differ from the old one in both content and revision, so the final
        // flash comparison proves that every byte was written.
        const auto image = test::firmwareImage(c.imageSize, "2.00", 2, 0x10100);

        // The probe the host uses to tell offset-mode drives apart is answered.
        EXPECT_TRUE(in(drive, readMicrocode(0, 64), 64).good());
        // A single -1 entry stands for the whole image sent as segment 0 at image offset 0.
        const std::vector<int> windows = c.segments.empty() ? std::vector<int>{-1} : c.segments;
        for (std::size_t w = 0; w < windows.size(); ++w) {
            // Each window after the first starts right after a restart, so the drive must be ready
            // before the next profile is sent.
            ASSERT_TRUE(test::waitReady(drive, clock).good());
            if (c.profile == Profile::Table) {
                // In the segmented cases the profile is sent again before every window, not only
                // once.
                ASSERT_TRUE(sendProfile(drive, profileFor(config.flashId, c.bodyLength), c.pieceSize).good());
            } else if (c.profile == Profile::Empty16) {
                ASSERT_TRUE(out(drive, writeMicrocode(0, 16, 0x7F), std::vector<std::uint8_t>(16, 0)).good());
            }
            const bool whole = windows[w] < 0;
            const auto segment = static_cast<std::uint8_t>(whole ? 0 : windows[w]);
            const std::size_t from = whole ? 0 : std::size_t{segment} * 65536;
            const std::size_t n = whole ? c.imageSize : 65536;
            ASSERT_TRUE(sendWindow(drive, image, from, n, c.pieceSize, segment));
            // Virtual time passes between the last image piece and the commit; the commit is a
            // zero-length WRITE BUFFER that carries the control and segment.
            clock.sleepSeconds(3.0);
            ASSERT_TRUE(none(drive, writeMicrocode(0, 0, c.controls[w], segment)).good());
            // Until the restart is over the running firmware is the old one.
            if (w == 0) {
                EXPECT_EQ(revisionOf(drive), "1.00");
            }
            expectRestartThenReady(drive, clock);
        }
        EXPECT_EQ(drive.flash(), image);
        EXPECT_EQ(revisionOf(drive), "2.00");
        // Every commit restarts the drive once, so the restart count equals the number of windows.
        EXPECT_EQ(drive.restarts(), static_cast<int>(windows.size()));
    }
}

// A table row for the refusal tests; each test body checks the expected sense together with an
// unchanged flash.
struct RefusalCase {
    const char* name;
    std::uint8_t flags;
    // Runs the sequence; returns the outcome of the step that must be refused.
    std::function<Outcome(SimDrive&, const std::vector<std::uint8_t>& image)> run;
    // The sense key, ASC and ASCQ that the refused step must return.
    std::array<std::uint8_t, 3> sense;
};

TEST(SimDownload, MicrocodeRefusesWrongSequences) {
    // goodProfile builds a profile with this id, and the sequences that use it expect that profile
    // to be accepted, so that the refusal comes from the step after it.
    const std::array<std::uint8_t, 4> id{0xBF, 0x44, 0x00, 0x07};
    const auto goodProfile = [&](SimDrive& d) { return sendProfile(d, profileFor(id, 1926), 4096); };
    // Earlier steps in each sequence run without their outcomes being checked; only the outcome
    // the lambda returns is compared with the expected sense.
    const RefusalCase cases[] = {
        {"profile for another chip", 0x00,
         [](SimDrive& d, const auto&) { return sendProfile(d, profileFor({0xC2, 0x20, 0x00, 0x07}, 1926), 4096); },
         {0x05, 0x26, 0x00}},
        {"odd profile body without its pad byte", 0x00,
         [&](SimDrive& d, const auto&) { return sendProfile(d, profileFor(id, 2051, false), 4096); },
         {0x05, 0x26, 0x00}},
        {"empty profile that is not 16 zero bytes", 0x08,
         [](SimDrive& d, const auto&) { return out(d, writeMicrocode(0, 16, 0x7F), std::vector<std::uint8_t>(16, 1)); },
         {0x05, 0x26, 0x00}},
        {"commit with nothing sent", 0x00,
         [](SimDrive& d, const auto&) { return none(d, writeMicrocode(0, 0, 0x80)); }, {0x05, 0x2C, 0x00}},
        {"commit after the profile but before any image data", 0x00,
         [&](SimDrive& d, const auto&) {
             // A profile alone is not enough to commit; at least one image piece is required.
             goodProfile(d);
             return none(d, writeMicrocode(0, 0, 0x80));
         },
         {0x05, 0x2C, 0x00}},
        {"image piece leaving a gap", 0x00,
         [&](SimDrive& d, const auto& image) {
             goodProfile(d);
             out(d, writeMicrocode(0, 4096, 0x00), slice(image, 0, 4096));
             // The first piece ends at 4096, so a piece at 8192 would leave bytes 4096 to 8191
             // unwritten.
             return out(d, writeMicrocode(8192, 4096, 0x00), slice(image, 8192, 4096));
         },
         {0x05, 0x24, 0x00}},
        {"commit naming another segment", 0x00,
         [&](SimDrive& d, const auto& image) {
             goodProfile(d);
             // Data was staged for segment 1, so a commit naming segment 0 does not match it.
             out(d, writeMicrocode(0, 4096, 0x00, 1), slice(image, 65536, 4096));
             return none(d, writeMicrocode(0, 0, 0x80, 0));
         },
         {0x05, 0x2C, 0x00}},
        {"split drive given more than 64 KiB in one window", 0x01,
         [&](SimDrive& d, const auto& image) {
             goodProfile(d);
             // Sixteen 4096-byte pieces fill offsets 0 to 65535, which is one full 64 KiB window;
             // the next piece at 65536 goes past it.
             for (std::uint32_t at = 0; at < 65536; at += 4096) {
                 out(d, writeMicrocode(at, 4096, 0x00), slice(image, at, 4096));
             }
             return out(d, writeMicrocode(65536, 4096, 0x00), slice(image, 65536, 4096));
         },
         {0x05, 0x24, 0x00}},
        {"a second last profile piece", 0x00,
         [&](SimDrive& d, const auto&) {
             goodProfile(d);
             // goodProfile already ended with a 7Fh piece, so a second profile whose only piece is
             // also last is out of sequence.
             return sendProfile(d, profileFor(id, 1926), 4096);
         },
         {0x05, 0x2C, 0x00}},
        {"unknown control byte", 0x00,
         [](SimDrive& d, const auto&) { return none(d, writeMicrocode(0, 0, 0x40)); }, {0x05, 0x24, 0x00}},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        // A default-constructed config is used here instead of configForKind, with only the flags,
        // flash size and flash set.
        DriveConfig config;
        config.downloadFlags = c.flags;
        config.flashSize = 128 * kKiB;
        config.flash = test::firmwareImage(128 * kKiB, "1.00", 1);
        SimDrive drive(clock, config);
        const auto image = test::firmwareImage(128 * kKiB, "2.00", 2);
        EXPECT_TRUE(c.run(drive, image).is(c.sense[0], c.sense[1], c.sense[2]));
        // A refused sequence must leave the flash identical to the starting image and must not
        // restart the drive.
        EXPECT_EQ(drive.flash(), config.flash);
        EXPECT_EQ(drive.restarts(), 0);
    }
}

// Checks the two commit controls against a preserved range: 80h keeps the old flash bytes inside
// the range, and A0h overwrites them with the new image.
TEST(SimDownload, CommitWith80hKeepsPreservedRangesAndA0hWritesThem) {
    for (const std::uint8_t control : {std::uint8_t{0x80}, std::uint8_t{0xA0}}) {
        SCOPED_TRACE(control);
        VirtualClock clock;
        DriveConfig config;
        config.downloadFlags = 0x04;  // profile built in
        config.flashSize = 128 * kKiB;
        config.flash = test::firmwareImage(128 * kKiB, "1.00", 1);
        // The range is inclusive at both ends, covering 0x8000 to 0x8FFF, which is 4096 bytes.
        config.preservedRanges = {{0x8000, 0x8FFF}};
        SimDrive drive(clock, config);
        const auto image = test::firmwareImage(128 * kKiB, "2.00", 2);
        // No profile is sent because flag 04h marks the profile as built in.
        ASSERT_TRUE(sendWindow(drive, image, 0, image.size(), 4096, 0));
        ASSERT_TRUE(none(drive, writeMicrocode(0, 0, control)).good());
        auto expected = image;
        // The copy end is 0x9000 because the range's last byte 0x8FFF is inclusive and std::copy
        // takes an exclusive end.
        if (control == 0x80) {
            std::copy(config.flash.begin() + 0x8000, config.flash.begin() + 0x9000, expected.begin() + 0x8000);
        }
        EXPECT_EQ(drive.flash(), expected);
    }
}

// --- Offset mode: download mode, WRITE BUFFER 06h/07h, READ BUFFER 02h ------------------------

Cdb enterDownloadMode(std::array<std::uint8_t, 4> guard) {
    // Opcode FDh with F1h, followed by four guard bytes at indexes 2 to 5.
    return Cdb{0xFD, 0xF1, guard[0], guard[1], guard[2], guard[3]};
}
constexpr std::array<std::uint8_t, 4> kGuard{'T', 'I', 'N', 'D'};

// Same offset and length layout as writeMicrocode, but byte 2 is 00h and no control or segment
// bytes are set.
Cdb bufferCommand(std::uint8_t opcode, std::uint8_t mode, std::uint32_t offset, std::uint32_t length) {
    Cdb cdb{opcode, mode, 0x00};
    put24(cdb, 3, offset);
    put24(cdb, 6, length);
    return cdb;
}

TEST(SimDownload, OffsetModeDrive) {
    struct Case {
        const char* name;
        // Copied into config.plainDownloadMode; when true, the plain entry below is expected to be
        // accepted.
        bool plainAccepted;
        std::array<std::uint8_t, 4> guard;
    };
    const Case cases[] = {
        {"guarded entry", false, kGuard},
        {"plain entry where the firmware allows it", true, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        DriveConfig config = configForKind(DriveKind::OffsetMode);
        config.plainDownloadMode = c.plainAccepted;
        config.flashSize = 256 * kKiB;
        config.flash = test::firmwareImage(config.flashSize, "1.00", 1);
        SimDrive drive(clock, config);
        const auto image = test::firmwareImage(config.flashSize, "2.00", 2);

        // The mode-05h read probe that standard drives answer is refused here; this is what the
        // earlier probe comment means by telling offset-mode drives apart.
        EXPECT_TRUE(in(drive, readMicrocode(0, 64), 64).is(0x05, 0x24, 0x00));  // the probe fails
        // Mode 06h is refused with a sequence error until download mode has been entered.
        EXPECT_TRUE(out(drive, bufferCommand(0x3B, 0x06, 0, 4096), slice(image, 0, 4096)).is(0x05, 0x2C, 0x00));
        ASSERT_TRUE(none(drive, enterDownloadMode(c.guard)).good());
        // The 256 KiB image is sent in 10000-byte pieces: 26 full pieces, then a last piece of
        // 262144 − 260000 = 2144 bytes.
        for (std::uint32_t at = 0; at < image.size(); at += 10000) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(10000, image.size() - at));
            ASSERT_TRUE(out(drive, bufferCommand(0x3B, 0x06, at, n), slice(image, at, n)).good());
            // A piece may be sent again at the same offset.
            ASSERT_TRUE(out(drive, bufferCommand(0x3B, 0x06, at, n), slice(image, at, n)).good());
            // READ BUFFER mode 02h returns staged data at the same offset, and every piece is
            // checked before the next one is sent.
            const auto back = in(drive, bufferCommand(0x3C, 0x02, at, n), n);
            ASSERT_TRUE(back.good());
            ASSERT_EQ(back.data, slice(image, at, n));
        }
        // Mode 07h with zero offset and length commits the staged image and restarts the drive.
        ASSERT_TRUE(none(drive, bufferCommand(0x3B, 0x07, 0, 0)).good());
        expectRestartThenReady(drive, clock);
        EXPECT_EQ(drive.flash(), image);
        EXPECT_EQ(revisionOf(drive), "2.00");
    }
}

// Entry needs the right guard here, a commit needs staged data, and staging must stay contiguous.
// No refusal may cause a restart.
TEST(SimDownload, OffsetModeRefusals) {
    VirtualClock clock;
    DriveConfig config = configForKind(DriveKind::OffsetMode);
    config.flashSize = 64 * kKiB;
    SimDrive drive(clock, config);
    EXPECT_TRUE(none(drive, enterDownloadMode({'T', 'I', 'N', 'X'})).is(0x05, 0x24, 0x00));
    // The plain entry is refused with this config.
    EXPECT_TRUE(none(drive, enterDownloadMode({0, 0, 0, 0})).is(0x05, 0x24, 0x00));
    ASSERT_TRUE(none(drive, enterDownloadMode(kGuard)).good());
    EXPECT_TRUE(none(drive, bufferCommand(0x3B, 0x07, 0, 0)).is(0x05, 0x2C, 0x00));  // nothing staged
    ASSERT_TRUE(out(drive, bufferCommand(0x3B, 0x06, 0, 4096), std::vector<std::uint8_t>(4096, 1)).good());
    // Only bytes 0 to 4095 are staged, so a piece at 8192 would leave a gap.
    EXPECT_TRUE(out(drive, bufferCommand(0x3B, 0x06, 8192, 4096), std::vector<std::uint8_t>(4096, 1))
                    .is(0x05, 0x24, 0x00));
    EXPECT_EQ(drive.restarts(), 0);
}

// --- Legacy F2h download -----------------------------------------------------------------

Cdb legacyBlock(std::uint32_t offset, std::uint32_t n) {
    // Offset as 32 bits at byte 2; the length at byte 8 counts the data plus its two sum bytes, so
    // 4096 becomes 4098.
    Cdb cdb{0xF2, 0x03};
    put32(cdb, 2, offset);
    put16(cdb, 8, n + 2);
    return cdb;
}

Cdb legacyFinish(std::uint32_t size) {
    Cdb cdb{0xF2, 0x04};
    put32(cdb, 2, size);
    // Byte 7 must be 01h; the refusal test clears it and expects an invalid-field sense.
    cdb[7] = 0x01;
    return cdb;
}

// The prepare step, which the 1.00 firmware accepts before the blocks and the 0.95 firmware
// refuses.
constexpr Cdb kLegacyPrepare{0xF2, 0x01};

// The 4096 bytes followed by their 16-bit sum, low byte first.
std::vector<std::uint8_t> legacyPayload(const std::vector<std::uint8_t>& image, std::size_t at, int sumDelta = 0) {
    // Always takes 4096 bytes from `at`, so `at` + 4096 must stay within the image.
    auto block = slice(image, at, 4096);
    // The byte sum wraps to 16 bits. sumDelta shifts it, so a delta of 1 gives a sum that is one
    // too high.
    const auto sum = static_cast<std::uint16_t>(std::accumulate(block.begin(), block.end(), 0u) +
                                                static_cast<unsigned>(sumDelta));
    block.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    block.push_back(static_cast<std::uint8_t>(sum >> 8));
    return block;
}

TEST(SimDownload, LegacyDrive) {
    struct Case {
        const char* name;
        // Only the running firmware's revision decides which of the two behaviours the drive
        // shows.
        std::string revision;  // of the running firmware
        bool prepare;
        std::array<std::uint8_t, 3> prepareSense;
    };
    const Case cases[] = {
        {"prepare, blocks, finish", "1.00", true, {0, 0, 0}},
        {"the 0 line knows no prepare and takes blocks at once", "0.95", false, {0x05, 0x24, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        DriveConfig config = configForKind(DriveKind::Legacy);
        config.flash = test::firmwareImage(128 * kKiB, c.revision, 1);
        SimDrive drive(clock, config);
        ASSERT_EQ(revisionOf(drive), c.revision);
        const auto image = test::firmwareImage(128 * kKiB, "1.10", 2);
        // With 0.95 the prepare is refused, yet the block loop that follows is still expected to
        // succeed.
        EXPECT_TRUE(none(drive, kLegacyPrepare).is(c.prepareSense[0], c.prepareSense[1], c.prepareSense[2]));
        // 128 KiB in 4096-byte blocks gives 32 blocks at increasing offsets.
        for (std::uint32_t at = 0; at < image.size(); at += 4096) {
            ASSERT_TRUE(out(drive, legacyBlock(at, 4096), legacyPayload(image, at)).good());
        }
        ASSERT_TRUE(none(drive, legacyFinish(128 * kKiB)).good());
        expectRestartThenReady(drive, clock);
        EXPECT_EQ(drive.flash(), image);
        EXPECT_EQ(revisionOf(drive), "1.10");
    }
}

TEST(SimDownload, LegacyRefusals) {
    // These cases capture this image and ignore the image argument that the loop passes in; their
    // flags field is unused.
    const auto image = test::firmwareImage(128 * kKiB, "1.10", 2);
    const RefusalCase cases[] = {
        {"block before prepare", 0,
         [&](SimDrive& d, const auto&) { return out(d, legacyBlock(0, 4096), legacyPayload(image, 0)); },
         {0x05, 0x2C, 0x00}},
        {"block with a wrong sum", 0,
         [&](SimDrive& d, const auto&) {
             none(d, kLegacyPrepare);
             return out(d, legacyBlock(0, 4096), legacyPayload(image, 0, 1));
         },
         {0x05, 0x26, 0x00}},
        {"finish with a size other than what was sent", 0,
         [&](SimDrive& d, const auto&) {
             none(d, kLegacyPrepare);
             out(d, legacyBlock(0, 4096), legacyPayload(image, 0));
             // Only 4096 bytes were sent, so a finish announcing 128 KiB does not match the amount
             // received.
             return none(d, legacyFinish(128 * kKiB));
         },
         {0x05, 0x2C, 0x00}},
        {"finish without its flag byte", 0,
         [&](SimDrive& d, const auto&) {
             none(d, kLegacyPrepare);
             out(d, legacyBlock(0, 4096), legacyPayload(image, 0));
             // The size matches the one block sent, so the only fault left is the cleared flag
             // byte.
             Cdb finish = legacyFinish(4096);
             finish[7] = 0;
             return none(d, finish);
         },
         {0x05, 0x24, 0x00}},
        {"block out of order", 0,
         [&](SimDrive& d, const auto&) {
             none(d, kLegacyPrepare);
             // The first block after prepare must start at offset 0.
             return out(d, legacyBlock(8192, 4096), legacyPayload(image, 8192));
         },
         {0x05, 0x24, 0x00}},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        DriveConfig config = configForKind(DriveKind::Legacy);
        config.flash = test::firmwareImage(128 * kKiB, "1.00", 1);
        SimDrive drive(clock, config);
        EXPECT_TRUE(c.run(drive, image).is(c.sense[0], c.sense[1], c.sense[2]));
        EXPECT_EQ(drive.flash(), config.flash);
    }
}

// --- Checksum blocks: download mode and FAh with sum and BSD ---------------------------------

struct Sums {
    // A 16-bit wrapping sum of the bytes.
    std::uint16_t sum = 0;
    // A 16-bit checksum in which each step rotates the value right by one bit and then adds the
    // byte.
    std::uint16_t bsd = 0;
};

Sums sumsOf(const std::vector<std::uint8_t>& bytes) {
    Sums s;
    unsigned bsd = 0;
    for (const std::uint8_t b : bytes) {
        s.sum = static_cast<std::uint16_t>(s.sum + b);
        // Example for bytes {1, 2}: 0 rotates to 0, plus 1 gives 1. Then 1 rotates to 0x8000, plus
        // 2 gives 0x8002. The sum is 3.
        bsd = (((bsd >> 1) | (bsd << 15)) & 0xFFFFu) + b;
        bsd &= 0xFFFFu;
    }
    s.bsd = static_cast<std::uint16_t>(bsd);
    return s;
}

// Sum at bytes 1 and 2 and BSD at bytes 3 and 4; index at 5, 01h at 6, copies of sum and BSD at 7
// to 10, and the block count at 11. Every block carries the sums of the whole payload, not of its
// own 16 KiB.
Cdb sumBlock(Sums s, std::uint8_t index, std::uint8_t count) {
    Cdb cdb{0xFA};
    put16(cdb, 1, s.sum);
    put16(cdb, 3, s.bsd);
    cdb[5] = index;
    cdb[6] = 0x01;
    put16(cdb, 7, s.sum);
    put16(cdb, 9, s.bsd);
    cdb[11] = count;
    return cdb;
}

TEST(SimDownload, ChecksumBlockDrive) {
    VirtualClock clock;
    DriveConfig config = configForKind(DriveKind::ChecksumBlocks);
    config.flashSize = 64 * kKiB;
    config.flash = test::firmwareImage(64 * kKiB, "1.00", 1);
    SimDrive drive(clock, config);
    const auto payload = test::firmwareImage(64 * kKiB, "3.00", 3);
    const Sums sums = sumsOf(payload);
    // An INQUIRY of 100 bytes comes first in this sequence and must succeed before download mode
    // is entered.
    ASSERT_TRUE(in(drive, Cdb{0x12, 0, 0, 0, 100, 0}, 100).good());
    ASSERT_TRUE(none(drive, enterDownloadMode(kGuard)).good());
    // Four 16 KiB blocks with indexes 0 to 3 make up the 64 KiB payload. No separate commit
    // follows, because the restart comes after the last block.
    for (std::uint8_t j = 0; j < 4; ++j) {
        ASSERT_TRUE(out(drive, sumBlock(sums, j, 4), slice(payload, j * 16384u, 16384)).good());
    }
    expectRestartThenReady(drive, clock);
    EXPECT_EQ(drive.flash(), payload);
    EXPECT_EQ(revisionOf(drive), "3.00");
}

TEST(SimDownload, ChecksumBlockRefusals) {
    const auto payload = test::firmwareImage(64 * kKiB, "3.00", 3);
    const Sums sums = sumsOf(payload);
    const auto enter = [](SimDrive& d) { none(d, enterDownloadMode(kGuard)); };
    const RefusalCase cases[] = {
        {"block without download mode", 0,
         [&](SimDrive& d, const auto&) { return out(d, sumBlock(sums, 0, 4), slice(payload, 0, 16384)); },
         {0x05, 0x2C, 0x00}},
        {"sums that do not match the data", 0,
         [&](SimDrive& d, const auto&) {
             enter(d);
             // All four blocks are sent with a wrong sum, and only the outcome of the fourth is
             // checked.
             const Sums wrong{static_cast<std::uint16_t>(sums.sum + 1), sums.bsd};
             Outcome o;
             for (std::uint8_t j = 0; j < 4; ++j) {
                 o = out(d, sumBlock(wrong, j, 4), slice(payload, j * 16384u, 16384));
             }
             return o;
         },
         {0x05, 0x26, 0x00}},
        {"a BSD that does not match", 0,
         [&](SimDrive& d, const auto&) {
             enter(d);
             const Sums wrong{sums.sum, static_cast<std::uint16_t>(sums.bsd ^ 0x8000)};
             Outcome o;
             for (std::uint8_t j = 0; j < 4; ++j) {
                 o = out(d, sumBlock(wrong, j, 4), slice(payload, j * 16384u, 16384));
             }
             return o;
         },
         {0x05, 0x26, 0x00}},
        {"block skipped", 0,
         [&](SimDrive& d, const auto&) {
             enter(d);
             out(d, sumBlock(sums, 0, 4), slice(payload, 0, 16384));
             // Index 1 is skipped, so index 2 arrives out of order.
             return out(d, sumBlock(sums, 2, 4), slice(payload, 32768, 16384));
         },
         {0x05, 0x2C, 0x00}},
        {"copies of the sums that disagree", 0,
         [&](SimDrive& d, const auto&) {
             enter(d);
             Cdb cdb = sumBlock(sums, 0, 4);
             // Flips one bit in the copied sum field, so the two copies of the sum no longer
             // match.
             cdb[8] ^= 1;
             return out(d, cdb, slice(payload, 0, 16384));
         },
         {0x05, 0x24, 0x00}},
        {"wrong guard text", 0,
         [&](SimDrive& d, const auto&) { return none(d, enterDownloadMode({'T', 'I', 'N', 'E'})); },
         {0x05, 0x24, 0x00}},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        DriveConfig config = configForKind(DriveKind::ChecksumBlocks);
        config.flashSize = 64 * kKiB;
        config.flash = test::firmwareImage(64 * kKiB, "1.00", 1);
        SimDrive drive(clock, config);
        EXPECT_TRUE(c.run(drive, payload).is(c.sense[0], c.sense[1], c.sense[2]));
        EXPECT_EQ(drive.flash(), config.flash);
    }
}

// --- The tray-open model: F0h with the tray open, FAh with a 32-bit word sum ------------------

constexpr Cdb kEject{0x1B, 0x00, 0x00, 0x00, 0x02, 0x00};
// START STOP UNIT with LoEj and Start set loads the tray; kEject, with only LoEj set, opens it.
constexpr Cdb kLoad{0x1B, 0x00, 0x00, 0x00, 0x03, 0x00};
// Byte 10 follows the signature text and byte 11 is AAh; the refusal test changes byte 10 to a
// space and expects an invalid-field sense.
constexpr Cdb kTrayOpenMode{0xF0, 0x00, 'K', 'T', 'R', '-', 'S', 'I', 'G', '1', 0x00, 0xAA};

std::uint32_t wordSumOf(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t sum = 0;
    // Adds big-endian 32-bit words with wrap modulo 2^32 and ignores any one to three trailing
    // bytes. Example: 00 00 01 02 00 00 00 03 gives 0x102 + 3 = 0x105.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        sum += (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
               (std::uint32_t{bytes[i + 2]} << 8) | bytes[i + 3];
    }
    return sum;
}

// The 32-bit sum goes at byte 1 and its copy at byte 7, with the marker at 5, 01h at 6 and AAh at
// 11. As with sumBlock, every block carries the sum of the whole image.
Cdb trayBlock(std::uint32_t sum, std::uint8_t marker) {
    Cdb cdb{0xFA};
    put32(cdb, 1, sum);
    cdb[5] = marker;
    cdb[6] = 0x01;
    put32(cdb, 7, sum);
    cdb[11] = 0xAA;
    return cdb;
}

TEST(SimDownload, TrayOpenModelTakesItsFirmwareWhenTheTrayCloses) {
    VirtualClock clock;
    DriveConfig config = configForKind(DriveKind::TrayOpen);
    config.flashSize = 64 * kKiB;
    config.flash = test::firmwareImage(64 * kKiB, "1.00", 1);
    SimDrive drive(clock, config);
    const auto image = test::firmwareImage(64 * kKiB, "4.00", 4);
    const std::uint32_t sum = wordSumOf(image);
    // The mode command is refused with a sequence error while the tray is closed, and accepted
    // once it has been ejected.
    EXPECT_TRUE(in(drive, kTrayOpenMode, 32).is(0x05, 0x2C, 0x00));  // tray closed
    ASSERT_TRUE(none(drive, kEject).good());
    ASSERT_TRUE(in(drive, kTrayOpenMode, 32).good());
    // The marker sequence is 00h for the first block, FFh for each middle block and 10h for the
    // last.
    const std::uint8_t markers[] = {0x00, 0xFF, 0xFF, 0x10};
    for (std::uint32_t k = 0; k < 4; ++k) {
        ASSERT_TRUE(out(drive, trayBlock(sum, markers[k]), slice(image, k * 16384, 16384)).good());
    }
    // The flash already holds the new image here, but the drive keeps running the old firmware
    // until the tray is loaded.
    EXPECT_EQ(drive.flash(), image);
    EXPECT_EQ(revisionOf(drive), "1.00");  // still the old firmware, tray open
    ASSERT_TRUE(none(drive, kLoad).good());
    expectRestartThenReady(drive, clock);
    EXPECT_EQ(revisionOf(drive), "4.00");
}

TEST(SimDownload, TrayOpenModelRefusals) {
    const auto image = test::firmwareImage(64 * kKiB, "4.00", 4);
    const std::uint32_t sum = wordSumOf(image);
    // Ejects the tray and sends the mode command; outcomes are not checked, and the cases below
    // depend on both having been accepted.
    const auto open = [](SimDrive& d) {
        none(d, kEject);
        in(d, kTrayOpenMode, 32);
    };
    const RefusalCase cases[] = {
        {"wrong signature", 0,
         [](SimDrive& d, const auto&) {
             none(d, kEject);
             Cdb cdb = kTrayOpenMode;
             cdb[10] = ' ';
             return in(d, cdb, 32);
         },
         {0x05, 0x24, 0x00}},
        {"block before the mode command", 0,
         [&](SimDrive& d, const auto&) {
             none(d, kEject);
             // The tray is open but the mode command was never sent.
             return out(d, trayBlock(sum, 0x00), slice(image, 0, 16384));
         },
         {0x05, 0x2C, 0x00}},
        {"middle block first", 0,
         [&](SimDrive& d, const auto&) {
             open(d);
             // The first block must carry marker 00h; FFh is only valid after it.
             return out(d, trayBlock(sum, 0xFF), slice(image, 0, 16384));
         },
         {0x05, 0x2C, 0x00}},
        {"sum that does not match", 0,
         [&](SimDrive& d, const auto&) {
             open(d);
             const std::uint8_t markers[] = {0x00, 0xFF, 0xFF, 0x10};
             Outcome o;
             for (std::uint32_t k = 0; k < 4; ++k) {
                 o = out(d, trayBlock(sum + 1, markers[k]), slice(image, k * 16384, 16384));
             }
             return o;
         },
         {0x05, 0x26, 0x00}},
        {"unknown block marker", 0,
         [&](SimDrive& d, const auto&) {
             open(d);
             return out(d, trayBlock(sum, 0x20), slice(image, 0, 16384));
         },
         {0x05, 0x24, 0x00}},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        DriveConfig config = configForKind(DriveKind::TrayOpen);
        config.flashSize = 64 * kKiB;
        config.flash = test::firmwareImage(64 * kKiB, "1.00", 1);
        SimDrive drive(clock, config);
        EXPECT_TRUE(c.run(drive, image).is(c.sense[0], c.sense[1], c.sense[2]));
        EXPECT_EQ(drive.flash(), config.flash);
    }
}

// --- Flash identification, preserved ranges and flash block reads --------------------------

TEST(SimDownload, FlashIdAndPreservedRangesAndBlockReads) {
    VirtualClock clock;
    DriveConfig config = configForKind(DriveKind::SmallImage);
    // Random flash content means each read below can be checked against the exact bytes at its
    // address.
    config.flash = test::noise(128 * kKiB, 5);
    config.preservedRanges = {{0x0000, 0x0FFF}, {0x1E000, 0x1FFFF}};
    // Reads from 0x2000 to 0x3FFF return zeros regardless of what the flash holds.
    config.zeroReadRange = FlashRange{0x2000, 0x3FFF};
    SimDrive drive(clock, config);

    // DFh 11h with byte 2 set to 00h returns the identification; only its first four bytes are
    // checked.
    const auto id = in(drive, Cdb{0xDF, 0x11, 0x00}, 128);
    ASSERT_TRUE(id.good());
    EXPECT_EQ(slice(id.data, 0, 4), (std::vector<std::uint8_t>{0x6A, 0xBF, 0x00, 0x09}));

    // With byte 2 set to 01h the reply lists the preserved ranges: a 16-bit count, then each
    // range's first and last address as 32-bit big-endian values.
    const auto ranges = in(drive, Cdb{0xDF, 0x11, 0x01}, 128);
    ASSERT_TRUE(ranges.good());
    EXPECT_EQ(slice(ranges.data, 0, 18), (std::vector<std::uint8_t>{0x00, 0x02,                    // count
                                                                     0x00, 0x00, 0x00, 0x00,        // first
                                                                     0x00, 0x00, 0x0F, 0xFF,
                                                                     0x00, 0x01, 0xE0, 0x00,
                                                                     0x00, 0x01, 0xFF, 0xFF}));  // last

    struct Read {
        std::uint8_t bank;
        std::uint16_t offset;
        bool zero;
    };
    // Each entry probes the edge of a region: 0x1F80 ends just before the zero range, 0x3F80 is
    // its last 128 bytes, 0x4000 follows it, and bank 1 at 0xFF80 is the last 128 bytes of flash.
    // Address 0 lies in a preserved range and still reads the real bytes.
    for (const Read r : {Read{0, 0x0000, false}, Read{0, 0x1F80, false}, Read{0, 0x2000, true},
                         Read{0, 0x3F80, true}, Read{0, 0x4000, false}, Read{1, 0xFF80, false}}) {
        SCOPED_TRACE(r.bank * 65536 + r.offset);
        // The bank is at byte 6 and a 16-bit offset at byte 7; the address is bank × 65536 +
        // offset. For example, bank 1 with 0xFF80 gives 0x1FF80.
        Cdb cdb{0xDF, 0x83, 0x00, 0x00, 0xFF, 0x00, r.bank};
        put16(cdb, 7, r.offset);
        const auto block = in(drive, cdb, 128);
        ASSERT_TRUE(block.good());
        const std::size_t address = std::size_t{r.bank} * 65536 + r.offset;
        EXPECT_EQ(block.data, r.zero ? std::vector<std::uint8_t>(128, 0) : slice(config.flash, address, 128));
    }
    // Bank 2 starts at 0x20000, past the 128 KiB flash, and is refused with ASC 21h.
    EXPECT_TRUE(in(drive, Cdb{0xDF, 0x83, 0x00, 0x00, 0xFF, 0x00, 0x02}, 128).is(0x05, 0x21, 0x00));
    // With byte 4 set to 00h instead of FFh the read is refused as an invalid field.
    EXPECT_TRUE(in(drive, Cdb{0xDF, 0x83, 0x00, 0x00, 0x00}, 128).is(0x05, 0x24, 0x00));

    // The legacy config answers the identification request successfully but with 128 zero bytes.
    SimDrive legacy(clock, configForKind(DriveKind::Legacy));
    const auto none128 = in(legacy, Cdb{0xDF, 0x11, 0x00}, 128);
    ASSERT_TRUE(none128.good());
    EXPECT_EQ(none128.data, std::vector<std::uint8_t>(128, 0));
}

}  // namespace
}  // namespace tindle::sim
