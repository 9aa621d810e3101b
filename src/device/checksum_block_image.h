// What an image needs before the checksum-block download (scheme D) can send it: a 36-byte
// header, a payload of whole 16 KiB blocks (1..255 of them, the count travels in one byte) and
// a 4-byte trailer holding the payload's 16-bit byte sum and BSD checksum, low bytes first.
// The packager checks a plain part with it before a drive ever sees the part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tindle {

// The layout of a checksum-block image (unit: bytes).
namespace checksum_block {
inline constexpr std::size_t kHeader = 36;
inline constexpr std::size_t kTrailer = 4;
inline constexpr std::size_t kBlock = 16384;
inline constexpr std::size_t kMaxBlocks = 255;
}  // namespace checksum_block

// The 16-bit sum of the bytes.
std::uint16_t byteSum16(std::span<const std::uint8_t> bytes);
// The BSD 16-bit checksum: rotate right by one bit, then add the byte.
std::uint16_t bsdChecksum(std::span<const std::uint8_t> bytes);

enum class ChecksumImageFault {
    TooShort,         // no room for header, one block and trailer
    PartialBlock,     // the payload does not end on a 16 KiB block boundary
    TooManyBlocks,    // more than 255 blocks
    TrailerMismatch,  // the trailer holds other sums than the payload's
};

struct ChecksumImageCheck {
    std::optional<ChecksumImageFault> fault;  // empty: the download can send the image
    std::uint16_t sum = 0;                    // of the payload, when it was computed
    std::uint16_t bsd = 0;
    std::size_t blocks = 0;                   // whole blocks in the payload, when counted
};

ChecksumImageCheck checkChecksumBlockImage(std::span<const std::uint8_t> image);

// One clause for a message: "its payload of 1000 bytes is not whole 16384-byte blocks".
std::string describeChecksumImageFault(ChecksumImageFault fault, std::size_t imageSize);

}  // namespace tindle
