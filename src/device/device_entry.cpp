// The identity copy from a drive's identification text into a DeviceEntry.
#include "device/device_entry.h"

#include <algorithm>

namespace tindle {
namespace {

// The characters of `text` from `offset`, at most `n`, into `field` after clearing it; the
// field keeps its last character NUL.
template <std::size_t N>
void copyField(std::array<char, N>& field, std::span<const std::uint8_t> text, std::size_t offset, std::size_t n) {
    field.fill('\0');
    if (offset >= text.size()) {
        return;
    }
    const auto from = text.subspan(offset, std::min({n, text.size() - offset, N - 1}));
    std::transform(from.begin(), from.end(), field.begin(), [](std::uint8_t b) { return static_cast<char>(b); });
}

}  // namespace

void setIdentity(DeviceEntry& entry, std::span<const std::uint8_t> identity, std::size_t idTextLength) {
    copyField(entry.idText, identity, 0, std::min(idTextLength, kIdentityLength));
    copyField(entry.vendor, identity, 0, 8);
    copyField(entry.product, identity, 8, 16);
    copyField(entry.revision, identity, 24, 4);
}

}  // namespace tindle
