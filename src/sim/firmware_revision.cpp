// The scan for the INQUIRY data a firmware image carries.
#include "sim/firmware_revision.h"

#include <algorithm>
#include <cstring>

namespace tindle::sim {
namespace {

constexpr std::size_t kRevisionAt = 32;
constexpr std::size_t kProductAt = 16;
constexpr std::size_t kBlockLength = 36;

bool isFirmwareInquiry(std::span<const std::uint8_t> b) {
    const bool formA = b[0] == 0x05 && b[1] == 0x80 && b[2] == 0x00 &&
                       (b[3] == 0x32 || b[3] == 0x31 || b[3] == 0x21) &&
                       (b[4] == 0x1F || b[4] == 0x5B || b[4] == 0x8B);
    const bool formB = b[1] == 0x80 && b[2] == 0x00 && b[3] == 0x32 && b[4] == 0x33;
    return formA || formB;
}

std::string trimmedText(std::span<const std::uint8_t> bytes) {
    std::string text(bytes.begin(), bytes.end());
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

}  // namespace

std::optional<std::string> findFirmwareRevision(std::span<const std::uint8_t> flash) {
    if (flash.size() < kBlockLength) {
        return std::nullopt;
    }
    // Both forms have 80h at byte 1: the scan jumps from one 80h to the next.
    const std::size_t lastBlock = flash.size() - kBlockLength;
    for (std::size_t p = 0; p <= lastBlock; ++p) {
        const void* marker = std::memchr(flash.data() + p + 1, 0x80, lastBlock - p + 1);
        if (marker == nullptr) {
            break;
        }
        p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(marker) - flash.data()) - 1;
        const auto block = flash.subspan(p, kBlockLength);
        if (!isFirmwareInquiry(block)) {
            continue;
        }
        if (trimmedText(block.subspan(kProductAt, 16)) == "BOOT") {
            continue;
        }
        const auto revision = block.subspan(kRevisionAt, 4);
        return std::string(revision.begin(), revision.end());
    }
    return std::nullopt;
}

}  // namespace tindle::sim
