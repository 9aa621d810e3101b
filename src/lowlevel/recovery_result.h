// The outcome codes of the two recovery routes. The drivers keep the number; the enums name
// every value a run can leave, and nothing else. Their texts are for the trace and the logs.
#pragma once

#include <cstdint>
#include <string_view>

namespace tindle {

// MtkDriver::ResultCode, one byte; 0 until a run ends.
enum class MtkResult : std::uint8_t {
    Success = 0,
    FlashReadFailed = 8,         // a 256-byte flash read failed (preserved range or dump)
    ProgramFailed = 9,           // a 128-byte block could not be programmed in 6 attempts
    EraseFailed = 10,            // the chip erase failed
    VerifyFailed = 11,           // a 128-byte block did not verify in 6 attempts
    ChipUnidentified = 13,       // the flash chip could not be identified (or not reached)
    PreserveBeyondChip = 17,     // the preserved range reaches beyond the chip or the image
    BackupFileFailed = 18,       // a dump's backup file could not be created or written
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

constexpr std::string_view toText(MtkResult result) {
    switch (result) {
        case MtkResult::Success: return "programmed";
        case MtkResult::FlashReadFailed: return "flash read failed";
        case MtkResult::ProgramFailed: return "block not programmed";
        case MtkResult::EraseFailed: return "chip erase failed";
        case MtkResult::VerifyFailed: return "block did not verify";
        case MtkResult::ChipUnidentified: return "flash chip not identified";
        case MtkResult::PreserveBeyondChip: return "preserved range beyond the chip";
        case MtkResult::BackupFileFailed: return "backup file not written";
        case MtkResult::PostFlashVerifyFailed: return "check after the run failed";
    }
    return "unknown MTK result";
}

constexpr std::string_view toText(SerialResult result) {
    switch (result) {
        case SerialResult::Success: return "programmed";
        case SerialResult::NoBasePort: return "slot without base port";
        case SerialResult::NoSlotSelected: return "no slot selected";
        case SerialResult::FlashModeRefused: return "flash mode refused";
        case SerialResult::FlashTypeUnknown: return "flash type unknown";
        case SerialResult::EraseFailed: return "no erase method";
        case SerialResult::VerifyFailed: return "block did not verify";
    }
    return "unknown serial result";
}

}  // namespace tindle
