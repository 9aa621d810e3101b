// Constants of the vendor download protocol that several schemes share: segment and piece
// sizes, retry counts, the READ BUFFER and WRITE BUFFER modes, the control byte values of WRITE
// BUFFER mode 05h and the download flags of the extended inquiry.
#pragma once

#include <cstdint>
#include <string_view>

#include "device/cdb.h"

namespace tindle::download {

inline constexpr std::uint32_t kSegmentSize = 65536;     // unit: bytes
inline constexpr std::uint32_t kSmallImageSize = 131072;  // unit: bytes; takes the small-drive schemes
inline constexpr std::uint32_t kSegmentPiece = 4096;      // unit: bytes
inline constexpr std::uint8_t kWholeImage = 255;          // segment number: no segment byte
inline constexpr int kPasses = 3;                          // passes over an image
inline constexpr int kAttempts = 3;                        // attempts of one command
// The one drive model (in its identification text) that takes its firmware with the tray open.
inline constexpr std::string_view kTrayOpenModel = "DVD RW KT-R350C";

// Sends `command` until it succeeds, at most kAttempts times.
template <typename Command>
bool withAttempts(const Command& command) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (command()) {
            return true;
        }
    }
    return false;
}

// Control byte of WRITE BUFFER mode 05h (a vendor signal).
inline constexpr std::uint8_t kPieceControl = 0x00;       // ordinary data
inline constexpr std::uint8_t kLastProfilePiece = 0x7F;   // last piece of a flash profile
inline constexpr std::uint8_t kCommit = 0x80;             // commit what was sent
inline constexpr std::uint8_t kCommitFull = 0xA0;         // final commit of a full image

// READ BUFFER (3Ch) and WRITE BUFFER (3Bh), SPC-4: the modes the download uses.
inline constexpr std::uint8_t kReadBuffer = 0x3C;
inline constexpr std::uint8_t kWriteBuffer = 0x3B;
enum class BufferMode : std::uint8_t {
    VendorSpecific = 0x01,       // READ BUFFER: the microcode read-back and the offset-mode probe
    Data = 0x02,                 // READ BUFFER: the offset-mode read-back
    DownloadSave = 0x05,         // WRITE BUFFER: download microcode and save (schemes B and C)
    DownloadOffsets = 0x06,      // WRITE BUFFER: download microcode with offsets (scheme B2)
    DownloadOffsetsSave = 0x07,  // WRITE BUFFER: the same, and save: scheme B2's commit
};
constexpr std::uint8_t byteOf(BufferMode mode) { return static_cast<std::uint8_t>(mode); }
inline constexpr std::uint8_t kMicrocodeBuffer = 0x01;   // buffer id of schemes B and C
inline constexpr std::uint8_t kOffsetModeBuffer = 0x00;  // buffer id of scheme B2

// The READ BUFFER and WRITE BUFFER CDB: mode, buffer id, 24-bit offset and length, control.
constexpr Cdb bufferCdb(std::uint8_t opcode, std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                        std::uint32_t length, std::uint8_t control) {
    Cdb cdb = makeCdb(opcode);
    cdb[1] = mode;
    cdb[2] = bufferId;
    putBigEndian24(cdb, 3, offset);
    putBigEndian24(cdb, 6, length);
    cdb[9] = control;
    return cdb;
}

// Byte 112 of the extended inquiry data: how the drive takes a scheme B or C download.
inline constexpr std::size_t kDownloadFlagsAt = 112;
inline constexpr std::uint8_t kImageBufferingMask = 0x03;  // bits 0..1: ImageBuffering
inline constexpr std::uint8_t kProfileBuiltIn = 1u << 2;   // the drive needs no flash profile
inline constexpr std::uint8_t kEmptyProfile = 1u << 3;     // 16 zero bytes stand for the profile
inline constexpr std::uint8_t kDescending = 1u << 4;       // segments from the highest one down
// Values of bits 0..1. Any other value is taken as Whole.
enum class ImageBuffering : std::uint8_t {
    Whole = 0,      // the image in one piece
    Segmented = 1,  // the image in 64 KiB segments, each committed on its own
};

}  // namespace tindle::download
