// The pieces every download scheme shares: flash identification, the flash profile upload,
// the block-by-block write with read-back comparison, and the verification after a download.
#include <algorithm>
#include <vector>

#include "device/atapi_device.h"
#include "device/download_protocol.h"
#include "device/flash_profile_store.h"

namespace tindle {
namespace {

using namespace download;

constexpr std::uint32_t kProfileClearBytes = 32768;
constexpr std::uint32_t kEmptyProfileBytes = 16;
constexpr std::uint32_t kFlashBlock = 128;
constexpr std::uint32_t kBlocksPerBank = 512;
constexpr std::uint32_t kRangeRecordsInAnswer = 15;  // 2 + 15 x 8 bytes fill the 128-byte answer
constexpr std::uint32_t kZeroTolerantFirst = 0x2000;
constexpr std::uint32_t kZeroTolerantLast = 0x3FFF;

}  // namespace

bool AtapiDevice::ReadFlashId() {
    if (ExtendedInquiry() && ReadBigEndian16(104) > 4 && ReadBigEndian16(106) != 0xFFFF) {
        const auto data = ReadData();
        std::copy_n(data.begin() + 106, 4, data.begin());
        return true;
    }
    if (!ReadFlashIdVendor()) {
        return false;
    }
    const auto answer = ReadData().first(128);
    return std::any_of(answer.begin(), answer.end(), [](std::uint8_t b) { return b != 0; });
}

bool AtapiDevice::UploadProfile(bool& notFound) {
    if (!buffersUsable()) {
        return false;
    }
    std::fill_n(WriteData().begin(), kProfileClearBytes, std::uint8_t{0});
    if (!ReadFlashId()) {
        return false;
    }
    if (profileBuiltIn_) {
        return true;
    }
    std::vector<std::uint8_t> upload;
    if (emptyProfile_) {
        upload.assign(kEmptyProfileBytes, 0);
    } else {
        std::array<std::uint8_t, 4> flashId{};
        std::copy_n(ReadData().begin(), 4, flashId.begin());
        const auto profile = profiles_ != nullptr ? profiles_->find(flashId) : std::nullopt;
        if (!profile) {
            notFound = true;
            return false;
        }
        upload.assign(profile->entry.begin(), profile->entry.end());
        upload.insert(upload.end(), profile->body.begin(), profile->body.end());
        if (profile->body.size() % 2 != 0) {
            upload.push_back(0);
        }
    }
    if (!blockSizeUsable()) {
        return false;
    }
    const auto total = static_cast<std::uint32_t>(upload.size());
    for (std::uint32_t offset = 0; offset < total; offset += blockSize_) {
        const std::uint32_t length = std::min(blockSize_, total - offset);
        const bool last = offset + length == total;
        std::copy_n(upload.begin() + offset, length, WriteData().begin());
        if (!WriteMicrocode(offset, length, last ? kLastProfilePiece : kPieceControl)) {
            return false;
        }
    }
    return true;
}

bool AtapiDevice::sendPiece(PieceTransfer transfer, std::uint32_t offset, std::uint32_t length,
                            std::uint8_t segment) {
    switch (transfer) {
        case PieceTransfer::Microcode: return WriteMicrocode(offset, length, kPieceControl);
        case PieceTransfer::MicrocodeSegment:
            return WriteMicrocodeSegment(offset, length, kPieceControl, false, segment);
        case PieceTransfer::OffsetMode:
            return withAttempts(
                [&] { return WriteBuffer(byteOf(BufferMode::DownloadOffsets), kOffsetModeBuffer, offset, length, 0); });
    }
    return false;
}

bool AtapiDevice::readPiece(PieceTransfer transfer, std::uint32_t offset, std::uint32_t length) {
    switch (transfer) {
        case PieceTransfer::Microcode:
            // A read that delivers less cannot pass on what an earlier piece left in the buffer.
            std::fill_n(ReadData().begin(), length, std::uint8_t{0});
            return ReadMicrocode(offset, length);
        case PieceTransfer::MicrocodeSegment: return ReadMicrocode(offset, length);
        case PieceTransfer::OffsetMode:
            return withAttempts(
                [&] { return ReadBuffer(byteOf(BufferMode::Data), kOffsetModeBuffer, offset, length, 0); });
    }
    return false;
}

bool AtapiDevice::writeVerified(std::span<const std::uint8_t> data, std::uint32_t pieceSize, PieceTransfer transfer,
                                std::uint8_t segment) {
    const bool offsetMode = transfer == PieceTransfer::OffsetMode;
    const int rounds = offsetMode ? 1 + kAttempts : 1;
    const auto size = static_cast<std::uint32_t>(data.size());
    for (int pass = 0; pass < kPasses; ++pass) {
        bool complete = true;
        for (std::uint32_t offset = 0; offset < size && complete; offset += pieceSize) {
            const std::uint32_t length = std::min(pieceSize, size - offset);
            const auto piece = data.subspan(offset, length);
            std::copy(piece.begin(), piece.end(), WriteData().begin());
            bool same = false;
            for (int round = 0; round < rounds && !same; ++round) {
                if (!sendPiece(transfer, offset, length, segment) || !readPiece(transfer, offset, length)) {
                    if (offsetMode) {
                        return false;
                    }
                    break;
                }
                same = std::equal(piece.begin(), piece.end(), ReadData().begin());
            }
            complete = same;
        }
        if (complete) {
            return true;
        }
    }
    return false;
}

bool AtapiDevice::WriteImageVerified(std::span<const std::uint8_t> image) {
    if (!blockSizeUsable() || !buffersUsable()) {
        return false;
    }
    return writeVerified(image, blockSize_, PieceTransfer::Microcode, kWholeImage);
}

bool AtapiDevice::WriteSegmentVerified(std::span<const std::uint8_t> image, std::uint32_t blockSize,
                                       std::uint8_t segment) {
    if (blockSize == 0 || blockSize > kBufferSize || !buffersUsable()) {
        return false;
    }
    std::span<const std::uint8_t> data = image;
    if (segment != kWholeImage) {
        const std::size_t start = std::size_t{segment} * kSegmentSize;
        if (start + kSegmentSize > image.size()) {
            return false;  // the segment lies beyond the image
        }
        data = image.subspan(start, kSegmentSize);
    }
    // Whole pieces only: a tail that no piece covers would never reach the flash.
    if (data.empty() || data.size() % blockSize != 0) {
        return false;
    }
    return writeVerified(data, blockSize, PieceTransfer::MicrocodeSegment, segment);
}

bool AtapiDevice::VerifyReadBack(std::span<const std::uint8_t> image, bool fullImage) {
    WaitReady(30);
    bool compareAll = fullImage;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    if (!compareAll && ReadPreservedRanges()) {
        const std::uint32_t n = std::uint32_t{ReadData()[0]} + ReadData()[1];
        if (n == 0) {
            compareAll = true;
        } else if (n > kRangeRecordsInAnswer) {
            // The ranges would lie beyond the 128 bytes the drive answered: what is there is
            // not the drive's, so nothing can be trusted to be skipped.
            return false;
        } else {
            first = ReadBigEndian32(2);
            last = ReadBigEndian32(8 * n - 2);
        }
    }
    const auto blocks = static_cast<std::uint32_t>(image.size() / kFlashBlock);
    for (std::uint32_t j = 0; j < blocks; ++j) {
        if (!ReadFlashBlock(static_cast<std::uint8_t>(j / kBlocksPerBank),
                            static_cast<std::uint16_t>((j % kBlocksPerBank) * kFlashBlock))) {
            return false;
        }
        const auto read = ReadData();
        for (std::uint32_t k = 0; k < kFlashBlock; ++k) {
            const std::uint32_t p = j * kFlashBlock + k;
            if (!compareAll && p >= first && p <= last) {
                continue;
            }
            if (read[k] == image[p]) {
                continue;
            }
            if (p >= kZeroTolerantFirst && p <= kZeroTolerantLast && read[k] == 0) {
                continue;
            }
            return false;
        }
    }
    return true;
}

}  // namespace tindle
