// The simulated MTK port driver's side of a drive's parallel flash bus: the JEDEC command
// sequences of its flash requests (identification, reads, a page write, byte programs, chip
// erase) as bus cycles, the toggle-bit wait for the chip, and the time each cycle costs.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "sim/parallel_flash_chip.h"
#include "system/clock.h"

namespace tindle::sim {

// The addresses of the command cycles and of the device id.
struct FlashCommandSet {
    std::uint32_t unlock1 = 0x5555;
    std::uint32_t unlock2 = 0x2AAA;
    std::uint32_t deviceIdAddress = 1;
};
// Byte-wide JEDEC parts; and parts in byte mode whose command interface counts A-1.
inline constexpr FlashCommandSet kNormalCommands{0x5555, 0x2AAA, 1};
inline constexpr FlashCommandSet kAlternateCommands{0xAAA, 0x555, 2};

// Time on the debug port. The cost of the cycles is owed and paid on the clock in slices, so a
// run of many cycles costs few clock waits; a wait pays what is owed first.
class FlashBusTime {
public:
    FlashBusTime(Clock& clock, double cycleSeconds, double sliceSeconds);
    void setCosts(double cycleSeconds, double sliceSeconds);
    void cycle();
    void payOwed();
    void pause(double seconds);
    Clock& clock() { return clock_; }

private:
    Clock& clock_;
    Ticks cycle_ = 0;
    Ticks slice_ = 0;
    Ticks owed_ = 0;
};

class MtkFlashHost {
public:
    MtkFlashHost(ParallelFlashChip& chip, FlashBusTime& time) : chip_(chip), time_(time) {}

    // Manufacturer and device id after the three-cycle entry (90h), then the exit (F0h). A chip
    // that does not take the cycles answers its array at the id addresses instead.
    std::array<std::uint8_t, 2> identify(const FlashCommandSet& set);
    std::uint8_t read(std::uint32_t address);
    // A page-write chip: the protection cycles (A0h), the bytes loaded, then the wait for the
    // write; false when the chip was still busy after it.
    bool writePage(std::uint32_t address, std::span<const std::uint8_t> bytes, const FlashCommandSet& set);
    // A sector-erase chip: one program sequence per byte, each waited for; false at the first
    // byte the chip did not finish in time.
    bool programBytes(std::uint32_t address, std::span<const std::uint8_t> bytes, const FlashCommandSet& set);
    bool eraseChip(const FlashCommandSet& set);

private:
    void write(std::uint32_t address, std::uint8_t value);
    void command(const FlashCommandSet& set, std::uint8_t code);
    // Until DQ6 stops toggling between two reads; false after `seconds`.
    bool waitReady(std::uint32_t address, double seconds, double pause);

    ParallelFlashChip& chip_;
    FlashBusTime& time_;
};

}  // namespace tindle::sim
