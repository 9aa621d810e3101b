// The outcome codes of the two recovery routes. The drivers keep the number; the enums name
// every value a run can leave, and nothing else.
#pragma once

#include <cstdint>

namespace tindle {

// MtkDriver::ResultCode, one byte; 0 until a run ends.
enum class MtkResult : std::uint8_t {
    Success = 0,
    FlashReadFailed = 8,         // a 256-byte flash read failed (preserved range or dump)
    ProgramFailed = 9,           // a 128-byte block could not be programmed in 6 attempts
    EraseFailed = 10,            // the chip erase failed
    VerifyFailed = 11,           // a 128-byte block did not verify in 6 attempts
    ChipUnidentified = 13,       // the flash chip could not be identified (or not reached)
    PreserveBeyondChip = 17,     // the preserved range reaches beyond the chip
    PostFlashVerifyFailed = 208, // set by the flash worker: the check after a good run failed
};

// TSerialDriver::ResultCode, 32 bits.
enum class SerialResult : std::int32_t {
    Success = 0,
    NoBasePort = 1,         // the selected slot has no base port
    NoSlotSelected = 2,     // no valid slot is selected
    FlashModeRefused = 3,   // the drive did not enter flash mode
    FlashTypeUnknown = 4,   // the flash-mode variant or the chip could not be determined
    EraseFailed = 5,        // flash type without an erase method
    VerifyFailed = 6,       // a programmed block did not read back equal to the image
};

constexpr std::uint8_t codeOf(MtkResult result) { return static_cast<std::uint8_t>(result); }
constexpr std::int32_t codeOf(SerialResult result) { return static_cast<std::int32_t>(result); }

}  // namespace tindle
