// The flash chips a drive's flash mode can find, as one table of data: the serial (SPI) chips
// first, then the parallel ones, each with the identification pair it answers, its bus kind,
// capacity, sector size and name; the flash type each manufacturer id selects; and the lookup
// in which the last matching row wins.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tindle {

// The chip family a manufacturer id selects; the values are the numbers the route reports.
// It decides the command bytes, the erase and the programming of a chip.
enum class FlashType : std::uint8_t {
    Unknown = 0,   // after a reset, before any identification
    Generic = 1,   // ST and every manufacturer not named below
    Sst = 2,       // auto-address-increment programming, EWSR before a status write
    Atmel = 3,     // no erase method: the run stops before anything is erased
    Winbond = 6,
    Spansion = 7,  // AMD / Spansion
    Pmc = 8,
    Mxic = 9,
};

FlashType flashTypeOf(std::uint8_t manufacturerId);
constexpr int numberOf(FlashType type) { return static_cast<int>(type); }

// How a chip sits on the drive's controller: only serial chips are erased by the run.
enum class ChipBus : std::uint8_t {
    ParallelPlain = 0,  // a parallel chip the table marks apart (bus kind 0)
    Parallel = 1,
    Serial = 2,
};

struct FlashChipRow {
    std::uint8_t manufacturerId = 0xFF;
    std::uint8_t deviceId = 0xFF;
    ChipBus bus = ChipBus::Serial;
    std::uint32_t capacity = 0;    // unit: bytes; 0 stands for 64 KiB
    std::uint32_t sectorSize = 0;  // unit: bytes; 0 where the table gives none (parallel chips)
    std::string_view name;
};

// A copy of the row identification took, with its place in the table.
struct ChipRecord {
    int row = -1;
    FlashChipRow chip;
};

inline constexpr std::size_t kFlashChipRows = 120;
std::span<const FlashChipRow, kFlashChipRows> flashChipTable();

// Every row whose ids equal the pair is taken in turn, so the last one wins; an id of FFh never
// matches (what a floating bus answers). A capacity of 0 is taken as 64 KiB.
std::optional<ChipRecord> lookUpFlashChip(std::uint8_t manufacturerId, std::uint8_t deviceId);

}  // namespace tindle
