// A parallel NOR flash chip on a drive's flash bus, behaving as its part's datasheet says: bus
// read and write cycles, the JEDEC unlock-cycle command sequences (identification, byte
// program, sector and chip erase, reset), page writes with their byte-load window, data
// polling (DQ7) and toggle bit (DQ6) while an operation runs, and busy times spent on the clock.
// Its memory is the drive's flash array.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "sim/parallel_flash_part.h"
#include "system/clock.h"

namespace tindle::sim {

// Bits of a cell that no longer program: they stay 1 whatever is written (a worn cell).
struct StuckBits {
    std::uint32_t address = 0;
    std::uint8_t mask = 0;
};

// Status bits read while an operation runs.
namespace parallel_status {
inline constexpr std::uint8_t kDataPolling = 1u << 7;  // DQ7: the complement of the data being written
inline constexpr std::uint8_t kToggle = 1u << 6;       // DQ6: changes on every read
}  // namespace parallel_status

class ParallelFlashChip {
public:
    // `memory` must hold exactly `part.capacity` bytes (else std::invalid_argument).
    ParallelFlashChip(const ParallelFlashPart& part, std::span<std::uint8_t> memory, Clock& clock,
                      std::vector<StuckBits> stuck = {});

    // One bus read cycle. Address bits above the capacity are not decoded. While an operation
    // runs (a page load included) every read answers the status: DQ7 the complement of bit 7 of
    // the byte being written (0 during an erase), DQ6 toggling, the other bits 0. In
    // identification mode the ids; otherwise the array.
    std::uint8_t read(std::uint32_t address);
    // One bus write cycle: a command cycle, a byte to program, or a byte loaded into the page.
    // Ignored while an operation runs; a cycle that does not continue a sequence ends it.
    void write(std::uint32_t address, std::uint8_t value);

    bool busy();

private:
    enum class Mode : std::uint8_t { Array, Identification, PageLoad };
    // Where a command sequence stands: the cycles taken so far.
    enum class Step : std::uint8_t { Idle, Unlocked1, Unlocked2, ProgramArmed, EraseSetup, EraseUnlocked1, EraseUnlocked2 };

    void settle();
    void startBusy(Ticks from, double seconds, std::uint8_t target);
    std::uint8_t statusRead();
    void command(std::uint32_t address, std::uint8_t value);
    void program(std::uint32_t address, std::uint8_t value);
    void eraseSector(std::uint32_t address);
    void load(std::uint32_t address, std::uint8_t value);
    void writePage(Ticks at);
    std::uint8_t stuckAt(std::uint32_t address) const;
    bool isCommandAddress(std::uint32_t address, std::uint32_t unlock) const;

    const ParallelFlashPart& part_;
    std::span<std::uint8_t> memory_;
    Clock& clock_;
    std::vector<StuckBits> stuck_;

    Ticks now_ = 0;  // the clock reading of the cycle being served
    Mode mode_ = Mode::Array;
    Step step_ = Step::Idle;
    Ticks busyUntil_ = 0;
    std::uint8_t target_ = 0xFF;  // the byte being written, for DQ7
    bool toggle_ = false;

    // The page being loaded: its first address, its bytes (FFh where none was loaded), and
    // when the last one came.
    std::uint32_t pageBase_ = 0;
    bool pageOpen_ = false;
    std::vector<std::uint8_t> pageData_;
    Ticks lastLoad_ = 0;
};

// Builds the chip that sits on a drive's parallel flash bus over the drive's flash array, so
// that what the chip programs is what the drive runs. The span lives as long as the drive; the
// clock is the drive's.
using ParallelFlashFactory =
    std::function<std::unique_ptr<ParallelFlashChip>(std::span<std::uint8_t> flash, Clock& clock)>;

ParallelFlashFactory parallelFlashChip(const ParallelFlashPart& part, std::vector<StuckBits> stuck = {});

}  // namespace tindle::sim
