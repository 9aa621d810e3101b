// The scheme D image rules.
#include "device/checksum_block_image.h"

namespace tindle {

using namespace checksum_block;

std::uint16_t byteSum16(std::span<const std::uint8_t> bytes) {
    std::uint16_t sum = 0;
    for (const std::uint8_t b : bytes) {
        sum = static_cast<std::uint16_t>(sum + b);
    }
    return sum;
}

std::uint16_t bsdChecksum(std::span<const std::uint8_t> bytes) {
    std::uint16_t value = 0;
    for (const std::uint8_t b : bytes) {
        value = static_cast<std::uint16_t>((value >> 1) | (value << 15));
        value = static_cast<std::uint16_t>(value + b);
    }
    return value;
}

ChecksumImageCheck checkChecksumBlockImage(std::span<const std::uint8_t> image) {
    ChecksumImageCheck check;
    if (image.size() < kHeader + kBlock + kTrailer) {
        check.fault = ChecksumImageFault::TooShort;
        return check;
    }
    const std::size_t payloadSize = image.size() - kHeader - kTrailer;
    if (payloadSize % kBlock != 0) {
        check.fault = ChecksumImageFault::PartialBlock;
        return check;
    }
    check.blocks = payloadSize / kBlock;
    if (check.blocks > kMaxBlocks) {
        check.fault = ChecksumImageFault::TooManyBlocks;
        return check;
    }
    const auto payload = image.subspan(kHeader, payloadSize);
    check.sum = byteSum16(payload);
    check.bsd = bsdChecksum(payload);
    const auto trailer = image.subspan(image.size() - kTrailer);
    const auto trailerSum = static_cast<std::uint16_t>(trailer[0] | trailer[1] << 8);
    const auto trailerBsd = static_cast<std::uint16_t>(trailer[2] | trailer[3] << 8);
    if (trailerSum != check.sum || trailerBsd != check.bsd) {
        check.fault = ChecksumImageFault::TrailerMismatch;
    }
    return check;
}

std::string describeChecksumImageFault(ChecksumImageFault fault, std::size_t imageSize) {
    switch (fault) {
        case ChecksumImageFault::TooShort:
            return "it has " + std::to_string(imageSize) +
                   " bytes, fewer than a 36-byte header, one 16384-byte block and a 4-byte trailer";
        case ChecksumImageFault::PartialBlock:
            return "its payload (bytes 36 to the last 4) is not a whole number of 16384-byte blocks";
        case ChecksumImageFault::TooManyBlocks:
            return "its payload holds more than 255 blocks of 16384 bytes";
        case ChecksumImageFault::TrailerMismatch:
            return "its last 4 bytes do not hold the payload's byte sum and BSD checksum";
    }
    return {};
}

}  // namespace tindle
