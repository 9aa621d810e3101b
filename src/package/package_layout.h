// The byte layout of the package block and the image buffer that follows it: one table of
// field offsets and sizes, and the per-group, per-record and per-part positions derived from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tindle {

// A field of the block: where it starts and how many bytes it holds.
struct BlockField {
    std::size_t offset;  // unit: bytes from the start of the block
    std::size_t size;    // unit: bytes
    constexpr std::size_t end() const { return offset + size; }
};

// The block, field by field, in the order the fields lie.
struct PackageLayout {
    BlockField credit{0, 21};              // 20 characters and a NUL
    BlockField toolVersion{21, 13};        // NUL-terminated, not read
    BlockField contact{34, 15};            // NUL-terminated, not read
    BlockField title{49, 64};              // titleText, NUL-terminated
    BlockField buildDate{113, 13};         // NUL-terminated, not read
    BlockField identification{126, 31};    // NUL-terminated, not read
    BlockField model{157, 65};             // modelText, NUL-terminated
    BlockField constraintsKey{222, 16};    // "FW_CONSTRAINTS=" and a NUL
    BlockField transferBlockSize{238, 18}; // decimal text, NUL-terminated
    BlockField trayKey{256, 15};           // "TRAY_OUT_IN_NO=", no NUL
    BlockField trayCycles{271, 3};         // two digits and a NUL
    BlockField groups{274, 1536};          // four flash groups
    BlockField options{1810, 42};          // "PARA_OPT=", 32 digits, NUL
    BlockField binStart{1852, 88};         // four BIN_START entries
    BlockField binSize{1940, 88};          // four BIN_SIZE entries
    BlockField newFirmware{2028, 64};      // four NEW_FW entries
    BlockField scrambleTables{2092, 4096}; // four scramble tables
    BlockField imageBuffer{6188, 4194304}; // the firmware image buffer

    // Repeated structures.
    std::size_t groupCount = 4;
    std::size_t groupSize = 384;
    std::size_t recordCount = 8;           // per group
    std::size_t recordSize = 48;
    BlockField recordRevisionLow{0, 8};    // offsets inside a record
    BlockField recordRevisionHigh{8, 8};
    BlockField recordVendor{16, 12};
    BlockField recordProduct{28, 20};
    std::size_t optionsKeySize = 9;        // "PARA_OPT="
    std::size_t optionDigitCount = 32;
    std::size_t partEntrySize = 22;        // BIN_START and BIN_SIZE entries
    std::size_t partKeySize = 11;          // "BIN_START1=", "BIN_SIZE1B="
    std::size_t partFlagInKey = 9;         // the flag character inside a BIN_SIZE key
    std::size_t partValueSize = 10;        // decimal digits
    std::size_t newFirmwareEntrySize = 16;
    std::size_t newFirmwareKeySize = 8;    // "NEW_FW1="
    std::size_t newFirmwareValueSize = 8;
    std::size_t scrambleTableSize = 1024;
};

inline constexpr PackageLayout kLayout{};

inline constexpr std::size_t kBlockSize = kLayout.imageBuffer.offset;
inline constexpr std::size_t kImageBufferSize = kLayout.imageBuffer.size;
// The block and its image buffer together.
inline constexpr std::size_t kPackageSize = kLayout.imageBuffer.end();
inline constexpr std::size_t kPartCount = kLayout.groupCount;
inline constexpr std::size_t kRecordsPerGroup = kLayout.recordCount;
inline constexpr std::size_t kScrambleTableSize = kLayout.scrambleTableSize;
inline constexpr std::size_t kOptionDigitCount = kLayout.optionDigitCount;

// The storage of a package: the block, then its firmware image buffer, with nothing between.
using PackageBlock = std::array<std::uint8_t, kBlockSize>;
using FirmwareImage = std::array<std::uint8_t, kImageBufferSize>;
using ScrambleTable = std::span<const std::uint8_t, kScrambleTableSize>;
struct PackageStorage {
    PackageBlock block;
    FirmwareImage image;
};
static_assert(sizeof(PackageStorage) == kPackageSize);

// The storage as the one run of bytes the package module works on: its object
// representation, which spans both arrays.
inline std::span<std::uint8_t, kPackageSize> packageBytes(PackageStorage& storage) {
    return std::span<std::uint8_t, kPackageSize>(reinterpret_cast<std::uint8_t*>(&storage), kPackageSize);
}

constexpr std::size_t recordOffset(std::size_t group, std::size_t record) {
    return kLayout.groups.offset + kLayout.groupSize * group + kLayout.recordSize * record;
}
// Option digit k counts from 1.
constexpr std::size_t optionDigitOffset(std::size_t k) {
    return kLayout.options.offset + kLayout.optionsKeySize + k - 1;
}
constexpr std::size_t binStartEntryOffset(std::size_t part) {
    return kLayout.binStart.offset + kLayout.partEntrySize * part;
}
constexpr std::size_t binStartValueOffset(std::size_t part) {
    return binStartEntryOffset(part) + kLayout.partKeySize;
}
constexpr std::size_t binSizeEntryOffset(std::size_t part) {
    return kLayout.binSize.offset + kLayout.partEntrySize * part;
}
constexpr std::size_t binSizeValueOffset(std::size_t part) {
    return binSizeEntryOffset(part) + kLayout.partKeySize;
}
constexpr std::size_t partFlagOffset(std::size_t part) {
    return binSizeEntryOffset(part) + kLayout.partFlagInKey;
}
constexpr std::size_t newFirmwareEntryOffset(std::size_t part) {
    return kLayout.newFirmware.offset + kLayout.newFirmwareEntrySize * part;
}
constexpr std::size_t newFirmwareValueOffset(std::size_t part) {
    return newFirmwareEntryOffset(part) + kLayout.newFirmwareKeySize;
}
constexpr std::size_t scrambleTableOffset(std::size_t part) {
    return kLayout.scrambleTables.offset + kLayout.scrambleTableSize * part;
}

// The fields tile the block without gaps, and the repeated structures fill their areas.
static_assert(kLayout.credit.end() == kLayout.toolVersion.offset);
static_assert(kLayout.toolVersion.end() == kLayout.contact.offset);
static_assert(kLayout.contact.end() == kLayout.title.offset);
static_assert(kLayout.title.end() == kLayout.buildDate.offset);
static_assert(kLayout.buildDate.end() == kLayout.identification.offset);
static_assert(kLayout.identification.end() == kLayout.model.offset);
static_assert(kLayout.model.end() == kLayout.constraintsKey.offset);
static_assert(kLayout.constraintsKey.end() == kLayout.transferBlockSize.offset);
static_assert(kLayout.transferBlockSize.end() == kLayout.trayKey.offset);
static_assert(kLayout.trayKey.end() == kLayout.trayCycles.offset);
static_assert(kLayout.trayCycles.end() == kLayout.groups.offset);
static_assert(kLayout.groups.end() == kLayout.options.offset);
static_assert(kLayout.options.end() == kLayout.binStart.offset);
static_assert(kLayout.binStart.end() == kLayout.binSize.offset);
static_assert(kLayout.binSize.end() == kLayout.newFirmware.offset);
static_assert(kLayout.newFirmware.end() == kLayout.scrambleTables.offset);
static_assert(kLayout.scrambleTables.end() == kLayout.imageBuffer.offset);
static_assert(kLayout.groupCount * kLayout.groupSize == kLayout.groups.size);
static_assert(kLayout.recordCount * kLayout.recordSize == kLayout.groupSize);
static_assert(kLayout.recordProduct.end() == kLayout.recordSize);
static_assert(kLayout.optionsKeySize + kLayout.optionDigitCount + 1 == kLayout.options.size);
static_assert(kLayout.partKeySize + kLayout.partValueSize + 1 == kLayout.partEntrySize);
static_assert(kLayout.groupCount * kLayout.partEntrySize == kLayout.binStart.size);
static_assert(kLayout.groupCount * kLayout.newFirmwareEntrySize == kLayout.newFirmware.size);
static_assert(kLayout.groupCount * kLayout.scrambleTableSize == kLayout.scrambleTables.size);

}  // namespace tindle
