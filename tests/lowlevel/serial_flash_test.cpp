// The serial flash chip's part of a serial-flash run, on the bench's drives with the bench's
// chips: each chip through the whole run (identification to flash type and table row, erase,
// programming, verification) and what its flash holds afterwards; the SST 25VF040B's program
// cycles on its bus; the progress; and the chip table's lookup.
#include "lowlevel/serial_flash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lowlevel/serial_driver.h"
#include "sim/bench.h"
#include "sim/bench_port_access.h"
#include "sim/spi_flash_chip.h"
#include "support/temp_dir.h"
#include "system/virtual_clock.h"

namespace tindle {
namespace {

constexpr std::uint32_t kKiB = 1024;

std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

// Every cycle on a drive's serial bus, passed on to the chip behind it.
struct BusCycle {
    std::vector<std::uint8_t> out;
    std::size_t in = 0;
};

class TappedBus final : public sim::SpiDevice {
public:
    TappedBus(std::unique_ptr<sim::SpiDevice> chip, std::shared_ptr<std::vector<BusCycle>> log)
        : chip_(std::move(chip)), log_(std::move(log)) {}
    void cycle(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) override {
        log_->push_back({{out.begin(), out.end()}, in.size()});
        chip_->cycle(out, in);
    }

private:
    std::unique_ptr<sim::SpiDevice> chip_;
    std::shared_ptr<std::vector<BusCycle>> log_;
};

// A drive at 1F0h master whose flash holds `old` and whose serial bus carries `part` (none: the
// bus floats), run by a serial-flash driver with the real chip programming.
struct ChipRig {
    ChipRig(const sim::SpiFlashPart* part, std::uint32_t flashBytes, std::optional<std::uint8_t> status = std::nullopt,
            std::shared_ptr<std::vector<BusCycle>> tap = nullptr) {
        sim::DriveConfig config;
        config.vendor = "SIMDRIVE";
        config.product = "DVD-RW SIM-S";
        config.ata.seat = sim::IdeSeat{0x1F0, false};
        config.flashSize = flashBytes;
        old = pattern(flashBytes, 99);
        config.flash = old;
        if (part != nullptr) {
            sim::SpiDeviceFactory chip = sim::spiFlashChip(*part, status);
            if (tap) {
                config.flashMode.serialBus = [chip, tap](std::span<std::uint8_t> array, Clock& chipClock) {
                    return std::make_unique<TappedBus>(chip(array, chipClock), tap);
                };
            } else {
                config.flashMode.serialBus = chip;
            }
        }
        drive = &bench.addDrive(config);
        trace = std::make_unique<PortTrace>(clock, (dir.path() / "trace.txt").string());
        auto programmer = std::make_unique<SerialFlash>(clock);
        flash = programmer.get();
        driver = std::make_unique<TSerialDriver>(clock, std::make_unique<sim::BenchPortAccess>(bench, trace.get()),
                                                 std::move(programmer));
        driver->CreatePortAccess();
        driver->ScanPorts(true);
    }

    bool run(const std::vector<std::uint8_t>& image) {
        driver->SetCallbacks([this](int p) { progress.push_back(p); }, {});
        driver->SetImage(image.data(), static_cast<std::uint32_t>(image.size()));
        return driver->Flash(true);
    }

    std::string traceText() const {
        std::ifstream in(dir.path() / "trace.txt");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test::TempDir dir;
    VirtualClock clock;
    sim::Bench bench{clock};
    std::vector<std::uint8_t> old;
    sim::SimDrive* drive = nullptr;
    std::unique_ptr<PortTrace> trace;
    SerialFlash* flash = nullptr;  // owned by the driver
    std::unique_ptr<TSerialDriver> driver;
    std::vector<int> progress;
};

// What the flash holds after a run, by address range.
enum class Holds { Image, Erased, Old };

struct ChipCase {
    const char* name;
    const char* part;  // null: no chip, the bus floats
    std::optional<std::uint8_t> status;
    int code;
    int type;
    int row;  // -1: no row
    // [0, image) and [image, erasedEnd) and the rest.
    Holds start;
    std::uint32_t erasedEnd;
    Holds rest;
};

// 4 KiB and a partial block of 100 bytes: 17 blocks.
constexpr std::uint32_t kImageBytes = 4 * kKiB + 100;

const ChipCase kChips[] = {
    // SST: protection set at power-up, cleared with EWSR and WRSR; chip erase 60h; AAI words.
    {"SST 25VF040B", "SST25VF040B", std::nullopt, 0, 2, 22, Holds::Image, 512 * kKiB, Holds::Erased},
    // AAI bytes (AFh); verified with 03h, as the part has no 0Bh.
    {"SST 25LF040A", "SST25LF040A", std::nullopt, 0, 2, 12, Holds::Image, 512 * kKiB, Holds::Erased},
    // Type 9 takes REMS (90h) C2/12 first: row 19. Its 4 s chip erase outlasts the 3 s status
    // wait, so the first block is sent while the chip is still busy and never programmed.
    {"MX25L4005", "MX25L4005", std::nullopt, 6, 9, 19, Holds::Erased, 512 * kKiB, Holds::Erased},
    // EF/12 to 90h has no row; ABh's 12 12 is the ST M25P040 row: type 1, erased by its 64 KiB
    // sectors over the image only.
    {"W25X40", "W25X40", std::nullopt, 0, 1, 13, Holds::Image, 64 * kKiB, Holds::Old},
    {"W25X40 protected", "W25X40", 0x1C, 0, 1, 13, Holds::Image, 64 * kKiB, Holds::Old},
    {"Pm25LV040", "Pm25LV040", std::nullopt, 0, 8, 15, Holds::Image, 512 * kKiB, Holds::Erased},
    // Bulk erase 16 s: as the MXIC chip, still busy when programming starts.
    {"S25FL016A", "S25FL016A", std::nullopt, 6, 7, 28, Holds::Erased, 2048 * kKiB, Holds::Erased},
    {"M25P40", "M25P40", std::nullopt, 0, 1, 13, Holds::Image, 64 * kKiB, Holds::Old},
    // 15h answers 1F 64: type 3, which has no erase method. Nothing is erased or written.
    {"AT25F4096", "AT25F4096", std::nullopt, 5, 3, 16, Holds::Old, 0, Holds::Old},
    // FFh to everything: eight tries, no row; the type follows the last try's FFh.
    {"no chip", nullptr, std::nullopt, 4, 1, -1, Holds::Old, 0, Holds::Old},
};

void PrintTo(const ChipCase& c, std::ostream* os) { *os << c.name; }

class SerialFlashChips : public ::testing::TestWithParam<ChipCase> {};

TEST_P(SerialFlashChips, WholeRun) {
    const ChipCase& c = GetParam();
    const sim::SpiFlashPart* part = c.part != nullptr ? sim::findSpiFlashPart(c.part) : nullptr;
    ASSERT_EQ(part == nullptr, c.part == nullptr);
    const std::uint32_t flashBytes = part != nullptr ? part->capacity : 512 * kKiB;
    ChipRig rig(part, flashBytes, c.status);
    ASSERT_EQ(rig.driver->DeviceCount(), 1);
    const std::vector<std::uint8_t> image = pattern(kImageBytes, 7);

    EXPECT_EQ(rig.run(image), c.code == 0);
    EXPECT_EQ(rig.driver->ResultCode(), c.code);
    const SerialFlashState& state = rig.flash->state();
    EXPECT_EQ(numberOf(state.flashType), c.type);
    EXPECT_EQ(state.chip.has_value() ? state.chip->row : -1, c.row);
    EXPECT_FALSE(rig.drive->inFlashMode()) << "flash mode left";

    const std::vector<std::uint8_t> flash = rig.drive->flash();
    ASSERT_EQ(flash.size(), flashBytes);
    const auto expected = [&](Holds holds, std::size_t at) {
        switch (holds) {
            case Holds::Image: return image[at];
            case Holds::Erased: return std::uint8_t{0xFF};
            case Holds::Old: return rig.old[at];
        }
        return std::uint8_t{0};
    };
    std::size_t wrong = 0;
    std::optional<std::size_t> firstWrong;
    for (std::size_t at = 0; at < flash.size(); ++at) {
        const Holds holds = at < image.size() ? c.start : at < c.erasedEnd ? Holds::Erased : c.rest;
        if (flash[at] != expected(holds, at)) {
            ++wrong;
            firstWrong = firstWrong.value_or(at);
        }
    }
    EXPECT_EQ(wrong, 0u) << "first at " << firstWrong.value_or(0);

    if (c.code == 0) {
        // Once before the first block, then after each of the 17; the last is exactly 100.
        ASSERT_EQ(rig.progress.size(), 18u);
        EXPECT_EQ(rig.progress.front(), 0);
        EXPECT_EQ(rig.progress.back(), 100);
        EXPECT_TRUE(std::is_sorted(rig.progress.begin(), rig.progress.end()));
        EXPECT_EQ(rig.progress[1], 6) << "256 of 4196 bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Bench, SerialFlashChips, ::testing::ValuesIn(kChips),
                         [](const ::testing::TestParamInfo<ChipCase>& param) {
                             std::string name = param.param.name;
                             std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

// The 25VF040B takes a word in every auto-address-increment cycle (ADh) and knows no AFh: each
// block goes out as one ADh cycle with the address and two bytes, 127 more with two bytes each,
// then write disable; the verify is a fast read with its dummy byte.
TEST(SerialFlashSst, The25VF040BGetsWordCyclesAndAFastReadBack) {
    auto bus = std::make_shared<std::vector<BusCycle>>();
    ChipRig rig(sim::findSpiFlashPart("SST25VF040B"), 512 * kKiB, std::nullopt, bus);
    const std::vector<std::uint8_t> image = pattern(512, 3);
    ASSERT_TRUE(rig.run(image));

    using Bytes = std::vector<std::uint8_t>;
    const auto isCommand = [](std::uint8_t command) {
        return [command](const BusCycle& c) { return !c.out.empty() && c.out[0] == command; };
    };
    EXPECT_EQ(std::count_if(bus->begin(), bus->end(), isCommand(0xAF)), 0);
    EXPECT_EQ(std::count_if(bus->begin(), bus->end(), isCommand(0xAD)), 256) << "128 a block";
    for (std::uint32_t block = 0; block < 2; ++block) {
        SCOPED_TRACE(block);
        const std::uint8_t* data = image.data() + block * 256;
        const auto first = std::find_if(bus->begin(), bus->end(), [&](const BusCycle& c) {
            return c.out.size() == 6 && c.out[0] == 0xAD && c.out[2] == block;
        });
        ASSERT_NE(first, bus->end());
        EXPECT_EQ(first->out, (Bytes{0xAD, 0x00, static_cast<std::uint8_t>(block), 0x00, data[0], data[1]}));
        // WREN, then the status read until it shows WEL alone, right before it.
        const auto enable = std::find_if(std::make_reverse_iterator(first), bus->rend(), isCommand(0x06));
        ASSERT_NE(enable, bus->rend());
        EXPECT_TRUE(std::all_of(enable.base(), first, [](const BusCycle& c) { return c.out == Bytes{0x05}; }));
        for (std::size_t k = 1; k < 128; ++k) {
            const BusCycle& cycle = *(first + static_cast<std::ptrdiff_t>(k));
            ASSERT_EQ(cycle.out, (Bytes{0xAD, data[2 * k], data[2 * k + 1]})) << "cycle " << k;
            EXPECT_EQ(cycle.in, 0u);
        }
        const auto after = first + 128;
        ASSERT_NE(after, bus->end());
        EXPECT_EQ(after->out, Bytes{0x04}) << "write disable ends the mode";
        const auto verify = std::find_if(after, bus->end(), isCommand(0x0B));
        ASSERT_NE(verify, bus->end());
        EXPECT_EQ(verify->out, (Bytes{0x0B, 0x00, static_cast<std::uint8_t>(block), 0x00}));
        EXPECT_EQ(verify->in, 260u) << "the dummy byte, the block and three more";
    }
    // The fast read's command register is cleared first: 00h, then 0Bh at index 0.
    const std::string trace = rig.traceText();
    const std::string clear = "OP=write CMD=01 REG=0000 VALUE=00 RESULT=ok";
    const std::size_t at = trace.find(clear);
    ASSERT_NE(at, std::string::npos);
    const std::size_t next = trace.find("OP=write", at + clear.size());
    EXPECT_EQ(trace.compare(next, 33, "OP=write CMD=01 REG=0000 VALUE=0B"), 0) << trace.substr(next, 60);
    EXPECT_NE(trace.find("OP=chip CMD=90 MODE=0 MFR=BF DEV=8D TYPE=2 ROW=22 NAME=\"SST(25VF040B)\" RESULT=ok"),
              std::string::npos);
}

TEST(SerialFlashProgress, EveryBlockReportsItsShareAndTheLastReportIsOneHundred) {
    struct Case {
        const char* name;
        std::uint32_t bytes;
        std::vector<int> progress;
    };
    std::vector<int> sixteenBlocks{0};
    for (int block = 1; block <= 16; ++block) {
        sixteenBlocks.push_back(block * 256 * 100 / 4096);
    }
    std::vector<int> sixteenAndOneByte{0};
    for (int block = 1; block <= 16; ++block) {
        sixteenAndOneByte.push_back(block * 256 * 100 / 4097);
    }
    sixteenAndOneByte.push_back(100);
    const Case cases[] = {
        {"one block", 256, {0, 100}},
        {"less than a block", 100, {0, 100}},
        {"sixteen blocks", 4096, sixteenBlocks},
        {"sixteen blocks and a byte", 4097, sixteenAndOneByte},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChipRig rig(sim::findSpiFlashPart("Pm25LV040"), 512 * kKiB);
        const std::vector<std::uint8_t> image = pattern(c.bytes, 11);
        ASSERT_TRUE(rig.run(image));
        EXPECT_EQ(rig.progress, c.progress);
        const std::vector<std::uint8_t> flash = rig.drive->flash();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
        EXPECT_TRUE(std::all_of(flash.begin() + c.bytes, flash.end(), [](std::uint8_t b) { return b == 0xFF; }))
            << "the partial block's padding programs nothing";
    }
}

TEST(SerialFlashChipTable, TheLastMatchingRowWinsAndFFhNeverMatches) {
    struct Case {
        const char* name;
        std::uint8_t manufacturer;
        std::uint8_t device;
        int row;
        std::uint32_t capacity;
        ChipBus bus;
        std::string_view chip;
    };
    const Case cases[] = {
        {"first serial row", 0x9D, 0x7C, 0, 128 * kKiB, ChipBus::Serial, "PMC(M25PLV011)"},
        {"last serial row", 0xEF, 0x42, 34, 512 * kKiB, ChipBus::Serial, "NEX(NX25B40-top)"},
        {"rows 50 and 75 share their ids", 0x7F, 0xAF, 75, 256 * kKiB, ChipBus::Parallel,
         "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"},
        {"bus kind 0", 0xDA, 0x46, 64, 512 * kKiB, ChipBus::ParallelPlain, "WINBOND(W29C040)(+5.0V)"},
        {"last parallel row", 0xDA, 0xC8, 118, 64 * kKiB, ChipBus::ParallelPlain, "WINBOND(W29C512A/W29EE512)"},
        {"the JEDEC row of the MXIC part", 0xC2, 0x20, 18, 512 * kKiB, ChipBus::Serial, "MX25L4005"},
        {"unknown pair", 0xC2, 0x99, -1, 0, ChipBus::Serial, ""},
        {"the unknown row's ids", 0xFF, 0xFF, -1, 0, ChipBus::Serial, ""},
        {"an FFh device id, though row 30 holds it", 0x00, 0xFF, -1, 0, ChipBus::Serial, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ChipRecord> record = lookUpFlashChip(c.manufacturer, c.device);
        ASSERT_EQ(record.has_value(), c.row >= 0);
        if (!record) {
            continue;
        }
        EXPECT_EQ(record->row, c.row);
        EXPECT_EQ(record->chip.capacity, c.capacity);
        EXPECT_EQ(record->chip.bus, c.bus);
        EXPECT_EQ(record->chip.name, c.chip);
    }
    const auto table = flashChipTable();
    EXPECT_EQ(std::count_if(table.begin(), table.end(), [](const FlashChipRow& r) { return r.bus == ChipBus::Serial; }),
              36) << "rows 0..34 and the unknown row";
    EXPECT_EQ(table[119].name, "Unknown Flash Memory");
}

TEST(SerialFlashChipTable, TheManufacturerChoosesTheType) {
    const std::pair<std::uint8_t, int> cases[] = {{0xBF, 2}, {0x1F, 3}, {0xEF, 6}, {0x9D, 8}, {0xC2, 9},
                                                  {0x01, 7}, {0x20, 1}, {0x12, 1}, {0x00, 1}, {0xFF, 1}};
    for (const auto& [manufacturer, type] : cases) {
        EXPECT_EQ(numberOf(flashTypeOf(manufacturer)), type) << int{manufacturer};
    }
}

}  // namespace
}  // namespace tindle
