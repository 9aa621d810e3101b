// The flash profile store: the 88-entry profile table, its parallel group table and the 27
// profile bodies, read from one data blob in the store's file format.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tindle {

// File format (all of it, in this order):
//   profile table  88 x 6 bytes: flash id (4 bytes), body length (16 bits, big-endian)
//   group table    88 x 4 bytes: group number (32 bits, little-endian), ascending from 0
//   bodies         one per group, back to back in group order
class FlashProfileStore {
public:
    static constexpr std::size_t kEntries = 88;
    static constexpr std::size_t kEntrySize = 6;
    static constexpr std::size_t kGroupWordSize = 4;

    struct Profile {
        std::span<const std::uint8_t, kEntrySize> entry;  // the 6-byte table entry
        std::span<const std::uint8_t> body;                // entry length bytes
    };

    // Empty when the blob does not hold a consistent store (wrong size, groups not
    // ascending, lengths differing inside a group, bodies past the end).
    static std::optional<FlashProfileStore> fromBytes(std::span<const std::uint8_t> blob);
    // The store built into the program; empty only if the shipped data were inconsistent,
    // which the tests rule out.
    static std::optional<FlashProfileStore> builtIn();

    // The first entry whose four identification bytes equal `flashId`.
    std::optional<Profile> find(std::span<const std::uint8_t, 4> flashId) const;

    std::size_t groupOf(std::size_t entry) const { return groups_[entry]; }
    std::size_t bodyOffset(std::size_t entry) const { return offsets_[entry]; }
    std::size_t bodyLength(std::size_t entry) const;
    std::span<const std::uint8_t, kEntrySize> entryAt(std::size_t entry) const;

private:
    FlashProfileStore() = default;

    std::vector<std::uint8_t> table_;   // 88 x 6 bytes
    std::vector<std::uint8_t> bodies_;
    std::array<std::uint32_t, kEntries> groups_{};
    std::array<std::size_t, kEntries> offsets_{};
};

}  // namespace tindle
