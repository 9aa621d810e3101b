// The simulated drive's MMC side: identity, vendor identity, invalid opcodes, readiness, tray,
// lock, unit attention, events, disc information, mode page 2Ah and background format.
#include "sim/sim_drive.h"

#include <gtest/gtest.h>

#include "sim/sim_host.h"
#include "system/virtual_clock.h"

namespace tindle::sim {
namespace {

using test::Cdb;
using test::in;
using test::none;

// INQUIRY with an allocation length of 96 in byte 4. That is enough to reach the vendor info at
// bytes 36..51 and the four-byte mark at 84..87 that the first test checks.
constexpr Cdb kInquiry96{0x12, 0x00, 0x00, 0x00, 96, 0x00};
// INQUIRY asking for 240 bytes, with byte 5 set to 40h. The extension block at bytes 96..112 is
// read from this larger answer, and its contents depend on the drive kind.
constexpr Cdb kInquiry240{0x12, 0x00, 0x00, 0x00, 240, 0x40};
// Vendor identity request. Changing the third byte from 02h to 03h makes the drive answer with
// invalid field in CDB rather than the identity.
constexpr Cdb kVendorIdentity{0xF3, 0x0E, 0x02};
// START STOP UNIT with byte 4 set to 02h, which is LoEj without Start and so opens the tray. kLoad
// sets 03h (LoEj plus Start) and closes it.
constexpr Cdb kEject{0x1B, 0x00, 0x00, 0x00, 0x02, 0x00};
constexpr Cdb kLoad{0x1B, 0x00, 0x00, 0x00, 0x03, 0x00};
// PREVENT ALLOW MEDIUM REMOVAL, with the mode in byte 4. Bit 0 prevents removal and bit 1 marks it
// persistent. The EjectOpensTrayUnlessLocked cases show that a persistent prevent (03h) survives a
// plain allow (00h) and is released only by 02h.
constexpr Cdb kPrevent{0x1E, 0x00, 0x00, 0x00, 0x01, 0x00};
constexpr Cdb kAllow{0x1E, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr Cdb kPreventPersistent{0x1E, 0x00, 0x00, 0x00, 0x03, 0x00};
constexpr Cdb kAllowPersistent{0x1E, 0x00, 0x00, 0x00, 0x02, 0x00};
constexpr Cdb kModeSense2A{0x5A, 0x08, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x00, 240, 0x00};
// GET EVENT STATUS NOTIFICATION with the Polled bit set in byte 1. The class request 10h in byte 4
// asks for the media class, and the allocation is 8 bytes.
constexpr Cdb kMediaEvent{0x4A, 0x01, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x08, 0x00};
// READ DISC INFORMATION with allocation 0100h (256 bytes) in bytes 7..8. Byte 7 of the answer
// carries the background format status.
constexpr Cdb kDiscInformation{0x51, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
// Opcode 5Bh with every field zero. BackgroundFormatStatusAndStop uses it as close function 0 to
// stop a running background format.
constexpr Cdb kStopBackgroundFormat{0x5B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// REQUEST SENSE for 18 bytes of fixed-format sense. The sense key sits in byte 2 and the ASC in
// byte 12.
constexpr Cdb kRequestSense{0x03, 0x00, 0x00, 0x00, 18, 0x00};

// Copies n bytes of data-in starting at offset `at` into a string. Space and NUL padding are kept,
// so fixed-width fields compare exactly. Nothing checks bounds, so at + n must not exceed the
// length that was requested.
std::string field(const test::Outcome& o, std::size_t at, std::size_t n) {
    return std::string(o.data.begin() + static_cast<std::ptrdiff_t>(at),
                       o.data.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Reads page 2Ah and returns bit 1 of byte 14, the locked state. Byte 8 is the first byte of the
// page after the 8-byte mode header, so the page-code check confirms the offsets line up before
// the bit is trusted.
bool lockBit(SimDrive& drive) {
    const auto o = in(drive, kModeSense2A, 240);
    EXPECT_TRUE(o.good());
    EXPECT_EQ(o.data[8], 0x2A);
    return (o.data[14] & 0x02) != 0;
}

TEST(SimDrive, InquiryCarriesIdentityVendorInfoAndKiroMark) {
    VirtualClock clock;
    DriveConfig config;
    // The vendor info appears at bytes 36..51, padded with spaces to 16 characters. kiroMark puts
    // four bytes at 84..87.
    config.vendorInfo = "VINFO-01";
    config.kiroMark = true;
    SimDrive drive(clock, config);
    const auto o = in(drive, kInquiry96, 96);
    ASSERT_TRUE(o.good());
    // 05h is the CD/DVD device type and 80h the removable bit.
    EXPECT_EQ(o.data[0], 0x05);
    EXPECT_EQ(o.data[1], 0x80);
    EXPECT_EQ(field(o, 8, 8), "SIMDRIVE");
    EXPECT_EQ(field(o, 16, 16), "DVD-RW SIM-B    ");
    EXPECT_EQ(field(o, 32, 4), "1.00");
    EXPECT_EQ(field(o, 36, 16), "VINFO-01        ");
    EXPECT_EQ(field(o, 84, 4), "KIRO");

    // A second drive built from the same config with the mark turned off. Bytes 84..87 must then
    // be all NUL, not just different.
    config.kiroMark = false;
    SimDrive plain(clock, config);
    EXPECT_EQ(field(in(plain, kInquiry96, 96), 84, 4), std::string(4, '\0'));
}

TEST(SimDrive, ExtendedInquiryPerKind) {
    struct Case {
        const char* name;
        DriveConfig config;
        std::vector<std::uint8_t> expect96to112;  // bytes 96..112 of a 240-byte INQUIRY
    };
    // Starting from the Standard kind, downloadFlags changes only byte 112, the last byte
    // compared, which reads 11h instead of 00h.
    DriveConfig split = configForKind(DriveKind::Standard);
    split.downloadFlags = 0x11;
    // With the flash id unreadable, bytes 106..107 read FFh FFh and bytes 108..109 read zero. The
    // other bytes match the standard case.
    DriveConfig unreadable = configForKind(DriveKind::Standard);
    unreadable.flashIdReadable = false;
    // Seventeen zero bytes, which is what a Legacy drive returns because it has no extension.
    const std::vector<std::uint8_t> absent(17, 0);
    const Case cases[] = {
        {"standard", configForKind(DriveKind::Standard),
         {'M', 'E', 'R', 'I', 'D', 'O', 'X', 'T', 0x00, 0x0A, 0xBF, 0x44, 0x00, 0x07, 0, 0, 0x00}},
        {"split ascending flags", split,
         {'M', 'E', 'R', 'I', 'D', 'O', 'X', 'T', 0x00, 0x0A, 0xBF, 0x44, 0x00, 0x07, 0, 0, 0x11}},
        {"flash id absent", unreadable,
         {'M', 'E', 'R', 'I', 'D', 'O', 'X', 'T', 0x00, 0x0A, 0xFF, 0xFF, 0x00, 0x00, 0, 0, 0x00}},
        {"small image: short extension", configForKind(DriveKind::SmallImage),
         {'E', 'X', 'T', 'R', 'A', 'I', 'N', 'Q', 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0}},
        {"legacy: none", configForKind(DriveKind::Legacy), absent},
    };
    // A single clock is shared, but every case builds a fresh drive, so no drive state carries
    // from one case to the next.
    VirtualClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDrive drive(clock, c.config);
        const auto o = in(drive, kInquiry240, 240);
        ASSERT_TRUE(o.good());
        // The end iterator at +113 is exclusive, so exactly 17 bytes (96..112) are compared with
        // the case.
        EXPECT_EQ(std::vector<std::uint8_t>(o.data.begin() + 96, o.data.begin() + 113), c.expect96to112);
    }
}

TEST(SimDrive, AllZeroInquiryAndTrayOpenModelIdentity) {
    VirtualClock clock;
    DriveConfig zero;
    // The status stays good even though all 96 returned bytes are zero.
    zero.inquiryAllZero = true;
    SimDrive blank(clock, zero);
    const auto o = in(blank, kInquiry96, 96);
    ASSERT_TRUE(o.good());
    EXPECT_EQ(o.data, std::vector<std::uint8_t>(96, 0));

    SimDrive kt(clock, configForKind(DriveKind::TrayOpen));
    const auto id = in(kt, kInquiry96, 96);
    // The vendor and product fields are joined before searching, so the model string can span the
    // boundary between the 8-byte and 16-byte fields.
    EXPECT_NE((field(id, 8, 8) + field(id, 16, 16)).find("DVD RW KT-R350C"), std::string::npos);
}

TEST(SimDrive, RevisionComesFromTheFlash) {
    VirtualClock clock;
    DriveConfig config;
    // firmwareImage writes the revision "2.05" at 0x1000 + 32 in the flash. Both INQUIRY and
    // reportedRevision take it from there, not from the default "1.00".
    config.flash = test::firmwareImage(64 * 1024, "2.05", 7);
    SimDrive drive(clock, config);
    EXPECT_EQ(field(in(drive, kInquiry96, 96), 32, 4), "2.05");
    EXPECT_EQ(drive.reportedRevision(), "2.05");
}

TEST(SimDrive, VendorIdentityCommand) {
    VirtualClock clock;
    DriveConfig config;
    SimDrive drive(clock, config);
    const auto o = in(drive, kVendorIdentity, 16);
    ASSERT_TRUE(o.good());
    // Only the first 7 of the 16 returned bytes are compared.
    EXPECT_EQ(field(o, 0, 7), "1.00.00");

    // An unsupported third byte is answered with invalid field in CDB (05/24/00). When
    // vendorIdentity is off, the whole opcode becomes invalid (05/20/00) instead.
    EXPECT_TRUE(in(drive, Cdb{0xF3, 0x0E, 0x03}, 16).is(0x05, 0x24, 0x00));
    config.vendorIdentity = false;
    SimDrive without(clock, config);
    EXPECT_TRUE(in(without, kVendorIdentity, 16).is(0x05, 0x20, 0x00));
}

// Vendor opcodes are valid per kind. For example, F2h is refused here on a Standard drive, yet a
// Legacy drive takes F2h blocks in sim_fault_test.
TEST(SimDrive, UnknownOpcodesAreInvalid) {
    struct Case {
        const char* name;
        DriveKind kind;
        std::uint8_t opcode;
    };
    const Case cases[] = {
        {"READ(10) is not modelled", DriveKind::Standard, 0x28},
        {"FFh", DriveKind::Standard, 0xFF},
        {"legacy download on a standard drive", DriveKind::Standard, 0xF2},
        {"download mode on a standard drive", DriveKind::Standard, 0xFD},
        {"checksum block on a legacy drive", DriveKind::Legacy, 0xFA},
        {"tray-open mode on a checksum-block drive", DriveKind::ChecksumBlocks, 0xF0},
    };
    VirtualClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimDrive drive(clock, configForKind(c.kind));
        // Cdb{opcode} zero-fills the other 11 bytes, so only the opcode differs between cases.
        EXPECT_TRUE(none(drive, Cdb{c.opcode}).is(0x05, 0x20, 0x00));
    }
}

TEST(SimDrive, ReadinessByTrayAndDisc) {
    struct Case {
        const char* name;
        bool trayOpen;
        bool disc;
        bool neverReady;
        std::array<std::uint8_t, 3> sense;  // of TEST UNIT READY, also after two minutes
    };
    const Case cases[] = {
        {"ready", false, true, false, {0, 0, 0}},
        {"no disc, tray closed", false, false, false, {0x02, 0x3A, 0x01}},
        {"tray open", true, true, false, {0x02, 0x3A, 0x02}},
        {"never ready", false, true, true, {0x02, 0x04, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh clock so that the 120 s sleep does not leak into the next case.
        VirtualClock clock;
        DriveConfig config;
        config.trayOpen = c.trayOpen;
        config.disc = c.disc;
        config.neverReady = c.neverReady;
        SimDrive drive(clock, config);
        // Every case gives the same sense before and after two minutes, so none of them becomes
        // ready just because time passes.
        EXPECT_TRUE(none(drive, test::kTestUnitReady).is(c.sense[0], c.sense[1], c.sense[2]));
        clock.sleepSeconds(120);
        EXPECT_TRUE(none(drive, test::kTestUnitReady).is(c.sense[0], c.sense[1], c.sense[2]));
        // Commands that do not need a medium still run.
        EXPECT_TRUE(in(drive, kModeSense2A, 240).good());
    }
}

TEST(SimDrive, LoadBecomesReadyThenReportsMediumChangeOnce) {
    VirtualClock clock;
    DriveConfig config;
    config.trayOpen = true;
    // The tray takes 1 s to move, and the drive then needs 2 s before it reports ready.
    config.timing.trayMove = 1.0;
    config.timing.becomingReady = 2.0;
    SimDrive drive(clock, config);
    const Ticks start = clock.now();
    ASSERT_TRUE(none(drive, kLoad).good());
    // The load blocks on the virtual clock for the tray move, so at least one second of ticks
    // (kFrequency) has passed when it returns.
    EXPECT_GE(clock.now() - start, VirtualClock::kFrequency);  // the tray took its second
    EXPECT_FALSE(drive.trayOpen());
    // Immediately after the load the 2 s becoming-ready time has not elapsed, so the drive answers
    // becoming ready (02/04/01).
    EXPECT_TRUE(none(drive, test::kTestUnitReady).is(0x02, 0x04, 0x01));
    // 2.5 s exceeds the 2.0 s becoming-ready time.
    clock.sleepSeconds(2.5);
    // Commands that allow unit attention run and leave it pending.
    EXPECT_TRUE(in(drive, kInquiry96, 96).good());
    const auto event = in(drive, kMediaEvent, 8);
    ASSERT_TRUE(event.good());
    EXPECT_EQ(event.data[2], 0x04);  // media class
    EXPECT_EQ(event.data[4], 0x02);  // new media
    EXPECT_EQ(event.data[5], 0x02);  // present, tray closed
    // The pending not-ready-to-ready unit attention (06/28/00) is reported to the first TEST UNIT
    // READY and cleared by it, so the second one is good.
    EXPECT_TRUE(none(drive, test::kTestUnitReady).is(0x06, 0x28, 0x00));
    EXPECT_TRUE(none(drive, test::kTestUnitReady).good());
    EXPECT_EQ(in(drive, kMediaEvent, 8).data[4], 0x00);  // the event was reported once
}

TEST(SimDrive, RequestSenseReportsAndClearsUnitAttention) {
    VirtualClock clock;
    SimDrive drive(clock, DriveConfig{});
    // Removing the disc raises a unit attention.
    drive.setDisc(false);
    // REQUEST SENSE returns the pending attention and consumes it. The next TEST UNIT READY
    // therefore sees the underlying no-disc state, not the attention.
    const auto o = in(drive, kRequestSense, 18);
    ASSERT_TRUE(o.good());
    EXPECT_EQ(o.data[0], 0x70);
    EXPECT_EQ(o.data[2], 0x06);
    EXPECT_EQ(o.data[12], 0x28);
    EXPECT_TRUE(none(drive, test::kTestUnitReady).is(0x02, 0x3A, 0x01));
}

TEST(SimDrive, UnitAttentionComesBeforeInvalidOpcode) {
    VirtualClock clock;
    SimDrive drive(clock, DriveConfig{});
    drive.setDisc(false);
    // The pending unit attention is reported first, even for an opcode the drive does not know.
    // Only the second attempt gets invalid opcode.
    EXPECT_TRUE(none(drive, Cdb{0x28}).is(0x06, 0x28, 0x00));
    EXPECT_TRUE(none(drive, Cdb{0x28}).is(0x05, 0x20, 0x00));
}

TEST(SimDrive, EjectOpensTrayUnlessLocked) {
    struct Case {
        const char* name;
        std::vector<Cdb> before;
        bool lockedByOther;
        bool lockBitSet;
        bool ejects;
    };
    const Case cases[] = {
        {"unlocked", {}, false, false, true},
        {"prevented", {kPrevent}, false, true, false},
        {"prevented, then allowed", {kPrevent, kAllow}, false, false, true},
        {"persistent prevent outlives plain allow", {kPreventPersistent, kAllow}, false, true, false},
        {"persistent prevent and allow", {kPreventPersistent, kAllowPersistent}, false, false, true},
        {"locked by another program", {}, true, true, false},
        {"our allow does not free another program's lock", {kPrevent, kAllow}, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        DriveConfig config;
        // A lock held by another program sets the lock bit and blocks eject. Neither our plain nor
        // our persistent allow can release it.
        config.lockedByOther = c.lockedByOther;
        SimDrive drive(clock, config);
        for (const Cdb& cdb : c.before) {
            // The prevent and allow commands in `before` must themselves succeed before the lock
            // state is checked.
            ASSERT_TRUE(none(drive, cdb).good());
        }
        EXPECT_EQ(lockBit(drive), c.lockBitSet);
        const auto o = none(drive, kEject);
        if (c.ejects) {
            EXPECT_TRUE(o.good());
        } else {
            // A refused eject gets 05/53/02, medium removal prevented.
            EXPECT_TRUE(o.is(0x05, 0x53, 0x02));
        }
        EXPECT_EQ(drive.trayOpen(), c.ejects);
        const auto event = in(drive, kMediaEvent, 8);
        // Bit 0 of event byte 5 reflects whether the tray is open, so it tracks the eject outcome.
        EXPECT_EQ(event.data[5] & 0x01, c.ejects ? 1 : 0);
    }
}

TEST(SimDrive, ModeSenseAnswersOnlyCapabilitiesPage) {
    VirtualClock clock;
    SimDrive drive(clock, DriveConfig{});
    const auto o = in(drive, kModeSense2A, 240);
    ASSERT_TRUE(o.good());
    // The mode data length in bytes 0..1 does not count its own two bytes, so adding 2 gives the
    // total. That total is 38: the 8-byte header plus a 30-byte page, where the page length 1Ch
    // (28) plus its 2 header bytes gives 30.
    EXPECT_EQ(o.data[0] * 256 + o.data[1] + 2, 38);  // header 8 + page 30
    EXPECT_EQ(o.data[9], 0x1C);
    EXPECT_EQ(o.data[14] & 0x29, 0x29);  // lock and eject supported, tray mechanism
    Cdb other = kModeSense2A;
    other[2] = 0x05;
    // Any page other than 2Ah, for example 05h, is refused with invalid field in CDB.
    EXPECT_TRUE(in(drive, other, 240).is(0x05, 0x24, 0x00));
}

TEST(SimDrive, EventStatusOnlyPolled) {
    VirtualClock clock;
    SimDrive drive(clock, DriveConfig{});
    Cdb async = kMediaEvent;
    // Clearing the Polled bit asks for asynchronous notification, which the drive refuses.
    async[1] = 0x00;
    EXPECT_TRUE(in(drive, async, 8).is(0x05, 0x24, 0x00));
    Cdb otherClass = kMediaEvent;
    // Requesting class 02h instead of the media class gets a good answer with the
    // no-event-available bit (byte 2 bit 7) set.
    otherClass[4] = 0x02;
    const auto o = in(drive, otherClass, 8);
    ASSERT_TRUE(o.good());
    EXPECT_EQ(o.data[2] & 0x80, 0x80);  // no event available
}

TEST(SimDrive, BackgroundFormatStatusAndStop) {
    struct Case {
        const char* name;
        BackgroundFormat initial;
        double formatSeconds;
        double wait;
        bool stop;
        std::uint8_t status;  // READ DISC INFORMATION byte 7 bits 0..1
    };
    const Case cases[] = {
        {"none", BackgroundFormat::None, 0, 0, false, 0},
        {"running", BackgroundFormat::Running, 0, 0, false, 2},
        {"stopped by close function 0", BackgroundFormat::Running, 0, 0, true, 1},
        {"completes in time", BackgroundFormat::Running, 30, 31, false, 3},
        {"still running before that", BackgroundFormat::Running, 30, 29, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        DriveConfig config;
        config.backgroundFormat = c.initial;
        config.timing.backgroundFormat = c.formatSeconds;
        SimDrive drive(clock, config);
        // The wait runs before any stop. With a 30 s format time, waiting 31 s reports complete
        // (3) and waiting 29 s still reports running (2).
        clock.sleepSeconds(c.wait);
        if (c.stop) {
            ASSERT_TRUE(none(drive, kStopBackgroundFormat).good());
        }
        const auto o = in(drive, kDiscInformation, 256);
        ASSERT_TRUE(o.good());
        EXPECT_EQ(o.data[7] & 0x03, c.status);
    }
}

TEST(SimDrive, DiscInformationNeedsADisc) {
    VirtualClock clock;
    DriveConfig config;
    config.disc = false;
    SimDrive drive(clock, config);
    // With no disc, READ DISC INFORMATION fails with medium not present, tray closed (02/3A/01).
    EXPECT_TRUE(in(drive, kDiscInformation, 256).is(0x02, 0x3A, 0x01));
}

}  // namespace
}  // namespace tindle::sim
