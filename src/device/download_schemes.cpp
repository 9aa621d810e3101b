// The five download schemes: A (legacy blocks with their own checksum), B (segments with a
// flash profile, or B2, offset mode), C (small images), D (checksum blocks) and E (the
// tray-open model).
#include <algorithm>

#include "device/atapi_device.h"
#include "device/checksum_block_image.h"
#include "device/download_protocol.h"
#include "device/firmware_signatures.h"

namespace tindle {
namespace {

using namespace download;

constexpr std::uint32_t kLegacyBlock = 4096;
constexpr std::uint32_t kTrayOpenBlock = 16384;
constexpr std::uint32_t kTrayOpenTail = 16;
constexpr std::int32_t kDownloadTimeoutSeconds = 120;
constexpr double kReadyWaitSeconds = 60;
constexpr double kSegmentPauseStandard = 3.0;
constexpr double kSegmentPauseSmall = 1.0;

std::uint8_t finalCommit(bool fullImage) {
    return fullImage ? kCommitFull : kCommit;
}

}  // namespace

bool AtapiDevice::DownloadLegacy(std::span<const std::uint8_t> image) {
    if (!buffersUsable()) {
        return false;
    }
    // A drive whose current revision starts with "0" is ready for the blocks as it is.
    const DeviceEntry* current = CurrentDeviceEntry();
    const bool prepared = current != nullptr && current->revision[0] == '0';
    if (!prepared && !PrepareLegacyDownload()) {
        return false;
    }
    const auto size = static_cast<std::uint32_t>(image.size());
    const std::uint32_t blocks = size / kLegacyBlock;
    bool complete = false;
    for (int pass = 0; pass < kPasses && !complete; ++pass) {
        complete = true;
        for (std::uint32_t j = 0; j < blocks; ++j) {
            auto out = WriteData();
            std::fill_n(out.begin(), kLegacyBlock, std::uint8_t{0});
            const auto block = image.subspan(std::size_t{j} * kLegacyBlock, kLegacyBlock);
            std::copy(block.begin(), block.end(), out.begin());
            const std::uint16_t sum = byteSum16(block);
            out[kLegacyBlock] = static_cast<std::uint8_t>(sum);
            out[kLegacyBlock + 1] = static_cast<std::uint8_t>(sum >> 8);
            if (!SendLegacyBlock(j * kLegacyBlock, kLegacyBlock)) {
                complete = false;
                break;
            }
        }
    }
    return complete && FinishLegacyDownload(size);
}

std::optional<AtapiDevice::DownloadLayout> AtapiDevice::readDownloadFlags(std::uint32_t size) {
    DownloadLayout layout;
    if (ExtendedInquiry()) {
        const std::uint8_t flags = ReadData()[kDownloadFlagsAt];
        profileBuiltIn_ = (flags & kProfileBuiltIn) != 0;
        emptyProfile_ = (flags & kEmptyProfile) != 0;
        layout.split = (flags & kImageBufferingMask) == static_cast<std::uint8_t>(ImageBuffering::Segmented);
        layout.descending = (flags & kDescending) != 0;
    }
    if (layout.split || size == kSmallImageSize) {
        layout.segments = size / kSegmentSize;
        // Segments are whole 64 KiB pieces of the image; anything else would leave part of
        // the image unsent while the download reports success.
        if (layout.segments == 0 || size % kSegmentSize != 0) {
            return std::nullopt;
        }
    }
    return layout;
}

bool AtapiDevice::DownloadStandard(std::span<const std::uint8_t> image, bool fullImage) {
    SetTimeout(kDownloadTimeoutSeconds);
    WaitReady(kReadyWaitSeconds);
    if (!ReadBufferProbe()) {
        if (EnterDownloadMode() || EnterDownloadModePlain()) {
            return downloadOffsetMode(image);
        }
    }
    StopUnit();
    const auto size = static_cast<std::uint32_t>(image.size());
    std::optional<DownloadLayout> layout = readDownloadFlags(size);
    if (!layout) {
        return false;
    }
    if (!layout->split || size == kSmallImageSize) {
        layout->descending = true;
    }
    return segmentedDownload(image, fullImage, *layout);
}

bool AtapiDevice::segmentedDownload(std::span<const std::uint8_t> image, bool fullImage, const DownloadLayout& layout) {
    const std::uint32_t segments = layout.segments;
    for (std::uint32_t i = 1; i <= segments; ++i) {
        WaitReady(kReadyWaitSeconds);
        bool notFound = false;
        UploadProfile(notFound);  // a failed upload alone does not stop the download
        if (notFound) {
            return false;
        }
        if (segments > 1) {
            const auto segment = static_cast<std::uint8_t>(layout.descending ? segments - i : i - 1);
            if (!WriteSegmentVerified(image, kSegmentPiece, segment)) {
                return false;
            }
            waitTimer_.WaitSeconds(kSegmentPauseStandard);
            const std::uint8_t control = segment == 0 ? finalCommit(fullImage) : kCommit;
            if (!WriteMicrocodeSegment(0, 0, control, false, segment)) {
                return false;
            }
        } else {
            if (!WriteImageVerified(image)) {
                return false;
            }
            waitTimer_.WaitSeconds(kSegmentPauseStandard);
            if (!WriteMicrocode(0, 0, finalCommit(fullImage))) {
                return false;
            }
        }
    }
    return true;
}

bool AtapiDevice::downloadOffsetMode(std::span<const std::uint8_t> image) {
    if (!blockSizeUsable() || !buffersUsable()) {
        return false;
    }
    return writeVerified(image, blockSize_, PieceTransfer::OffsetMode, kWholeImage) &&
           WriteBuffer(byteOf(BufferMode::DownloadOffsetsSave), kOffsetModeBuffer, 0, 0, 0);
}

bool AtapiDevice::DownloadSmall(std::span<const std::uint8_t> image, bool fullImage) {
    const auto size = static_cast<std::uint32_t>(image.size());
    const std::optional<DownloadLayout> layout = readDownloadFlags(size);
    if (!layout) {
        return false;
    }
    const std::uint32_t segments = layout->segments;
    for (std::uint32_t n = segments; n >= 1; --n) {
        WaitReady(kReadyWaitSeconds);
        bool notFound = false;
        UploadProfile(notFound);
        if (notFound) {
            return false;
        }
        const auto segment = static_cast<std::uint8_t>(segments > 1 ? n - 1 : kWholeImage);
        if (!WriteSegmentVerified(image, kSegmentPiece, segment)) {
            return false;
        }
        waitTimer_.WaitSeconds(kSegmentPauseSmall);
        const std::uint8_t control = segments > 1 && n == segments ? kCommit : finalCommit(fullImage);
        if (!WriteMicrocodeSegment(0, 0, control, false, segment)) {
            return false;
        }
    }
    return true;
}

bool AtapiDevice::DownloadChecksumBlocks(std::span<const std::uint8_t> image) {
    // The trailer's sums cover the whole payload, but only whole blocks are sent: a partial
    // last block would leave the drive with a truncated firmware, and no block at all would
    // report a download that never happened. The block count travels in one byte.
    const ChecksumImageCheck check = checkChecksumBlockImage(image);
    if (check.fault || !buffersUsable()) {
        return false;
    }
    if (!Inquiry(0, 0, 0, 100, 0) || !EnterDownloadMode()) {
        return false;
    }
    const auto blocks = static_cast<std::uint8_t>(check.blocks);
    const auto payload = image.subspan(checksum_block::kHeader, check.blocks * checksum_block::kBlock);
    for (std::uint8_t j = 0; j < blocks; ++j) {
        const auto block = payload.subspan(std::size_t{j} * checksum_block::kBlock, checksum_block::kBlock);
        std::copy(block.begin(), block.end(), WriteData().begin());
        if (!SendChecksumBlock(check.sum, check.bsd, j, blocks)) {
            return false;
        }
    }
    return true;
}

bool AtapiDevice::DownloadTrayOpen(std::span<const std::uint8_t> image) {
    if (image.size() < kTrayOpenTail || !buffersUsable()) {
        return false;
    }
    const auto tail = image.last(kTrayOpenTail);
    if (!std::all_of(tail.begin(), tail.end(), [](std::uint8_t b) { return b >= 0x14 && b <= 0x7E; })) {
        return false;
    }
    const std::size_t blockCount = (image.size() + kTrayOpenBlock - 1) / kTrayOpenBlock;
    // The first block is marked 00h and only a later one can carry the last-block mark 10h
    // that makes the drive commit: a one-block image would be taken and never written.
    if (blockCount < 2 || blockCount > 255) {
        return false;  // (the block count is also kept in one byte)
    }
    Cdb mode = makeCdb(0xF0);
    std::copy(kTrayOpenSignature.begin(), kTrayOpenSignature.end(), mode.begin() + 2);
    mode[11] = 0xAA;
    ExecuteCommand(mode, DataDirection::In, 32);  // its answer does not matter

    std::uint32_t sum = 0;
    for (std::size_t word = 0; word + 4 <= image.size(); word += 4) {
        sum += static_cast<std::uint32_t>(image[word]) << 24 | static_cast<std::uint32_t>(image[word + 1]) << 16 |
               static_cast<std::uint32_t>(image[word + 2]) << 8 | image[word + 3];
    }
    for (std::size_t k = 0; k < blockCount; ++k) {
        const std::size_t start = k * kTrayOpenBlock;
        const std::size_t length = std::min<std::size_t>(kTrayOpenBlock, image.size() - start);
        auto out = WriteData();
        // The drive always receives a whole block; past the image end it gets zeros.
        std::fill_n(out.begin(), kTrayOpenBlock, std::uint8_t{0});
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(start), length, out.begin());
        Cdb cdb = makeCdb(0xFA);
        putBigEndian32(cdb, 1, sum);
        cdb[5] = k == 0 ? 0x00 : (k == blockCount - 1 ? 0x10 : 0xFF);
        cdb[6] = 0x01;
        putBigEndian32(cdb, 7, sum);
        cdb[11] = 0xAA;
        if (!ExecuteCommand(cdb, DataDirection::Out, kTrayOpenBlock)) {
            return false;
        }
    }
    return true;
}

}  // namespace tindle
