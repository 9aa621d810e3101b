// Parsing and lookup of the flash profile store.
#include "device/flash_profile_store.h"

#include <algorithm>

#include "device/flash_profile_blob.h"

namespace tindle {

std::optional<FlashProfileStore> FlashProfileStore::fromBytes(std::span<const std::uint8_t> blob) {
    constexpr std::size_t kTableBytes = kEntries * kEntrySize;
    constexpr std::size_t kGroupBytes = kEntries * kGroupWordSize;
    if (blob.size() < kTableBytes + kGroupBytes) {
        return std::nullopt;
    }
    FlashProfileStore store;
    store.table_.assign(blob.begin(), blob.begin() + kTableBytes);
    const auto groupBytes = blob.subspan(kTableBytes, kGroupBytes);
    const auto bodies = blob.subspan(kTableBytes + kGroupBytes);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < kEntries; ++i) {
        const auto word = groupBytes.subspan(i * kGroupWordSize, kGroupWordSize);
        store.groups_[i] = static_cast<std::uint32_t>(word[0]) | static_cast<std::uint32_t>(word[1]) << 8 |
                           static_cast<std::uint32_t>(word[2]) << 16 | static_cast<std::uint32_t>(word[3]) << 24;
        if (i == 0) {
            if (store.groups_[0] != 0) {
                return std::nullopt;
            }
        } else if (store.groups_[i] != store.groups_[i - 1]) {
            // A new group starts where the previous group's body ends.
            if (store.groups_[i] != store.groups_[i - 1] + 1) {
                return std::nullopt;
            }
            offset += store.bodyLength(i - 1);
        } else if (store.bodyLength(i) != store.bodyLength(i - 1)) {
            return std::nullopt;
        }
        store.offsets_[i] = offset;
    }
    const std::size_t bodiesEnd = offset + store.bodyLength(kEntries - 1);
    if (bodiesEnd != bodies.size()) {
        return std::nullopt;
    }
    store.bodies_.assign(bodies.begin(), bodies.end());
    return store;
}

std::optional<FlashProfileStore> FlashProfileStore::builtIn() {
    return fromBytes(flashProfileBlob());
}

std::size_t FlashProfileStore::bodyLength(std::size_t entry) const {
    return static_cast<std::size_t>(table_[entry * kEntrySize + 4]) << 8 | table_[entry * kEntrySize + 5];
}

std::span<const std::uint8_t, FlashProfileStore::kEntrySize> FlashProfileStore::entryAt(std::size_t entry) const {
    return std::span<const std::uint8_t, kEntrySize>(table_.data() + entry * kEntrySize, kEntrySize);
}

std::optional<FlashProfileStore::Profile> FlashProfileStore::find(std::span<const std::uint8_t, 4> flashId) const {
    for (std::size_t i = 0; i < kEntries; ++i) {
        const auto entry = entryAt(i);
        if (std::equal(flashId.begin(), flashId.end(), entry.begin())) {
            return Profile{entry, std::span<const std::uint8_t>(bodies_).subspan(offsets_[i], bodyLength(i))};
        }
    }
    return std::nullopt;
}

}  // namespace tindle
