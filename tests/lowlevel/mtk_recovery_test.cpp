// MtkDriver's recovery run over a scripted port driver on the virtual clock: what the run
// writes where (PCI configuration registers, the flash, SET FEATURES), the status texts in
// order, the CD-ROM devices around it, every result code, and a fault sweep over its requests.
#include "lowlevel/mtk_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "lowlevel/mtk_run_support.h"
#include "sim/sim_system_services.h"
#include "support/scripted_mtk_port.h"
#include "support/temp_dir.h"
#include "system/virtual_clock.h"

namespace tindle {
namespace {

using test::kAfter;
using test::kBefore;
using test::mtkDrive;
using test::pattern;
using test::RecordingDevices;
using test::ScriptedMtkDrive;
using test::ScriptedMtkMachine;
using test::ScriptedMtkPort;
using test::statusTexts;
using Bytes = std::vector<std::uint8_t>;
using PciWrites = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using test::Texts;

// The configuration space of a SiS board: host bridge 0630h, IDE function 5513h at device 1
// function 1, its timing registers 40h and 44h.
constexpr std::uint32_t kSisIde = 0x80000900;
// Distinct byte patterns in the two timing registers, so a test can see which half of which
// register the run changed and whether the saved values came back.
constexpr std::uint32_t kTiming40 = 0x11223344;
constexpr std::uint32_t kTiming44 = 0x55667788;

// Each key is a PCI configuration address in the CF8h form: enable bit 31, then bus, device,
// function and register. Each value is the dword held there, with the device ID in the high half
// and the vendor ID in the low half. For example, 80000900h is bus 0, device 1, function 1,
// register 0.
void sisBoard(ScriptedMtkMachine& m) {
    m.pci[0x80000000] = 0x06301039;
    m.pci[0x80000100] = 0x00011039;  // function 1 of device 0: something else of SiS's
    m.pci[kSisIde] = 0x55131039;
    m.pci[kSisIde | 0x40] = kTiming40;
    m.pci[kSisIde | 0x44] = kTiming44;
}

// The host bridge's vendor half is 8086h rather than 1039h. On this board the recovery tests
// expect exactly one configuration read, so the IDE entry below must stay unread.
void intelBoard(ScriptedMtkMachine& m) {
    m.pci[0x80000000] = 0x12378086;
    m.pci[0x80000900] = 0x55131039;  // never looked at: the host bridge is not SiS's
}

// One drive at `slot` behind a scripted port driver, with a device manager; the driver is
// initialised and the slot selected.
struct RunRig {
    // `nt` picks the NT or the 9x family for the simulated system. The drive is placed in the
    // machine before the driver is built, so that Initialize and SelectDevice see it.
    RunRig(int slot, ScriptedMtkDrive drive, bool nt = true)
        : services(SimSystemServices::Answers{.isNT = nt}), os(services), devices(machine) {
        machine.drives[slot] = std::move(drive);
        driver = std::make_unique<MtkDriver>(clock, os, std::make_unique<ScriptedMtkPort>(machine), &devices);
        driver->Initialize();
        driverSelected = driver->SelectDevice(slot);
        // Drops whatever Initialize and SelectDevice did to the device manager, so the tests
        // compare only the run's own remove and restore events.
        devices.events.clear();
    }

    // The parameter points into `image` rather than holding its own copy. The caller's vector must
    // therefore outlive the run, and afterwards it shows any bytes the run copied into it.
    // Progress percentages and status texts are collected in this rig.
    MTKFLASH_PARAMETER programming(Bytes& image, std::uint32_t length) {
        return programmingRun(
            image.data(), length, [this](int percent) { progress.push_back(percent); },
            [this](std::string text) { texts.push_back(std::move(text)); });
    }
    void run(MTKFLASH_PARAMETER parameter) {
        // Marks where the run's requests start in the machine log. Tests use it to count or locate
        // the run's requests apart from those of Initialize and SelectDevice.
        logBeforeRun = machine.log.size();
        driver->SetParameter(std::move(parameter));
        driver->RunRecovery();
    }
    ScriptedMtkDrive& drive(int slot) { return machine.drives[slot]; }

    VirtualClock clock;
    SimSystemServices services;
    OSInfo os;
    ScriptedMtkMachine machine;
    RecordingDevices devices;
    std::unique_ptr<MtkDriver> driver;
    bool driverSelected = false;
    std::size_t logBeforeRun = 0;
    std::vector<int> progress;
    Texts texts;
};

// Builds the expected progress list: 0, then one value per 128-byte block, computed from the
// block's end address times 100 over the length. For 200h bytes this gives 0, 25, 50, 75, 100. For
// a length of 1000, eight blocks end at 128 to 1024, giving 12, 25, 38, 51, 64, 76, 89, 102.
std::vector<int> progressOf(std::uint32_t length) {
    std::vector<int> expected{0};
    // The product is formed in 64 bits because address times 100 would pass 2^32 once address
    // exceeds about 42.9 million.
    for (std::uint32_t address = 128; address < length + 128; address += 128) {
        expected.push_back(static_cast<int>(std::uint64_t{address} * 100 / length));
    }
    return expected;
}

// Each row runs one complete recovery. It then checks the result code, every configuration write,
// the erase requests, SET FEATURES, the status texts, every flash byte, the progress reports and
// the CD-ROM device events.
TEST(MtkRecovery, EdgeCases) {
    constexpr std::size_t k64 = 64 * 1024;
    constexpr std::size_t k128 = 128 * 1024;
    constexpr std::size_t k256 = 256 * 1024;
    struct Case {
        const char* name;
        bool sis;
        int slot;
        std::uint8_t manufacturer, device;  // the chip, normal identification
        std::array<std::uint8_t, 2> alternateIds;
        std::size_t capacity;
        bool sectorErase;
        std::uint32_t length;
        bool preserve;
        std::uint32_t preserveStart, preserveLength;
        // A byte's highest set bit picks the mode in the expected features below. If the multiword
        // byte is nonzero it wins, with 20h plus the bit: 04h gives 22h and 02h gives 21h.
        // Otherwise the Ultra byte gives 40h plus the bit: 21h gives 45h.
        std::uint8_t multiwordSelected, ultraSelected;  // identify bytes 127 and 177
        std::uint8_t result;
        PciWrites pciWrites;
        // One entry per erase request, holding its flag. An empty list means no erase was sent.
        std::vector<std::uint32_t> eraseFlags;
        std::vector<std::pair<std::uint8_t, std::uint8_t>> features;
        // What the flash holds afterwards: the new image up to `programmed`, FFh up to
        // `filled`, the old content beyond.
        std::uint32_t programmed, filled;
    };
    // Expected for the drives on 1E8h and 168h: no timing register is changed, but 40h and 44h are
    // still written back with their saved values. On 1F0h the low half of 40h becomes 0503h,
    // giving 11220503h. On 170h as slave the high half of 44h does, giving 05037788h. Every SiS
    // row ends with 40h and then 44h restored.
    const PciWrites restoreOnly{{kSisIde | 0x40, kTiming40}, {kSisIde | 0x44, kTiming44}};
    // The last three rows show which erase flag is chosen. Only chip 20h/EFh, found in the
    // alternate mode alone, gets flag 1. The same ids found in the normal mode get flag 0, and so
    // does BF/B6 found in the alternate mode. On the 64 KiB chip, a kept range of 10000h at 10000h
    // ends past the 10000h-byte image, so the run stops with 17.
    const Case cases[] = {
        {"no SiS chipset", false, 0, 0xBF, 0xB6, {0xFF, 0xFF}, k256, true, 0x10000, false, 0, 0, 0, 0, 0,
         {}, {0}, {}, 0x10000, k256},
        {"SiS, master on 0x1F0: low half of 40h", true, 0, 0xBF, 0xB6, {0xFF, 0xFF}, k256, true, 0x10000, false, 0, 0,
         0, 0, 0, {{kSisIde | 0x40, 0x11220503}, {kSisIde | 0x40, kTiming40}, {kSisIde | 0x44, kTiming44}}, {0}, {},
         0x10000, k256},
        {"SiS, slave on 0x170: high half of 44h", true, 3, 0xBF, 0xB6, {0xFF, 0xFF}, k256, true, 0x10000, false, 0, 0,
         0, 0, 0, {{kSisIde | 0x44, 0x05037788}, {kSisIde | 0x40, kTiming40}, {kSisIde | 0x44, kTiming44}}, {0}, {},
         0x10000, k256},
        {"SiS, drive on 0x1E8: saved and restored, not changed", true, 4, 0xBF, 0xB6, {0xFF, 0xFF}, k256, true,
         0x10000, false, 0, 0, 0, 0, 0, restoreOnly, {0}, {}, 0x10000, k256},
        {"SiS, drive on 0x168", true, 7, 0xBF, 0xB6, {0xFF, 0xFF}, k256, true, 0x10000, false, 0, 0, 0, 0, 0,
         restoreOnly, {0}, {}, 0x10000, k256},
        {"preserved 10000h..1FFFFh on a 128 KiB chip", true, 0, 0x01, 0x20, {0xFF, 0xFF}, k128, true, 0x20000, true,
         0x10000, 0x10000, 0, 0, 0, {{kSisIde | 0x40, 0x11220503}, {kSisIde | 0x40, kTiming40}, {kSisIde | 0x44, kTiming44}},
         {0}, {}, 0x10000, 0x10000},
        {"preserved 10000h..1FFFFh on a 64 KiB chip: 17 before any erase", true, 0, 0x1F, 0x03, {0xFF, 0xFF}, k64,
         true, 0x10000, true, 0x10000, 0x10000, 0, 0, 17,
         {{kSisIde | 0x40, 0x11220503}, {kSisIde | 0x40, kTiming40}, {kSisIde | 0x44, kTiming44}}, {}, {}, 0, 0},
        {"a length of 1000 on a page-write chip", false, 1, 0xDA, 0x45, {0xFF, 0xFF}, k256, false, 1000, false, 0, 0,
         0, 0, 0, {}, {}, {}, 1000, 1024},
        {"both DMA bytes: the multiword mode comes back", false, 2, 0xBF, 0xB6, {0xFF, 0xFF}, k256, true, 0x1000,
         false, 0, 0, 0x04, 0x20, 0, {}, {0}, {{3, 0x22}}, 0x1000, k256},
        {"only the Ultra DMA byte", false, 2, 0xBF, 0xB6, {0xFF, 0xFF}, k256, true, 0x1000, false, 0, 0, 0, 0x21, 0,
         {}, {0}, {{3, 0x45}}, 0x1000, k256},
        {"an unknown chip: 13 after both modes", true, 0, 0x12, 0x34, {0x56, 0x78}, k256, true, 0x1000, false, 0, 0,
         0x02, 0, 13, {{kSisIde | 0x40, 0x11220503}, {kSisIde | 0x40, kTiming40}, {kSisIde | 0x44, kTiming44}}, {},
         {{3, 0x21}}, 0, 0},
        {"row 1 known only in the alternate mode: the alternate erase", false, 0, 0x12, 0x34, {0x20, 0xEF},
         512 * 1024, true, 0x800, false, 0, 0, 0, 0, 0, {}, {1}, {}, 0x800, 512 * 1024},
        {"row 1 known in the normal mode: the normal erase", false, 0, 0x20, 0xEF, {0xFF, 0xFF}, 512 * 1024, true,
         0x800, false, 0, 0, 0, 0, 0, {}, {0}, {}, 0x800, 512 * 1024},
        {"another chip known only in the alternate mode: the normal erase", false, 0, 0x12, 0x34, {0xBF, 0xB6}, k256,
         true, 0x800, false, 0, 0, 0, 0, 0, {}, {0}, {}, 0x800, k256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMtkDrive drive = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12", c.manufacturer, c.device, c.capacity,
                                          c.sectorErase);
        drive.alternateIds = c.alternateIds;
        drive.identify[127] = c.multiwordSelected;
        drive.identify[177] = c.ultraSelected;
        const Bytes old = pattern(c.capacity, 0x33);
        drive.flash = old;
        // The rig takes its own copy of the drive, so afterwards the flash must be read through
        // `rig.drive`, not `drive`.
        RunRig rig(c.slot, drive);
        ASSERT_TRUE(rig.driverSelected);
        // The board is installed after the rig's Initialize and SelectDevice, so only the run
        // meets it.
        if (c.sis) {
            sisBoard(rig.machine);
        } else {
            intelBoard(rig.machine);
        }
        const Bytes fresh = pattern(c.length, 0xA5);
        Bytes image = fresh;
        MTKFLASH_PARAMETER parameter = rig.programming(image, c.length);
        parameter.preserveRegion = c.preserve ? 1 : 0;
        parameter.preserveStart = c.preserveStart;
        parameter.preserveLength = c.preserveLength;
        rig.run(std::move(parameter));

        EXPECT_EQ(rig.driver->ResultCode(), c.result);
        EXPECT_EQ(rig.machine.pciWrites, c.pciWrites);
        // On a board that is not SiS, the run reads only the host bridge's vendor and never writes
        // configuration.
        if (!c.sis) {
            EXPECT_EQ(rig.machine.pciReads, 1) << "only the host bridge's vendor is read";
        }
        EXPECT_EQ(rig.machine.eraseFlags, c.eraseFlags);
        EXPECT_EQ(rig.machine.features, c.features);
        // Every failing row in this table stops before any erase. So success alone decides which
        // status texts are expected here.
        EXPECT_EQ(rig.texts, statusTexts(c.result == 0));
        const Bytes& flash = rig.drive(c.slot).flash;
        ASSERT_EQ(flash.size(), c.capacity);
        // Whether any erase request was sent.
        const bool erased = !c.eraseFlags.empty();
        for (std::size_t i = 0; i < c.capacity; ++i) {
            // Precedence, from first to last: the fresh image, FFh padding, the kept old bytes of
            // a successful preserving run, then FFh if erased or old content if not. In the
            // 1000-byte page-write row, bytes 0 to 999 are fresh, 1000 to 1023 are FFh because the
            // last 128-byte block is padded, and the rest is old. In the 128 KiB preserve row,
            // only 10000h bytes stay fresh, because the kept range replaces the rest of the image.
            const std::uint8_t expected = i < c.programmed ? fresh[i]
                                          : i < c.filled   ? 0xFF
                                          : (c.preserve && c.result == 0 && i < c.preserveStart + c.preserveLength)
                                              ? old[i]
                                              : erased ? 0xFF
                                                       : old[i];
            // Reports only the first wrong byte, so a bad run does not flood the output.
            if (flash[i] != expected) {
                ADD_FAILURE() << "flash byte " << i << " is " << int{flash[i]} << ", expected " << int{expected};
                break;
            }
        }
        if (c.result == 0) {
            EXPECT_EQ(rig.progress, progressOf(c.length));
            // `image` is compared after the run, so it already includes any bytes copied from a
            // kept range.
            EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin())) << "the flash holds the image";
        } else {
            // Every failing row stops before the first block is written, so there is no progress
            // to report.
            EXPECT_TRUE(rig.progress.empty());
        }
        // The CD-ROM devices go before the run's first request and come back after its last.
        EXPECT_EQ(rig.devices.events, (std::vector<std::pair<std::string, std::size_t>>{
                                          {"remove", rig.logBeforeRun}, {"restore", rig.machine.log.size()}}));
        // No request of the run carried a nonzero value in a field the scripted machine treats as
        // reserved.
        EXPECT_TRUE(rig.machine.nonzeroReserved.empty());
    }
}

TEST(MtkRecovery, ThePreservedRangeIsReadIntoTheImageBeforeAnythingIsWritten) {
    ScriptedMtkDrive drive = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12", 0x01, 0x20, 128 * 1024, true);
    const Bytes old = pattern(128 * 1024, 0x11);
    drive.flash = old;
    RunRig rig(0, drive);
    intelBoard(rig.machine);
    const Bytes fresh = pattern(0x8000, 0x77);
    Bytes image = fresh;
    MTKFLASH_PARAMETER parameter = rig.programming(image, 0x8000);
    parameter.preserveRegion = 1;
    // The kept range starts at 1F80h and crosses the 2000h boundary.
    parameter.preserveStart = 0x1F80;  // not sector aligned: 0x1F80..0x207F
    // The kept range is 100h bytes long, the size of one sector read. The test expects exactly one
    // such read for it.
    parameter.preserveLength = 0x100;
    rig.run(std::move(parameter));
    ASSERT_EQ(rig.driver->ResultCode(), 0);
    Bytes expected = fresh;
    // Expected image: the fresh pattern with 1F80h to 207Fh replaced by the chip's old bytes.
    std::copy(old.begin() + 0x1F80, old.begin() + 0x2080, expected.begin() + 0x1F80);
    EXPECT_EQ(image, expected) << "the image copy took the kept bytes";
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), rig.drive(0).flash.begin()));
    // One sector read for the range, all before the erase.
    const auto& log = rig.machine.log;
    const auto read = std::find(log.begin(), log.end(), MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM);
    const auto erase = std::find(log.begin(), log.end(), MtkRequest::IOCTL_MTK_ERASE_FLASHMEM);
    EXPECT_EQ(rig.machine.count(MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM), 1);
    // The sector read comes before the first erase request in the log.
    EXPECT_LT(read, erase);
}

TEST(MtkRecovery, RefusalsBeforeAnyErase) {
    struct Case {
        const char* name;
        std::size_t imageSize;
        std::uint32_t length;
        bool preserve;
        std::uint32_t preserveStart, preserveLength;
        std::uint8_t result;
    };
    // All three rows fail before any erase. 10080h bytes exceed the 10000h-byte chip, giving 9. A
    // kept range from 7F00h to 80FFh runs past the 8000h-byte image, giving 17. In the last row,
    // FFFFFF00h plus 200h wraps to 100h in 32 bits, which would look like a range inside the
    // image, yet the result must still be 17.
    const Case cases[] = {
        // The chip is 64 KiB.
        {"an image longer than the chip", 0x10080, 0x10080, false, 0, 0, 9},
        {"a kept range beyond the image", 0x8000, 0x8000, true, 0x7F00, 0x200, 17},
        {"a kept range whose end wraps past 4 GiB", 0x8000, 0x8000, true, 0xFFFFFF00, 0x200, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMtkDrive drive = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12", 0x1F, 0x03, 64 * 1024, true);
        const Bytes old = pattern(64 * 1024, 0x42);
        drive.flash = old;
        RunRig rig(0, drive);
        intelBoard(rig.machine);
        Bytes image = pattern(c.imageSize, 0x99);
        MTKFLASH_PARAMETER parameter = rig.programming(image, c.length);
        parameter.preserveRegion = c.preserve ? 1 : 0;
        parameter.preserveStart = c.preserveStart;
        parameter.preserveLength = c.preserveLength;
        rig.run(std::move(parameter));
        EXPECT_EQ(rig.driver->ResultCode(), c.result);
        EXPECT_EQ(rig.drive(0).flash, old) << "nothing erased, nothing written";
        EXPECT_EQ(rig.machine.count(MtkRequest::IOCTL_MTK_ERASE_FLASHMEM), 0);
        EXPECT_EQ(rig.texts, statusTexts(false));
    }
}

TEST(MtkRecovery, TheNinetyFiveFamilyUsesTheDriversOwnConfigurationAndStopRequests) {
    ScriptedMtkDrive drive = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12");
    // `false` selects the 9x family, with the drive as slave on 170h.
    RunRig rig(3, drive, false);
    sisBoard(rig.machine);
    Bytes image = pattern(0x400, 0x10);
    rig.run(rig.programming(image, 0x400));
    EXPECT_EQ(rig.driver->ResultCode(), 0);
    // These are the same writes as the NT row for the slave on 170h. Configuration goes through
    // the driver's own PCI requests here, and no port requests are made.
    EXPECT_EQ(rig.machine.pciWrites,
              (PciWrites{{kSisIde | 0x44, 0x05037788}, {kSisIde | 0x40, kTiming40}, {kSisIde | 0x44, kTiming44}}));
    EXPECT_EQ(rig.machine.count(MtkRequest::IOCTL_MTK_READ_PORT), 0);
    EXPECT_EQ(rig.machine.count(MtkRequest::IOCTL_MTK_WRITE_PORT), 0);
    EXPECT_EQ(rig.machine.count(MtkRequest::IOCTL_MTK_STOP_CDROM), 1);
    EXPECT_GT(rig.machine.count(MtkRequest::IOCTL_MTK_READ_PCI_CONFIG), 0);
    EXPECT_TRUE(rig.devices.events.empty()) << "the 9x family has no device manager step";
}

TEST(MtkRecovery, TheSlotsAreRebuiltAfterTheRunWithTheNewRevision) {
    ScriptedMtkDrive drive = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12");
    // The scripted drive reports as its revision the four flash bytes at 100h. Planting "AB12"
    // there makes the entry built at Initialize read "AB12".
    drive.revisionAt = 0x100;
    std::copy_n("AB12", 4, drive.flash.begin() + 0x100);
    RunRig rig(2, drive);
    intelBoard(rig.machine);
    ASSERT_STREQ(rig.driver->DeviceEntryAt(2)->revision.data(), "AB12");
    Bytes image = pattern(0x1000, 0x10);
    // The image carries "AB13" at the same offset, so the rebuilt slot can only show it if the new
    // image was written and the slots were rescanned.
    std::copy_n("AB13", 4, image.begin() + 0x100);
    rig.run(rig.programming(image, 0x1000));
    ASSERT_EQ(rig.driver->ResultCode(), 0);
    EXPECT_STREQ(rig.driver->DeviceEntryAt(2)->revision.data(), "AB13");
    EXPECT_EQ(rig.driver->PresentDeviceCount(), 1);
}

// The page-write chip takes 200h bytes, which is four 128-byte blocks, each sent with
// IOCTL_MTK_WRITE_FLASHMEM. Each block gets up to six attempts, and each attempt sends up to 1001
// write requests. Verification reads each byte: one wrong read is read again, but a second wrong
// read ends the attempt. Byte 85h lies in block 1. So "wrong twice" costs one extra block write,
// and a byte that never reads right costs block 0's single write plus six writes of block 1 before
// the run stops with 11.
TEST(MtkRecovery, BlockRetries) {
    struct Case {
        const char* name;
        int writeFailures;  // block write requests that answer "not ok" first
        std::map<std::uint32_t, int> flaky;  // byte reads that answer wrong bits this often first
        std::set<std::uint32_t> bad;
        std::uint8_t result;
        int blockWrites;  // write requests sent in all
    };
    const Case cases[] = {
        {"a write answered on its 1001st try", 1000, {}, {}, 0, 1001 + 3},
        {"five attempts of 1001 unanswered writes, the sixth good", 5 * 1001, {}, {}, 0, 5 * 1001 + 1 + 3},
        {"six attempts of unanswered writes: 9", 6 * 1001, {}, {}, 9, 6 * 1001},
        {"a wrong byte read right the second time", 0, {{0x85, 1}}, {}, 0, 4},
        {"a byte wrong twice, right in the next attempt", 0, {{0x85, 2}}, {}, 0, 5},
        {"a byte that never reads right: 11", 0, {}, {0x85}, 11, 6 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMtkDrive drive = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12", 0xDA, 0x45, 256 * 1024, false);
        drive.flakyReads = c.flaky;
        drive.badReads = c.bad;
        RunRig rig(0, drive);
        intelBoard(rig.machine);
        // The first `writeFailures` block write requests answer "not ok".
        rig.machine.failures[MtkRequest::IOCTL_MTK_WRITE_FLASHMEM] = c.writeFailures;
        Bytes image = pattern(512, 0x5C);
        rig.run(rig.programming(image, 512));
        EXPECT_EQ(rig.driver->ResultCode(), c.result);
        EXPECT_EQ(rig.machine.count(MtkRequest::IOCTL_MTK_WRITE_FLASHMEM), c.blockWrites);
        // Write and verification failures leave the same status texts as a success. Refusals
        // before any erase use statusTexts(false) instead.
        EXPECT_EQ(rig.texts, statusTexts(true));
        if (c.result == 0) {
            EXPECT_TRUE(std::equal(image.begin(), image.end(), rig.drive(0).flash.begin()));
        }
    }
}

// ---- The fault sweep ----

// A whole programming run with everything the sequence can do: a SiS board, a kept range, a
// sector-erase chip, DMA modes to bring back.
struct SweepRun {
    // Fields: the run's result code; whether the flash starts with the image; whether every
    // closing step was seen; and how many requests the run sent.
    std::uint8_t result = 0;
    bool flashEqualsImage = false;
    bool restoredEverything = false;
    std::size_t requests = 0;
};

// The same run every time: a 128 KiB sector-erase chip in slot 1 of a SiS board, multiword mode 2
// selected, and a 200h-byte image keeping 100h to 17Fh. Only the fault installed into the machine
// differs between calls.
SweepRun sweepRun(const std::function<void(ScriptedMtkMachine&)>& fault) {
    ScriptedMtkDrive drive = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12", 0xBF, 0xB5, 128 * 1024, true);
    drive.identify[127] = 0x04;
    drive.flash = pattern(128 * 1024, 0x21);
    RunRig rig(1, drive);
    sisBoard(rig.machine);
    Bytes image = pattern(0x200, 0x6B);
    MTKFLASH_PARAMETER parameter = rig.programming(image, 0x200);
    parameter.preserveRegion = 1;
    parameter.preserveStart = 0x100;
    parameter.preserveLength = 0x80;
    // The fault goes in after the rig's Initialize and SelectDevice and just before the run. So
    // the log size seen here equals the run's starting index, and the setup requests are not
    // affected.
    fault(rig.machine);
    rig.run(std::move(parameter));

    SweepRun out;
    out.result = rig.driver->ResultCode();
    out.requests = rig.machine.log.size() - rig.logBeforeRun;
    out.flashEqualsImage = std::equal(image.begin(), image.end(), rig.drive(1).flash.begin());
    // Steps 8 to 12: the saved timing written back last, the reset and then the scan after the
    // run's last flash request, the status texts, the CD-ROM devices back after everything.
    const auto& log = rig.machine.log;
    // Finds the last soft reset in the log.
    const auto reset = std::find(log.rbegin(), log.rend(), MtkRequest::IOCTL_MTK_ATA_SOFTRESET);
    // Counts the re-addressing requests after that reset. A complete scan after it makes eight.
    const long changesAfterReset = std::count(log.rbegin(), reset, MtkRequest::IOCTL_MTK_CHANGE_DEVICE);
    const auto& writes = rig.machine.pciWrites;
    // The last two configuration writes must be 40h and then 44h, restored to the saved values.
    const bool timingBack = writes.size() >= 2 && writes[writes.size() - 2] == std::pair{kSisIde | 0x40, kTiming40} &&
                            writes.back() == std::pair{kSisIde | 0x44, kTiming44};
    const bool textsEnd = rig.texts.size() >= 3 && std::equal(kAfter.begin(), kAfter.end(), rig.texts.end() - 3);
    // The "restore" event must come at the final log size, meaning no request follows it.
    const bool cdromsBack = !rig.devices.events.empty() && rig.devices.events.back().first == "restore" &&
                            rig.devices.events.back().second == log.size();
    out.restoredEverything = reset != log.rend() && changesAfterReset == 8 && timingBack && textsEnd && cdromsBack;
    return out;
}

TEST(MtkRecoverySweep, EveryRequestKindFailingWithinItsTriesOrBeyondThem) {
    struct Case {
        const char* name;
        MtkRequest request;
        int tries;
        std::uint8_t codeWhenAllFail;
    };
    const Case cases[] = {
        {"re-addressing", MtkRequest::IOCTL_MTK_CHANGE_DEVICE, 1001, 0},
        {"identify packet device", MtkRequest::IOCTL_MTK_ATAPI_IDENTIFY, 129, 0},
        {"start unit", MtkRequest::IOCTL_MTK_START_UNIT, 17, 0},
        {"flash identification", MtkRequest::IOCTL_MTK_IDENTIFY_FLASHMEM, 1001, 13},
        {"sector read of the kept range", MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM, 1001, 8},
        {"erase", MtkRequest::IOCTL_MTK_ERASE_FLASHMEM, 1001, 10},
        {"block write", MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK, 6 * 1001, 9},
        {"byte read of the verification", MtkRequest::IOCTL_MTK_READ_FLASHMEM, 6 * 1001, 11},
        {"soft reset", MtkRequest::IOCTL_MTK_ATA_SOFTRESET, 17, 0},
        {"set features", MtkRequest::IOCTL_MTK_SET_FEATURES, 10001, 0},
    };
    for (const Case& c : cases) {
        // For each kind: fail once; fail one short of the limit, so the last try succeeds; and
        // fail at the limit. Codes of 0 mark kinds whose exhaustion does not fail the run. Block
        // writes allow six attempts of 1001 tries each.
        for (const int failures : {1, c.tries - 1, c.tries}) {
            SCOPED_TRACE(std::string(c.name) + ", failing " + std::to_string(failures) + " times");
            const SweepRun run = sweepRun([&](ScriptedMtkMachine& m) { m.failures[c.request] = failures; });
            const std::uint8_t expected = failures < c.tries ? 0 : c.codeWhenAllFail;
            EXPECT_EQ(run.result, expected);
            // Even a failed run must restore the timing, reset and rescan, finish the texts and
            // bring the CD-ROM devices back.
            EXPECT_TRUE(run.restoredEverything);
            if (run.result == 0) {
                // `flashEqualsImage` is not checked for failed runs; it is required only when the
                // run reports success.
                EXPECT_TRUE(run.flashEqualsImage) << "success only with the image in the flash";
            }
        }
    }
}

TEST(MtkRecoverySweep, AnySingleRequestFailingOnceIsRetried) {
    // A faultless run gives the baseline and the number of requests to sweep over.
    const SweepRun clean = sweepRun([](ScriptedMtkMachine&) {});
    ASSERT_EQ(clean.result, 0);
    ASSERT_TRUE(clean.flashEqualsImage);
    ASSERT_TRUE(clean.restoredEverything);
    for (std::size_t k = 0; k < clean.requests; ++k) {
        SCOPED_TRACE("request " + std::to_string(k) + " of the run fails once");
        // Index k counts from the run's first request, because the log size at install time is
        // where the run begins.
        const SweepRun run = sweepRun([&](ScriptedMtkMachine& m) { m.failAt.insert(m.log.size() + k); });
        EXPECT_EQ(run.result, 0);
        EXPECT_TRUE(run.flashEqualsImage);
        EXPECT_TRUE(run.restoredEverything);
        if (run.result != 0 || !run.flashEqualsImage || !run.restoredEverything) {
            break;  // one report is enough
        }
    }
}

// ---- Dumping ----

Bytes fileBytes(const std::filesystem::path& path) {
    // Reads the whole file as bytes. A file that cannot be opened gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The chip is 128 KiB, read in 256-byte sectors, which makes 512 sector reads for a full dump. A
// part-way failure passes 100 reads and then fails the 101st all 1001 tries, giving 8. A missing
// folder gives 18 and a status text that names the path.
TEST(MtkDump, WritesTheWholeChipOrLeavesNoCompleteLookingFile) {
    struct Case {
        const char* name;
        const char* fileName;  // inside the test's directory
        int sectorReads;       // sector reads that answer before every later one fails; -1: none fails
        bool oldFile;          // a file of that name exists before the run
        std::uint8_t result;
        bool fileWritten;
        const char* message;   // a status text that names the fault
    };
    const Case cases[] = {
        {"the whole chip", "backup.bin", -1, false, 0, true, nullptr},
        {"an older backup is replaced", "backup.bin", -1, true, 0, true, nullptr},
        {"the folder does not exist", "missing/backup.bin", -1, false, 18, false, "cannot create the backup file"},
        {"a read fails part way", "backup.bin", 100, false, 8, false, nullptr},
        {"a read fails part way: the older backup stays", "backup.bin", 100, true, 8, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto path = dir.path() / c.fileName;
        const Bytes older(10, 0x77);
        if (c.oldFile) {
            dir.write(c.fileName, older);
        }
        ScriptedMtkDrive drive = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12", 0x01, 0x20, 128 * 1024, true);
        const Bytes content = pattern(128 * 1024, 0x3C);
        drive.flash = content;
        RunRig rig(0, drive);
        intelBoard(rig.machine);
        if (c.sectorReads >= 0) {
            rig.machine.passFirst[MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM] = c.sectorReads;
            rig.machine.failures[MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM] = 1001;
        }
        MTKFLASH_PARAMETER parameter;
        // Write mode 0 with a file name asks for a dump instead of programming.
        parameter.writeMode = 0;
        parameter.backupFileName = path.string();
        parameter.length = 16;  // not used by a dump
        parameter.progress = [&](int percent) { rig.progress.push_back(percent); };
        parameter.status = [&](std::string text) { rig.texts.push_back(std::move(text)); };
        rig.run(std::move(parameter));

        EXPECT_EQ(rig.driver->ResultCode(), c.result);
        EXPECT_TRUE(rig.progress.empty()) << "a dump reports no progress";
        EXPECT_EQ(rig.drive(0).flash, content) << "a dump writes nothing to the flash";
        EXPECT_EQ(rig.machine.count(MtkRequest::IOCTL_MTK_ERASE_FLASHMEM), 0);
        if (c.fileWritten) {
            EXPECT_EQ(fileBytes(path), content);
            EXPECT_EQ(rig.machine.count(MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM), 512);
        } else if (c.oldFile) {
            EXPECT_EQ(fileBytes(path), older);
        } else {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        std::filesystem::path partial = path;
        partial += ".partial";
        // Whatever the outcome, no file with the ".partial" suffix is left beside the target.
        EXPECT_FALSE(std::filesystem::exists(partial)) << "no unfinished file is left";
        // Expected texts: kBefore, then the fault text if there is one, then kAfter. The fault
        // text itself is copied in after its content is checked, so the final compare checks only
        // its position.
        Texts expected = kBefore;
        if (c.message != nullptr) {
            ASSERT_GT(rig.texts.size(), kBefore.size());
            EXPECT_NE(rig.texts[kBefore.size()].find(c.message), std::string::npos) << rig.texts[kBefore.size()];
            // "missing" is the folder in this row's path, so finding it shows that the text names
            // the file.
            EXPECT_NE(rig.texts[kBefore.size()].find("missing"), std::string::npos) << "it names the file";
            expected.push_back(rig.texts[kBefore.size()]);
        }
        expected.insert(expected.end(), kAfter.begin(), kAfter.end());
        EXPECT_EQ(rig.texts, expected);
    }
}

TEST(MtkDump, AnUnknownChipIsNeitherReadNorFiled) {
    test::TempDir dir;
    ScriptedMtkDrive drive = mtkDrive("VENDOR01PRODUCT-NAME-0001", "AB12", 0x12, 0x34, 128 * 1024, true);
    RunRig rig(0, drive);
    intelBoard(rig.machine);
    // Only the file name is set. The unknown 12h/34h chip must end the run with 13 before any
    // sector read or file creation.
    MTKFLASH_PARAMETER parameter;
    parameter.backupFileName = (dir.path() / "backup.bin").string();
    rig.run(std::move(parameter));
    EXPECT_EQ(rig.driver->ResultCode(), 13);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "backup.bin"));
    EXPECT_EQ(rig.machine.count(MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM), 0);
}

}  // namespace
}  // namespace tindle
