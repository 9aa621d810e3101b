// The MTK port driver's flash requests on the drive's parallel chip, with the bytes of each
// record in and out: identification in the normal and the alternate mode on every part, byte
// and sector reads, chip erase in both sequences, page writes and byte programs with their
// busy times, a worn cell that never verifies, faults of the flash requests, a position where
// nothing answers, and the same flash reached through the pass-through: after programming and
// a reset the drive reports the revision now in its flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sim/bench.h"
#include "sim/mtk_requests.h"
#include "sim/parallel_flash_part.h"
#include "sim/sim_host.h"
#include "sim/sim_mtk_port_driver.h"
#include "system/virtual_clock.h"

namespace tindle::sim {
namespace {

using test::Answer;
using test::Bytes;
using test::le32;
using test::le32s;

constexpr std::uint32_t kNormal = 0;
constexpr std::uint32_t kAlternate = 1;

// The flash before the driver touches it: bytes 0..2 are 12h 34h 56h, the rest from a seed,
// with standard INQUIRY data of revision "1.00" at 1000h.
Bytes startingFlash(std::uint32_t size) {
    Bytes flash = test::firmwareImage(size, "1.00", 7);
    flash[0] = 0x12;
    flash[1] = 0x34;
    flash[2] = 0x56;
    return flash;
}

struct Rig {
    VirtualClock clock;
    Bench bench{clock};
    SimMtkPortDriver& driver = bench.mtkPortDriver();
    SimDrive* drive = nullptr;

    explicit Rig(const char* part, std::vector<StuckBits> stuck = {}) {
        const ParallelFlashPart* p = findParallelFlashPart(part);
        DriveConfig c = configForKind(DriveKind::Standard);
        c.ata.seat = IdeSeat{0x1F0, false};
        c.flashSize = p->capacity;
        c.flash = startingFlash(p->capacity);
        c.parallelFlash = parallelFlashChip(*p, std::move(stuck));
        drive = &bench.addDrive(c);
        EXPECT_EQ(driver.open(), 0u);
        EXPECT_EQ(test::changeDevice(driver, 0x1F0, 0xA0).out, le32s({1}));
    }
    double secondsSince(Ticks start) { return clock.secondsFromTicks(clock.now() - start); }
};

TEST(MtkFlashRequests, IdentificationInBothModes) {
    struct Case {
        const char* name;
        const char* part;
        std::uint32_t mode;
        std::uint32_t manufacturer;
        std::uint32_t device;
    };
    const Case cases[] = {
        {"SST39SF010A, normal", "SST39SF010A", kNormal, 0xBF, 0xB5},
        {"SST39SF010A, alternate: bytes 0 and 2 of the array", "SST39SF010A", kAlternate, 0x12, 0x56},
        {"SST39SF512, normal", "SST39SF512", kNormal, 0xBF, 0xB4},
        {"SST39VF040, normal", "SST39VF040", kNormal, 0xBF, 0xD7},
        {"M29W400BB, normal: bytes 0 and 1 of the array", "M29W400BB", kNormal, 0x12, 0x34},
        {"M29W400BB, alternate", "M29W400BB", kAlternate, 0x20, 0xEF},
        {"Am29F040B, normal (a part no table knows)", "Am29F040B", kNormal, 0x01, 0xA4},
        {"Am29F040B, alternate", "Am29F040B", kAlternate, 0x12, 0x56},
        {"W29C020, normal", "W29C020", kNormal, 0xDA, 0x45},
        {"AT29C010A, normal", "AT29C010A", kNormal, 0x1F, 0xD5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig(k.part);
        const Answer a = test::identifyFlash(rig.driver, k.mode);
        EXPECT_TRUE(a.taken);
        EXPECT_EQ(a.out, le32s({k.manufacturer, k.device, k.mode, 1}));
        // The chip is back to reading its array.
        EXPECT_EQ(test::readFlash(rig.driver, 0).out, le32s({0, 0x12, 1, 1}));
    }
    Rig rig("SST39SF010A");
    EXPECT_EQ(test::identifyFlash(rig.driver, 2).out, le32s({0, 0, 2, 0}));  // no such mode
}

TEST(MtkFlashRequests, NothingAnswersWithoutAChip) {
    struct Case {
        const char* name;
        std::uint32_t base;
        std::uint32_t select;
    };
    const Case cases[] = {
        {"a drive without a parallel chip", 0x170, 0xA0},
        {"an empty position", 0x170, 0xB0},
        {"a channel without devices", 0x1E8, 0xA0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig("SST39SF010A");
        DriveConfig plain = configForKind(DriveKind::Standard);
        plain.ata.seat = IdeSeat{0x170, false};
        rig.bench.addDrive(plain);
        test::changeDevice(rig.driver, k.base, k.select);
        EXPECT_EQ(test::identifyFlash(rig.driver, kNormal).out, le32s({0, 0, 0, 0}));
        EXPECT_EQ(test::readFlash(rig.driver, 0x20).out, le32s({0x20, 0, 1, 0}));
        const Answer sector = test::readSector(rig.driver, 0);
        EXPECT_EQ(sector.out, Bytes(260, 0));
        EXPECT_EQ(test::erase(rig.driver, 0).out, le32s({0}));
        const Bytes data(128, 0x00);
        EXPECT_EQ(test::writeBlock(rig.driver, MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK, 0, data).out, le32s({0}));
        EXPECT_EQ(test::writeBlock(rig.driver, MtkRequest::IOCTL_MTK_WRITE_FLASHMEM, 0, data).out, le32s({0}));
    }
}

TEST(MtkFlashRequests, ReadsByByteAndBySector) {
    Rig rig("W29C020");
    const Bytes flash = rig.drive->flash();
    EXPECT_EQ(test::readFlash(rig.driver, 0x1234).out, le32s({0x1234, flash[0x1234], 1, 1}));
    // Address bits above the 256 KiB part are not decoded.
    EXPECT_EQ(test::readFlash(rig.driver, 0x41234).out, le32s({0x41234, flash[0x1234], 1, 1}));
    const Answer sector = test::readSector(rig.driver, 0x1000);
    Bytes expected = le32s({1});
    expected.insert(expected.end(), flash.begin() + 0x1000, flash.begin() + 0x1100);
    EXPECT_EQ(sector.out, expected);
}

TEST(MtkFlashRequests, EraseAndProgramByKind) {
    struct Case {
        const char* name;
        const char* part;
        bool identifyAlternate;  // identify in the alternate mode first
        bool erase;
        std::uint32_t eraseFlag;
        bool erased;             // whether the erase took effect
        double eraseSeconds;     // at least
        MtkRequest write;
        double writeSeconds;     // at least, for one block
        bool replaces;           // the block is written as given (a page), else ANDed into the array
    };
    const Case cases[] = {
        {"SST39SF010A: erase, then byte programs", "SST39SF010A", false, true, 0, true, 0.070,
         MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK, 128 * 0.000014, false},
        {"M29W400BB: alternate identification, alternate erase", "M29W400BB", true, true, 1, true, 6.0,
         MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK, 128 * 0.000010, false},
        {"M29W400BB: the normal erase sequence does not reach it", "M29W400BB", true, true, 0, false, 0.0,
         MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK, 128 * 0.000010, false},
        {"SST39SF010A: programming without an erase only clears bits", "SST39SF010A", false, false, 0, false, 0.0,
         MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK, 128 * 0.000014, false},
        {"W29C020: a page replaces the page", "W29C020", false, false, 0, false, 0.0,
         MtkRequest::IOCTL_MTK_WRITE_FLASHMEM, 0.010, true},
        {"AT29C010A: a page replaces the page", "AT29C010A", false, false, 0, false, 0.0,
         MtkRequest::IOCTL_MTK_WRITE_FLASHMEM, 0.010, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig(k.part);
        const Bytes before = rig.drive->flash();
        if (k.identifyAlternate) {
            EXPECT_EQ(le32(test::identifyFlash(rig.driver, kAlternate).out, 12), 1u);
        }
        if (k.erase) {
            const Ticks start = rig.clock.now();
            EXPECT_EQ(test::erase(rig.driver, k.eraseFlag).out, le32s({1}));
            EXPECT_GE(rig.secondsSince(start), k.eraseSeconds);
            const Bytes after = rig.drive->flash();
            EXPECT_EQ(after == Bytes(after.size(), 0xFF), k.erased);
            if (!k.erased) {
                EXPECT_EQ(after, before);
            }
        }
        Bytes data(128);
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<std::uint8_t>(0xC3 ^ (i * 5));
        }
        const Bytes array = rig.drive->flash();
        const Ticks start = rig.clock.now();
        EXPECT_EQ(test::writeBlock(rig.driver, k.write, 0x2000, data).out, le32s({1}));
        EXPECT_GE(rig.secondsSince(start), k.writeSeconds);
        const Bytes after = rig.drive->flash();
        for (std::size_t i = 0; i < data.size(); ++i) {
            const std::uint8_t want = k.replaces ? data[i] : static_cast<std::uint8_t>(array[0x2000 + i] & data[i]);
            ASSERT_EQ(after[0x2000 + i], want) << "byte " << i;
        }
        EXPECT_EQ(after[0x1FFF], array[0x1FFF]);
        EXPECT_EQ(after[0x2080], array[0x2080]);
        // What was written reads back through the driver.
        EXPECT_EQ(le32(test::readFlash(rig.driver, 0x2005).out, 4), after[0x2005]);
    }
}

TEST(MtkFlashRequests, AWornCellNeverVerifies) {
    Rig rig("SST39SF010A", {{0x3005, 0x01}});
    ASSERT_EQ(test::erase(rig.driver, 0).out, le32s({1}));
    const Bytes zeros(128, 0x00);
    for (int attempt = 0; attempt < 6; ++attempt) {
        SCOPED_TRACE(attempt);
        // The chip finishes each byte in its time: the write reports done.
        EXPECT_EQ(test::writeBlock(rig.driver, MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK, 0x3000, zeros).out,
                  le32s({1}));
        EXPECT_EQ(test::readFlash(rig.driver, 0x3005).out, le32s({0x3005, 0x01, 1, 1}));
        EXPECT_EQ(test::readFlash(rig.driver, 0x3004).out, le32s({0x3004, 0x00, 1, 1}));
    }
}

TEST(MtkFlashRequests, FailedFlashRequestsLeaveTheFlashAlone) {
    struct Case {
        const char* name;
        MtkRequest request;
        std::function<Answer(SimMtkPortDriver&)> send;
        Bytes failed;  // the answer of a failed one
    };
    const Bytes block(128, 0x00);
    const std::vector<Case> cases = {
        {"identify", MtkRequest::IOCTL_MTK_IDENTIFY_FLASHMEM,
         [](SimMtkPortDriver& d) { return test::identifyFlash(d, kNormal); }, le32s({0, 0, 0, 0})},
        {"read a byte", MtkRequest::IOCTL_MTK_READ_FLASHMEM, [](SimMtkPortDriver& d) { return test::readFlash(d, 7); },
         le32s({7, 0, 1, 0})},
        {"read a sector", MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM,
         [](SimMtkPortDriver& d) { return test::readSector(d, 0); }, Bytes(260, 0)},
        {"erase", MtkRequest::IOCTL_MTK_ERASE_FLASHMEM, [](SimMtkPortDriver& d) { return test::erase(d, 0); },
         le32s({0})},
        {"byte programs", MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK,
         [&](SimMtkPortDriver& d) {
             return test::writeBlock(d, MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK, 0x100, block);
         },
         le32s({0})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig("SST39SF010A");
        const Bytes before = rig.drive->flash();
        rig.driver.injectFault({k.request, 1, 2});
        EXPECT_EQ(k.send(rig.driver).out, k.failed);
        EXPECT_EQ(k.send(rig.driver).out, k.failed);
        EXPECT_EQ(rig.drive->flash(), before);
        EXPECT_FALSE(rig.drive->firmwareHalted());  // the debug port was never reached
        EXPECT_NE(k.send(rig.driver).out, k.failed);
    }
}

TEST(MtkFlashRequests, TheDriveRunsWhatItsFlashNowHolds) {
    Rig rig("SST39SF010A");
    const std::unique_ptr<DriveHandle> handle = rig.bench.open("/dev/sr0").handle;
    ASSERT_NE(handle, nullptr);
    const test::Cdb inquiry{0x12, 0, 0, 0, 96, 0};
    EXPECT_EQ(test::in(*handle, inquiry, 96).text().substr(32, 4), "1.00");

    ASSERT_EQ(test::identifyFlash(rig.driver, kNormal).out, le32s({0xBF, 0xB5, 0, 1}));
    EXPECT_TRUE(rig.drive->firmwareHalted());
    EXPECT_FALSE(test::send(*handle, inquiry, DataDirection::In, Bytes(96, 0), 5).delivered);  // held

    ASSERT_EQ(test::erase(rig.driver, 0).out, le32s({1}));
    const Bytes image = test::firmwareImage(0x2000, "2.05", 11);
    for (std::uint32_t at = 0; at < image.size(); at += 128) {
        const std::span<const std::uint8_t> block(image.data() + at, 128);
        ASSERT_EQ(test::writeBlock(rig.driver, MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK, at, block).out,
                  le32s({1}));
    }
    ASSERT_EQ(test::bare(rig.driver, MtkRequest::IOCTL_MTK_ATA_SOFTRESET).out, le32s({1}));
    EXPECT_FALSE(rig.drive->firmwareHalted());
    rig.clock.sleepSeconds(rig.drive->config().timing.restart);

    EXPECT_EQ(rig.drive->restarts(), 1);
    EXPECT_EQ(rig.drive->reportedRevision(), "2.05");
    EXPECT_EQ(test::in(*handle, inquiry, 96).text().substr(32, 4), "2.05");
    const Answer probe = test::probe(rig.driver);
    EXPECT_EQ(std::string(probe.out.begin() + 32, probe.out.begin() + 36), "2.05");
    const Bytes flash = rig.drive->flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_EQ(flash[0x2000], 0xFF);
}

}  // namespace
}  // namespace tindle::sim
