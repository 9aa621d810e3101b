// One slot of a drive table: identity texts, the four address words and the matching flags
// that the drive list fills in. Recovery drivers fill records of the same shape.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tindle {

struct DeviceEntry {
    std::array<char, 33> idText{};            // vendor (8) then product (16), NUL-padded
    std::array<char, 9> vendor{};             // INQUIRY bytes 8..15
    std::array<char, 17> product{};           // INQUIRY bytes 16..31
    std::array<char, 5> revision{};           // INQUIRY bytes 32..35
    std::array<char, 8> extendedRevision{};   // 7 chars of the vendor identity command
    std::array<char, 17> vendorInfo{};        // INQUIRY bytes 36..51
    // The drive's device node ("/dev/sr0"); a path rather than a fixed 9-char field because
    // Linux node names have no fixed length.
    std::string driveRoot;
    std::int16_t portOrAdapter = 0;  // SCSI host number
    std::int16_t target = 0;
    std::int16_t lun = 0;
    std::int16_t pathId = 0;         // SCSI channel
    std::uint16_t portBase = 0;      // the recovery routes: command-block base port
    std::uint8_t valid = 0;
    std::uint8_t eligible = 0;
    std::uint8_t usesAspi = 0;
    std::uint8_t driveNewer = 0;
    std::uint8_t sameRevision = 0;
    std::uint16_t partIndex = 0;
    std::uint16_t confirmNeeded = 0;
};

// The identity characters as a standard INQUIRY answer carries them from byte 8 on (SPC-4
// 6.6.2): vendor (8), product (16), revision (4).
inline constexpr std::size_t kIdentityLength = 28;
inline constexpr std::size_t kVendorProductLength = 24;

// Fills vendor, product and revision from `identity` (shorter: the rest counts as NULs) and
// idText with its first `idTextLength` characters (vendor then product, unless a route names
// its drives by a longer text). The other fields stay as they are.
void setIdentity(DeviceEntry& entry, std::span<const std::uint8_t> identity,
                 std::size_t idTextLength = kVendorProductLength);

}  // namespace tindle
