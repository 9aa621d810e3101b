// The serial flash parts the bench knows, one record each, written once from their datasheets.
// Busy times are the datasheets' typical values; docs/sim.md lists where each comes from.
#include <algorithm>

#include "sim/spi_flash_part.h"

namespace tindle::sim {
namespace {

constexpr std::uint32_t kKiB = 1024;

using Op = SpiOperation;

// Protection tables, indexed by status bits 2..5.
constexpr ProtectedArea top(std::uint32_t capacity, std::uint32_t bytes) { return {capacity - bytes, capacity}; }

// Block-protect values 1..`halvings` lock the upper 2^-halvings of the array, doubling with
// each step up to the upper half; higher values lock everything. `bpMask` holds the BP bits the
// part has (of the index, status bits 2..5); the others do not count.
constexpr std::array<ProtectedArea, 16> upperFractionsOrAll(std::uint32_t capacity, std::size_t bpMask,
                                                            std::uint32_t halvings) {
    std::array<ProtectedArea, 16> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::size_t bp = i & bpMask;
        if (bp == 0) {
            table[i] = {};
        } else if (bp <= halvings) {
            table[i] = top(capacity, capacity >> (halvings + 1 - bp));
        } else {
            table[i] = {0, capacity};
        }
    }
    return table;
}

// BP2..BP0: none, upper 1/8, 1/4, 1/2, then everything for BP2 set; bit 5 does not count.
constexpr std::array<ProtectedArea, 16> upperEighthsOrAll(std::uint32_t capacity) {
    return upperFractionsOrAll(capacity, 7u, 3);
}

// SST 25LF040A: BP1..BP0 only: none, upper 1/4, upper 1/2, all.
constexpr std::array<ProtectedArea, 16> upperQuartersOrAll(std::uint32_t capacity) {
    return upperFractionsOrAll(capacity, 3u, 2);
}

// Spansion S25FL016A: upper 1/32, 1/16, 1/8, 1/4, 1/2, then all.
constexpr std::array<ProtectedArea, 16> upperSixtyFourthsOrAll(std::uint32_t capacity) {
    return upperFractionsOrAll(capacity, 7u, 5);
}

// Winbond: the same as upper eighths, with bit 5 (TB) moving the area to the bottom of the array.
constexpr std::array<ProtectedArea, 16> topOrBottom(std::uint32_t capacity) {
    std::array<ProtectedArea, 16> table = upperEighthsOrAll(capacity);
    for (std::size_t i = 8; i < table.size(); ++i) {
        const ProtectedArea upper = table[i];
        if (upper.first != 0) {
            table[i] = {0, upper.end - upper.first};
        }
    }
    return table;
}

// SST 25VF040B (DS25051): 4 KiB sectors, 32 and 64 KiB overlay blocks, byte program and AAI word
// program, EWSR or WREN before WRSR. Typical: sector/block erase 18 ms, chip erase 35 ms, byte
// program 7 us. 70h/80h (busy on SO in AAI mode) are not modelled.
constexpr std::array kSst25vf040b{
    SpiCommand{0x03, Op::Read},
    SpiCommand{0x0B, Op::FastRead},
    SpiCommand{0x20, Op::Erase, 4 * kKiB, 0.018},
    SpiCommand{0x52, Op::Erase, 32 * kKiB, 0.018},
    SpiCommand{0xD8, Op::Erase, 64 * kKiB, 0.018},
    SpiCommand{0x60, Op::ChipErase, 0, 0.035},
    SpiCommand{0xC7, Op::ChipErase, 0, 0.035},
    SpiCommand{0x02, Op::ByteProgram, 0, 0.000007},
    SpiCommand{0xAD, Op::AaiWordProgram, 0, 0.000007},
    SpiCommand{0x05, Op::ReadStatus},
    SpiCommand{0x50, Op::EnableWriteStatus},
    SpiCommand{0x01, Op::WriteStatus},
    SpiCommand{0x06, Op::WriteEnable},
    SpiCommand{0x04, Op::WriteDisable},
    SpiCommand{0x90, Op::ReadIdPair},
    SpiCommand{0xAB, Op::ReadIdPair},
    SpiCommand{0x9F, Op::ReadIdBytes},
};

// SST 25LF040A (S71242): 33 MHz read 03h only (no high-speed read), 4 KiB sectors and 32 KiB
// blocks, byte program and AAI byte program (AFh), status writes only after EWSR. Typical:
// sector/block erase 18 ms, chip erase 70 ms, byte program 14 us.
constexpr std::array kSst25lf040a{
    SpiCommand{0x03, Op::Read},
    SpiCommand{0x20, Op::Erase, 4 * kKiB, 0.018},
    SpiCommand{0x52, Op::Erase, 32 * kKiB, 0.018},
    SpiCommand{0x60, Op::ChipErase, 0, 0.070},
    SpiCommand{0x02, Op::ByteProgram, 0, 0.000014},
    SpiCommand{0xAF, Op::AaiByteProgram, 0, 0.000014},
    SpiCommand{0x05, Op::ReadStatus},
    SpiCommand{0x50, Op::EnableWriteStatus},
    SpiCommand{0x01, Op::WriteStatus},
    SpiCommand{0x06, Op::WriteEnable},
    SpiCommand{0x04, Op::WriteDisable},
    SpiCommand{0x90, Op::ReadIdPair},
    SpiCommand{0xAB, Op::ReadIdPair},
};

// Macronix MX25L4005: RDID 9Fh C2 20 13, RES ABh 12h, REMS 90h C2/12; 4 KiB sectors (20h),
// 64 KiB blocks (52h or D8h), chip erase 60h or C7h. Typical: page program 1.4 ms, sector erase
// 60 ms, block erase 1 s; chip erase 4 s and status write 5 ms are unconfirmed readings.
constexpr std::array kMx25l4005{
    SpiCommand{0x03, Op::Read},
    SpiCommand{0x0B, Op::FastRead},
    SpiCommand{0x20, Op::Erase, 4 * kKiB, 0.060},
    SpiCommand{0x52, Op::Erase, 64 * kKiB, 1.0},
    SpiCommand{0xD8, Op::Erase, 64 * kKiB, 1.0},
    SpiCommand{0x60, Op::ChipErase, 0, 4.0},
    SpiCommand{0xC7, Op::ChipErase, 0, 4.0},
    SpiCommand{0x02, Op::PageProgram, 0, 0.0014},
    SpiCommand{0x05, Op::ReadStatus},
    SpiCommand{0x01, Op::WriteStatus, 0, 0.005},
    SpiCommand{0x06, Op::WriteEnable},
    SpiCommand{0x04, Op::WriteDisable},
    SpiCommand{0x9F, Op::ReadIdBytes},
    SpiCommand{0xAB, Op::ReadSignature},
    SpiCommand{0x90, Op::ReadIdPair},
};

// Winbond W25X40 (W25X10/20/40/80 datasheet): JEDEC EF 30 13, 90h EF/12, ABh 12h; 4 KiB
// sectors (20h), 64 KiB blocks (D8h), chip erase C7h or 60h; TB (status bit 5) selects top or
// bottom protection. Typical: page program 1.5 ms, sector erase 150 ms, block erase 1 s, chip
// erase 4 s, status write 10 ms (unconfirmed readings). 3Bh (dual output) is not modelled.
constexpr std::array kW25x40{
    SpiCommand{0x03, Op::Read},
    SpiCommand{0x0B, Op::FastRead},
    SpiCommand{0x20, Op::Erase, 4 * kKiB, 0.150},
    SpiCommand{0xD8, Op::Erase, 64 * kKiB, 1.0},
    SpiCommand{0xC7, Op::ChipErase, 0, 4.0},
    SpiCommand{0x60, Op::ChipErase, 0, 4.0},
    SpiCommand{0x02, Op::PageProgram, 0, 0.0015},
    SpiCommand{0x05, Op::ReadStatus},
    SpiCommand{0x01, Op::WriteStatus, 0, 0.010},
    SpiCommand{0x06, Op::WriteEnable},
    SpiCommand{0x04, Op::WriteDisable},
    SpiCommand{0xAB, Op::ReadSignature},
    SpiCommand{0x90, Op::ReadIdPair},
    SpiCommand{0x9F, Op::ReadIdBytes},
};

// PMC Pm25LV040: RDID ABh (three dummy bytes) 9Dh then 7Eh; 4 KiB sectors (D7h), 64 KiB blocks
// (D8h), chip erase C7h. Typical 2 ms page program and 40 ms sector, block or chip erase as the
// Pm25LV family gives them (unconfirmed for this part); no status-write time could be read, so a
// status write completes at once. Its JEDEC 9Fh answer could not be confirmed and is not
// modelled (9Fh answers FFh).
constexpr std::array kPm25lv040{
    SpiCommand{0x03, Op::Read},
    SpiCommand{0x0B, Op::FastRead},
    SpiCommand{0xD7, Op::Erase, 4 * kKiB, 0.040},
    SpiCommand{0xD8, Op::Erase, 64 * kKiB, 0.040},
    SpiCommand{0xC7, Op::ChipErase, 0, 0.040},
    SpiCommand{0x02, Op::PageProgram, 0, 0.002},
    SpiCommand{0x05, Op::ReadStatus},
    SpiCommand{0x01, Op::WriteStatus},
    SpiCommand{0x06, Op::WriteEnable},
    SpiCommand{0x04, Op::WriteDisable},
    SpiCommand{0xAB, Op::ReadIdPair},
};

// Spansion S25FL016A: RDID 9Fh 01 02 14, READ_ID 90h 01/14, RES ABh 14h; 64 KiB sectors only
// (D8h), bulk erase C7h. Typical page program 1.5 ms, sector erase 0.5 s, bulk erase 16 s,
// status write 15 ms (unconfirmed readings).
constexpr std::array kS25fl016a{
    SpiCommand{0x03, Op::Read},
    SpiCommand{0x0B, Op::FastRead},
    SpiCommand{0xD8, Op::Erase, 64 * kKiB, 0.5},
    SpiCommand{0xC7, Op::ChipErase, 0, 16.0},
    SpiCommand{0x02, Op::PageProgram, 0, 0.0015},
    SpiCommand{0x05, Op::ReadStatus},
    SpiCommand{0x01, Op::WriteStatus, 0, 0.015},
    SpiCommand{0x06, Op::WriteEnable},
    SpiCommand{0x04, Op::WriteDisable},
    SpiCommand{0x9F, Op::ReadIdBytes},
    SpiCommand{0x90, Op::ReadIdPair},
    SpiCommand{0xAB, Op::ReadSignature},
};

// ST M25P40 (the 25 MHz datasheet of 2003): RES ABh signature 12h and no other identification;
// 64 KiB sectors (D8h), bulk erase C7h. Typical page program 1.5 ms, sector erase 2 s, bulk
// erase 5 s; status write 5 ms (unconfirmed reading).
constexpr std::array kM25p40{
    SpiCommand{0x03, Op::Read},
    SpiCommand{0x0B, Op::FastRead},
    SpiCommand{0xD8, Op::Erase, 64 * kKiB, 2.0},
    SpiCommand{0xC7, Op::ChipErase, 0, 5.0},
    SpiCommand{0x02, Op::PageProgram, 0, 0.0015},
    SpiCommand{0x05, Op::ReadStatus},
    SpiCommand{0x01, Op::WriteStatus, 0, 0.005},
    SpiCommand{0x06, Op::WriteEnable},
    SpiCommand{0x04, Op::WriteDisable},
    SpiCommand{0xAB, Op::ReadSignature},
};

// Atmel AT25F4096 (2454C): opcodes "0000 X110" and so on (bit 3 not decoded), RDID 15h 1F 64,
// 64 KiB sectors (52h), chip erase 62h, program 02h up to a 256-byte page; WRSR self-timed.
// The typical times (program 2.5 ms a page, sector erase 1.1 s, chip erase 4.4 s, status write
// 10 ms) are unconfirmed readings.
constexpr std::array kAt25f4096{
    SpiCommand{0x03, Op::Read},
    SpiCommand{0x52, Op::Erase, 64 * kKiB, 1.1},
    SpiCommand{0x62, Op::ChipErase, 0, 4.4},
    SpiCommand{0x02, Op::PageProgram, 0, 0.0025},
    SpiCommand{0x05, Op::ReadStatus},
    SpiCommand{0x01, Op::WriteStatus, 0, 0.010},
    SpiCommand{0x06, Op::WriteEnable},
    SpiCommand{0x04, Op::WriteDisable},
    SpiCommand{0x15, Op::ReadIdBytes},
};

constexpr std::uint32_t k512KiB = 512 * kKiB;
constexpr std::uint32_t k2MiB = 2048 * kKiB;

// Status bits written by WRSR: BP0..BP2 (2..4), BP3 or TB (5) where the part has it, and the
// lock bit 7 (SST BPL, SRWD, Atmel WPEN) whose lock needs WP# low, which the drive never drives.
constexpr std::array<SpiFlashPart, 8> kParts{{
    {"SST25VF040B", "SST25VF040B 4 Mbit SPI Serial Flash, DS25051", k512KiB, 0xBF, 0x8D, 0xFF,
     {0xBF, 0x25, 0x8D}, 3, 0x00, kSst25vf040b, 0x1C, 0xBC, StatusWriteGate::Either,
     upperEighthsOrAll(k512KiB)},
    {"SST25LF040A", "SST25LF040A 4 Mbit SPI Serial Flash, S71242", k512KiB, 0xBF, 0x44, 0xFF, {}, 0, 0x00,
     kSst25lf040a, 0x0C, 0x8C, StatusWriteGate::EnableWriteStatus, upperQuartersOrAll(k512KiB)},
    {"MX25L4005", "Macronix MX25L4005 4M-bit CMOS serial flash", k512KiB, 0xC2, 0x12, 0x12, {0xC2, 0x20, 0x13},
     3, 0x00, kMx25l4005, 0x00, 0x9C, StatusWriteGate::WriteEnable, upperEighthsOrAll(k512KiB)},
    {"W25X40", "Winbond W25X10/20/40/80 serial flash with 4KB sectors", k512KiB, 0xEF, 0x12, 0x12,
     {0xEF, 0x30, 0x13}, 3, 0x00, kW25x40, 0x00, 0xBC, StatusWriteGate::WriteEnable, topOrBottom(k512KiB)},
    {"Pm25LV040", "PMC Pm25LV040 4 Mbit serial flash", k512KiB, 0x9D, 0x7E, 0xFF, {}, 0, 0x00, kPm25lv040, 0x00,
     0x9C, StatusWriteGate::WriteEnable, upperEighthsOrAll(k512KiB)},
    {"S25FL016A", "Spansion S25FL016A 16 Megabit SPI flash", k2MiB, 0x01, 0x14, 0x14, {0x01, 0x02, 0x14}, 3,
     0x00, kS25fl016a, 0x00, 0x9C, StatusWriteGate::WriteEnable, upperSixtyFourthsOrAll(k2MiB)},
    {"M25P40", "ST M25P40 4 Mbit serial flash, 25 MHz SPI (2003)", k512KiB, 0xFF, 0xFF, 0x12, {}, 0, 0x00,
     kM25p40, 0x00, 0x9C, StatusWriteGate::WriteEnable, upperEighthsOrAll(k512KiB)},
    {"AT25F4096", "Atmel AT25F4096 4-megabit SPI serial flash, 2454C", k512KiB, 0xFF, 0xFF, 0xFF,
     {0x1F, 0x64, 0x00}, 2, 0x08, kAt25f4096, 0x00, 0x9C, StatusWriteGate::WriteEnable,
     upperEighthsOrAll(k512KiB)},
}};

}  // namespace

std::span<const SpiFlashPart> spiFlashParts() { return kParts; }

const SpiFlashPart* findSpiFlashPart(std::string_view name) {
    const auto found = std::find_if(kParts.begin(), kParts.end(), [&](const SpiFlashPart& p) { return p.name == name; });
    return found != kParts.end() ? &*found : nullptr;
}

}  // namespace tindle::sim
