// MtkDriver's recovery run on the bench: the bench's MTK port driver over its IDE bus, its PCI
// configuration space and the drives' parallel flash chips, on the virtual clock. Checked on
// what the bench holds afterwards: the timing registers written, the flash, the DMA modes the
// drive reports, the status texts in order, the drive given back; faults of every request kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lowlevel/mtk_driver.h"
#include "lowlevel/mtk_run_support.h"
#include "sim/bench.h"
#include "sim/bench_mtk_port_handle.h"
#include "sim/mtk_requests.h"
#include "sim/parallel_flash_part.h"
#include "sim/pci_chipsets.h"
#include "sim/sim_mtk_port_driver.h"
#include "sim/sim_system_services.h"
#include "system/virtual_clock.h"

namespace tindle {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::kAfter;
using test::pattern;
using test::statusTexts;
using test::Texts;

// The bench's SiS board as the BIOS left its IDE timing dwords.
constexpr std::uint32_t kTiming40 = 0x0B020A01;
constexpr std::uint32_t kTiming44 = 0x0D040C03;

// The eight positions in slot order: 1F0h, 170h, 1E8h, 168h, master before slave.
struct Position {
    std::uint16_t base;
    std::uint16_t control;
    bool slave;
};
constexpr Position kPositions[8] = {{0x1F0, 0x3F6, false}, {0x1F0, 0x3F6, true}, {0x170, 0x376, false},
                                    {0x170, 0x376, true},  {0x1E8, 0x3EE, false}, {0x1E8, 0x3EE, true},
                                    {0x168, 0x36E, false}, {0x168, 0x36E, true}};

struct DriveSetup {
    const char* part;
    int slot = 0;
    sim::PciChipset board = sim::PciChipset::Sis;
    std::uint8_t multiwordSelected = 0;
    std::uint8_t ultraSelected = 0;
};

// One drive with a parallel chip holding `old` on the bench; the driver initialised on it and
// its slot selected.
struct BenchRig {
    explicit BenchRig(const DriveSetup& setup) : slot(setup.slot) {
        const sim::ParallelFlashPart* part = sim::findParallelFlashPart(setup.part);
        EXPECT_NE(part, nullptr) << setup.part;
        const Position& p = kPositions[slot];
        if (p.base != 0x1F0 && p.base != 0x170) {
            bench.addController({ControllerClass::IdeController, "0000:00:0b.0", "", {{p.base, p.control}}});
        }
        bench.pci().setFunctions(sim::pciChipsetFunctions(setup.board));
        sim::DriveConfig c = sim::configForKind(sim::DriveKind::Standard);
        c.vendor = "VENDOR01";
        c.product = "PRODUCT-NAME-001";
        c.ata.seat = sim::IdeSeat{p.base, p.slave};
        c.ata.multiwordDmaSelected = setup.multiwordSelected;
        c.ata.ultraDmaSelected = setup.ultraSelected;
        c.flashSize = part->capacity;
        old = pattern(part->capacity, 0x33);
        c.flash = old;
        c.parallelFlash = sim::parallelFlashChip(*part);
        bench.addDrive(c);
        driver = std::make_unique<MtkDriver>(clock, os, std::make_unique<sim::BenchMtkPortHandle>(bench.mtkPortDriver()),
                                             &bench.deviceManager());
        driver->Initialize();
        EXPECT_EQ(driver->PresentDeviceCount(), 1);
        EXPECT_TRUE(driver->SelectDevice(slot));
    }

    void run(Bytes& image, std::uint32_t length, std::uint32_t preserveStart = 0, std::uint32_t preserveLength = 0) {
        MTKFLASH_PARAMETER parameter = programmingRun(
            image.data(), length, [this](int percent) { progress.push_back(percent); },
            [this](std::string text) { texts.push_back(std::move(text)); });
        parameter.preserveRegion = preserveLength > 0 ? 1 : 0;
        parameter.preserveStart = preserveStart;
        parameter.preserveLength = preserveLength;
        driver->SetParameter(std::move(parameter));
        driver->RunRecovery();
    }

    // The drive's selected DMA modes as it reports them now (identify bytes 127 and 177).
    std::pair<std::uint8_t, std::uint8_t> dmaModes() {
        const Position& p = kPositions[slot];
        sim::SimMtkPortDriver& port = bench.mtkPortDriver();
        sim::test::changeDevice(port, p.base, p.slave ? 0xB0 : 0xA0);
        const sim::test::Answer identify = sim::test::atapiIdentify(port);
        EXPECT_TRUE(identify.taken);
        EXPECT_EQ(sim::test::le32(identify.out, 512), 1u);
        return {identify.out[127], identify.out[177]};
    }

    int slot;
    VirtualClock clock;
    sim::Bench bench{clock};
    SimSystemServices services{SimSystemServices::Answers{.isNT = true}};
    OSInfo os{services};
    std::unique_ptr<MtkDriver> driver;
    Bytes old;
    Texts texts;
    std::vector<int> progress;
};

struct RegisterWrite {
    std::uint8_t reg;
    std::uint32_t value;
    friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
};

std::vector<RegisterWrite> sisWrites(sim::Bench& bench) {
    std::vector<RegisterWrite> writes;
    for (const sim::PciWrite& w : bench.pci().writes()) {
        EXPECT_EQ(w.device, sim::kSisIdeDevice);
        EXPECT_EQ(w.function, sim::kSisIdeFunction);
        EXPECT_EQ(w.bytes, 4u) << "timing registers are written as dwords";
        writes.push_back({w.reg, w.value});
    }
    return writes;
}

enum class Beyond : std::uint8_t { Old, Erased };

TEST(MtkRecoveryBench, EdgeCases) {
    struct Case {
        const char* name;
        DriveSetup drive;
        std::uint32_t length;
        std::uint32_t preserveStart, preserveLength;
        std::uint8_t result;
        std::vector<RegisterWrite> pciWrites;
        // What the flash holds afterwards: the new image up to `programmed`, FFh up to
        // `filled`, beyond that the old bytes or erased ones.
        std::uint32_t programmed, filled;
        Beyond beyond;
        std::pair<std::uint8_t, std::uint8_t> dmaAfter;  // identify bytes 127 and 177
        int lastProgress;  // the address after the last block, in percent of the length
    };
    const std::vector<RegisterWrite> restoreOnly{{0x40, kTiming40}, {0x44, kTiming44}};
    const std::vector<RegisterWrite> primaryMaster{{0x40, 0x0B020503}, {0x40, kTiming40}, {0x44, kTiming44}};
    const Case cases[] = {
        {"no SiS chipset: no configuration write", {"SST39SF010A", 0, sim::PciChipset::Intel}, 0x10000, 0, 0, 0, {},
         0x10000, 0x10000, Beyond::Erased, {0, 0}, 100},
        {"SiS without its IDE function: no configuration write", {"SST39SF010A", 0, sim::PciChipset::SisWithoutIde},
         0x10000, 0, 0, 0, {}, 0x10000, 0x10000, Beyond::Erased, {0, 0}, 100},
        {"SiS, master on 0x1F0: the low half of 40h", {"SST39SF010A", 0}, 0x10000, 0, 0, 0, primaryMaster, 0x10000,
         0x10000, Beyond::Erased, {0, 0}, 100},
        {"SiS, slave on 0x170: the high half of 44h", {"SST39SF010A", 3}, 0x10000, 0, 0, 0,
         {{0x44, 0x05030C03}, {0x40, kTiming40}, {0x44, kTiming44}}, 0x10000, 0x10000, Beyond::Erased, {0, 0}, 100},
        {"SiS, drive on 0x1E8: saved and restored, not changed", {"SST39SF010A", 4}, 0x10000, 0, 0, 0, restoreOnly,
         0x10000, 0x10000, Beyond::Erased, {0, 0}, 100},
        {"preserved 10000h..1FFFFh on a 128 KiB chip", {"SST39SF010A", 0}, 0x20000, 0x10000, 0x10000, 0,
         primaryMaster, 0x10000, 0x10000, Beyond::Old, {0, 0}, 100},
        {"preserved 10000h..1FFFFh on a 64 KiB chip: 17 before any erase", {"SST39SF512", 0}, 0x10000, 0x10000,
         0x10000, 17, primaryMaster, 0, 0, Beyond::Old, {0, 0}, 100},
        {"a length of 1000 on a page-write chip: the last page filled with FFh", {"W29C020", 0}, 1000, 0, 0, 0,
         primaryMaster, 1000, 1024, Beyond::Old, {0, 0}, 102},
        {"both DMA bytes set: the multiword mode comes back", {"SST39SF010A", 2, sim::PciChipset::Intel, 0x04, 0x20},
         0x1000, 0, 0, 0, {}, 0x1000, 0x1000, Beyond::Erased, {0x04, 0x00}, 100},
        {"only the Ultra DMA byte: its highest mode comes back", {"SST39SF010A", 2, sim::PciChipset::Intel, 0, 0x05},
         0x1000, 0, 0, 0, {}, 0x1000, 0x1000, Beyond::Erased, {0x00, 0x04}, 100},
        {"an unknown chip: 13, nothing erased", {"Am29F040B", 0, sim::PciChipset::Sis, 0x02, 0}, 0x1000, 0, 0, 13,
         primaryMaster, 0, 0, Beyond::Old, {0x02, 0x00}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BenchRig rig(c.drive);
        const Bytes fresh = pattern(c.length, 0xA5);
        Bytes image = fresh;
        rig.run(image, c.length, c.preserveStart, c.preserveLength);

        EXPECT_EQ(rig.driver->ResultCode(), c.result);
        EXPECT_EQ(sisWrites(rig.bench), c.pciWrites);
        if (c.drive.board == sim::PciChipset::Sis) {
            EXPECT_EQ(rig.bench.pci().registerAt(1, 1, 0x40), kTiming40);
            EXPECT_EQ(rig.bench.pci().registerAt(1, 1, 0x44), kTiming44);
        }
        EXPECT_EQ(rig.texts, statusTexts(c.result == 0));
        EXPECT_FALSE(rig.bench.takenAway(0)) << "the drive is the system's again";
        EXPECT_EQ(rig.dmaModes(), c.dmaAfter);

        const Bytes flash = rig.bench.drive(0).flash();
        ASSERT_EQ(flash.size(), rig.old.size());
        for (std::size_t i = 0; i < flash.size(); ++i) {
            const std::uint8_t expected = i < c.programmed               ? fresh[i]
                                          : i < c.filled                 ? 0xFF
                                          : c.beyond == Beyond::Erased ? 0xFF
                                                                         : rig.old[i];
            if (flash[i] != expected) {
                ADD_FAILURE() << "flash byte " << i << " is " << int{flash[i]} << ", expected " << int{expected};
                break;
            }
        }
        if (c.result == 0) {
            EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin())) << "the flash holds the image";
            ASSERT_FALSE(rig.progress.empty());
            EXPECT_EQ(rig.progress.back(), c.lastProgress);
        }
    }
}

// Chips of both kinds, each known to the table, through a whole run of their whole capacity
// with a kept range: the flash equals the image, and the kept range holds the old bytes.
TEST(MtkRecoveryBench, ChipsOfBothKindsThroughAWholeRun) {
    struct Case {
        const char* name;
        const char* part;
        std::uint32_t preserveStart, preserveLength;
    };
    const Case cases[] = {
        {"page-write 128 KiB", "AT29C010A", 0x8000, 0x1000},
        {"page-write 256 KiB", "W29C020", 0x30000, 0x10000},
        {"sector-erase 64 KiB", "SST39SF512", 0x100, 0x100},
        {"sector-erase 128 KiB", "SST39SF010A", 0x1F000, 0x1000},
        {"sector-erase 512 KiB", "SST39VF040", 0x0, 0x2000},
        {"sector-erase 512 KiB known in the alternate mode", "M29W400BB", 0x70000, 0x10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BenchRig rig({c.part, 1});
        const auto length = static_cast<std::uint32_t>(rig.old.size());
        const Bytes fresh = pattern(length, 0x5C);
        Bytes image = fresh;
        rig.run(image, length, c.preserveStart, c.preserveLength);
        ASSERT_EQ(rig.driver->ResultCode(), 0);
        const Bytes flash = rig.bench.drive(0).flash();
        Bytes expected = fresh;
        std::copy_n(rig.old.begin() + c.preserveStart, c.preserveLength, expected.begin() + c.preserveStart);
        EXPECT_TRUE(flash == expected) << "the new image with the old kept range";
        EXPECT_TRUE(flash == image);
        EXPECT_EQ(rig.texts, statusTexts(true));
        EXPECT_FALSE(rig.bench.takenAway(0));
    }
}

// ---- Faults of the bench's requests ----

// A run with everything the sequence does: a SiS board, the drive on the primary slave, a
// kept range, a sector-erase chip, a DMA mode to bring back.
struct SweepOutcome {
    std::uint8_t result = 0;
    bool flashEqualsImage = false;
    bool restoredEverything = false;
    std::vector<sim::MtkRequestRecord> records;
};

SweepOutcome sweepRun(const std::vector<sim::MtkFault>& faults, bool keepRecords = false) {
    BenchRig rig({"SST39SF010A", 1, sim::PciChipset::Sis, 0x04, 0});
    sim::SimMtkPortDriver& port = rig.bench.mtkPortDriver();
    port.keepRecords(keepRecords);
    for (const sim::MtkFault& f : faults) {
        port.injectFault(f);
    }
    Bytes image = pattern(0x200, 0x6B);
    rig.run(image, 0x200, 0x100, 0x80);
    port.clearFaults();

    SweepOutcome out;
    out.result = rig.driver->ResultCode();
    out.records = port.records();
    const Bytes flash = rig.bench.drive(0).flash();
    out.flashEqualsImage = std::equal(image.begin(), image.end(), flash.begin()) &&
                           std::equal(rig.old.begin() + 0x100, rig.old.begin() + 0x180, flash.begin() + 0x100);
    // Steps 8 to 12 on the bench: the timing dwords as the BIOS left them, the closing texts,
    // the drive given back and its DMA mode as before.
    const bool timingBack =
        rig.bench.pci().registerAt(1, 1, 0x40) == kTiming40 && rig.bench.pci().registerAt(1, 1, 0x44) == kTiming44;
    const bool textsEnd = rig.texts.size() >= 3 && std::equal(kAfter.begin(), kAfter.end(), rig.texts.end() - 3);
    out.restoredEverything = timingBack && textsEnd && !rig.bench.takenAway(0) &&
                             rig.dmaModes() == std::pair<std::uint8_t, std::uint8_t>{0x04, 0x00};
    return out;
}

TEST(MtkRecoveryBenchSweep, EveryRequestKindFailingWithinItsTriesOrBeyondThem) {
    struct Case {
        const char* name;
        MtkRequest request;
        std::uint32_t tries;
        std::uint8_t codeWhenAllFail;
    };
    const Case cases[] = {
        {"flash identification", MtkRequest::IOCTL_MTK_IDENTIFY_FLASHMEM, 1001, 13},
        {"sector read of the kept range", MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM, 1001, 8},
        {"erase", MtkRequest::IOCTL_MTK_ERASE_FLASHMEM, 1001, 10},
        {"block write", MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK, 6 * 1001, 9},
        {"byte read of the verification", MtkRequest::IOCTL_MTK_READ_FLASHMEM, 6 * 1001, 11},
        {"identify packet device", MtkRequest::IOCTL_MTK_ATAPI_IDENTIFY, 129, 0},
        {"start unit", MtkRequest::IOCTL_MTK_START_UNIT, 17, 0},
        {"soft reset", MtkRequest::IOCTL_MTK_ATA_SOFTRESET, 17, 0},
        {"set features", MtkRequest::IOCTL_MTK_SET_FEATURES, 10001, 0},
    };
    for (const Case& c : cases) {
        for (const std::uint32_t failures : {1u, c.tries - 1, c.tries}) {
            SCOPED_TRACE(std::string(c.name) + ", failing " + std::to_string(failures) + " times");
            const SweepOutcome run = sweepRun({{c.request, 1, failures}});
            EXPECT_EQ(run.result, failures < c.tries ? 0 : c.codeWhenAllFail);
            EXPECT_TRUE(run.restoredEverything);
            if (run.result == 0) {
                EXPECT_TRUE(run.flashEqualsImage) << "success only with the image in the flash";
            }
        }
    }
}

// Every request of a clean run, failing once where it stands in the sequence: the run still
// succeeds through its retries, with the image in the flash and everything given back. Port
// and configuration access answer no ok byte: a call the driver did not take is retried.
TEST(MtkRecoveryBenchSweep, AnySingleRequestFailingOnceIsRetried) {
    const SweepOutcome clean = sweepRun({}, true);
    ASSERT_EQ(clean.result, 0);
    ASSERT_TRUE(clean.flashEqualsImage);
    ASSERT_TRUE(clean.restoredEverything);
    std::vector<std::uint32_t> seen(kMtkRequestCount, 0);
    std::size_t swept = 0;
    for (std::size_t k = 0; k < clean.records.size(); ++k) {
        const MtkRequest request = clean.records[k].request;
        const std::uint32_t nth = ++seen[static_cast<std::size_t>(request)];
        ++swept;
        SCOPED_TRACE("request " + std::to_string(k) + " of the run (" + std::string(sim::mtkRequestName(request)) +
                     " number " + std::to_string(nth) + ") fails once");
        const SweepOutcome run = sweepRun({{request, nth, 1}});
        EXPECT_EQ(run.result, 0);
        EXPECT_TRUE(run.flashEqualsImage);
        EXPECT_TRUE(run.restoredEverything);
        if (run.result != 0 || !run.flashEqualsImage || !run.restoredEverything) {
            break;  // one report is enough
        }
    }
    EXPECT_GT(swept, 500u) << "the byte reads of the verification alone are 512";
    EXPECT_GT(seen[static_cast<std::size_t>(MtkRequest::IOCTL_MTK_READ_PORT)], 2u) << "the chipset was read";
}

// Configuration reads that stop being answered from some point of the run on: whatever the
// run could not read it leaves alone, so the chipset's timing ends as the BIOS left it (a
// timing written back from a read that never happened would be a made-up value), and the
// drive is still programmed.
TEST(MtkRecoveryBenchSweep, ConfigurationReadsThatStopBeingAnsweredLeaveTheTimingAlone) {
    const SweepOutcome clean = sweepRun({}, true);
    ASSERT_EQ(clean.result, 0);
    const auto reads = static_cast<std::uint32_t>(
        std::count_if(clean.records.begin(), clean.records.end(),
                      [](const sim::MtkRequestRecord& r) { return r.request == MtkRequest::IOCTL_MTK_READ_PORT; }));
    ASSERT_GE(reads, 3u) << "the host bridge, the IDE function and the two timing dwords";
    for (std::uint32_t from = 1; from <= reads; ++from) {
        SCOPED_TRACE("port reads fail from the " + std::to_string(from) + ". on");
        const SweepOutcome run = sweepRun({{MtkRequest::IOCTL_MTK_READ_PORT, from, 0}});
        EXPECT_EQ(run.result, 0);
        EXPECT_TRUE(run.flashEqualsImage);
        EXPECT_TRUE(run.restoredEverything) << "the timing dwords as the BIOS left them";
    }
}

}  // namespace
}  // namespace tindle
