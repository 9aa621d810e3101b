// Values that the drive firmware defines for the vendor download commands and for its
// low-level flash access through the task-file registers. They live here,
// in one place, so that a package for another drive family changes them together.
#pragma once

#include <array>
#include <cstdint>

namespace tindle {

// CDB bytes 2..5 of the download-mode command (FDh F1h): a 4-character guard text.
// The firmware's text is "TINDLE-FW-DOWNLOAD"; the CDB carries its first four characters.
inline constexpr std::array<std::uint8_t, 4> kDownloadModeGuard{'T', 'I', 'N', 'D'};

// CDB bytes 2..10 of the tray-open model's mode command (F0h 00h): a 9-character signature.
// The firmware's signature is "KTR-SIG1"; the ninth byte is a NUL.
inline constexpr std::array<std::uint8_t, 9> kTrayOpenSignature{'K', 'T', 'R', '-', 'S', 'I', 'G', '1', 0x00};

// The low-level flash unlock packet command (DFh): its two parameter bytes, at CDB positions 2
// and 5. The firmware takes the command only with exactly these values.
inline constexpr std::uint8_t kUnlockParameterAt2 = 0x5A;
inline constexpr std::uint8_t kUnlockParameterAt5 = 0xC3;

// The parameter byte written to the sector-number register with the flash-mode entry command
// (80h) of the drive's task-file mailbox.
inline constexpr std::uint8_t kFlashModeEntryParameter = 0x3C;

}  // namespace tindle
