// The serial flash command bytes: the steps of a run and the byte each flash type uses for
// them, and the few chips whose datasheets call for other cycles than their type's.
#pragma once

#include <cstdint>
#include <optional>

#include "lowlevel/serial_flash_chips.h"

namespace tindle {

// The steps the command list is prepared for.
enum class FlashStep : std::uint8_t {
    WriteEnable,
    WriteDisable,
    ReadStatus,
    WriteStatus,
    EnableStatusWrite,  // SST EWSR; a type without it keeps the list it had
    ChipErase,
    PageProgram,        // the types that program a page per command
    VerifyRead,
};

// The command byte of a step for a type; none where the type has no such command.
std::optional<std::uint8_t> flashCommand(FlashType type, FlashStep step);

// Identification commands, tried in this order in both modes.
inline constexpr std::uint8_t kReadIdPair = 0x90;     // with three address bytes
inline constexpr std::uint8_t kReadSignature = 0xAB;  // with three dummy bytes
inline constexpr std::uint8_t kAtmelReadId = 0x15;
inline constexpr std::uint8_t kJedecReadId = 0x9F;

inline constexpr std::uint8_t kSectorErase = 0xD8;  // the type-1 erase, one sector a command
inline constexpr std::uint8_t kAaiByteProgram = 0xAF;
inline constexpr std::uint8_t kAaiWordProgram = 0xAD;

// Where a chip's datasheet and its type's cycles disagree beyond doubt. Each is a correction
// the run makes for exactly these ids; every other chip gets its type's cycles.
struct ChipCycles {
    // SST 25VF040B (DS25051) and 25VF080B (DS25045): ADh is AAI *word* program, two data bytes
    // a cycle (the first with the address), and AFh is no command of theirs.
    bool aaiWord = false;
    // SST 25LF040A (S71242) and the 25VF040 it shares its ids with: no high-speed read (0Bh);
    // the verify reads with 03h.
    bool verifyWithRead = false;
};
ChipCycles chipCycles(std::uint8_t manufacturerId, std::uint8_t deviceId);

}  // namespace tindle
