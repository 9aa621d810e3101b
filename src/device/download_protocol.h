// Constants of the vendor download protocol that several schemes share: segment and piece
// sizes, retry counts and the control byte values of WRITE BUFFER mode 05h.
#pragma once

#include <cstdint>

namespace tindle::download {

inline constexpr std::uint32_t kSegmentSize = 65536;     // unit: bytes
inline constexpr std::uint32_t kSmallImageSize = 131072;  // unit: bytes
inline constexpr std::uint32_t kSegmentPiece = 4096;      // unit: bytes
inline constexpr std::uint8_t kWholeImage = 255;          // segment number: no segment byte
inline constexpr int kPasses = 3;                          // passes over an image
inline constexpr int kAttempts = 3;                        // attempts of one command

// Control byte of WRITE BUFFER mode 05h (a vendor signal).
inline constexpr std::uint8_t kPieceControl = 0x00;       // ordinary data
inline constexpr std::uint8_t kLastProfilePiece = 0x7F;   // last piece of a flash profile
inline constexpr std::uint8_t kCommit = 0x80;             // commit what was sent
inline constexpr std::uint8_t kCommitFull = 0xA0;         // final commit of a full image

}  // namespace tindle::download
