// The template of the package block: what an executable carries before a packager fills it.
// Built at compile time so that the executable's package section is initialised data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "package/package_layout.h"

namespace tindle {

namespace template_detail {

constexpr void put(std::array<std::uint8_t, kBlockSize>& block, std::size_t offset,
                   std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        block[offset + i] = static_cast<std::uint8_t>(text[i]);
    }
}

constexpr char digit(std::size_t value) { return static_cast<char>('0' + value % 10); }

}  // namespace template_detail

inline constexpr std::string_view kTemplateCredit = "Tindle package block";
inline constexpr std::string_view kTemplateToolVersion = "0.1";
inline constexpr std::string_view kTemplateTitle = "Tindle";
inline constexpr std::string_view kTemplateModel = "#";
inline constexpr std::string_view kTemplateTransferBlockSize = "4096";
inline constexpr std::string_view kTemplateTrayCycles = "00";
inline constexpr std::string_view kTemplateOptionDigits = "00000000000000000000000000000000";
inline constexpr std::string_view kTemplatePartValue = "0000000000";
inline constexpr std::string_view kTemplateNewRevision = "N/A";  // NUL-padded in its field

// Every byte not named here is zero.
constexpr std::array<std::uint8_t, kBlockSize> makePackageTemplate() {
    using template_detail::digit;
    using template_detail::put;
    std::array<std::uint8_t, kBlockSize> block{};
    put(block, kLayout.credit.offset, kTemplateCredit);
    put(block, kLayout.toolVersion.offset, kTemplateToolVersion);
    put(block, kLayout.title.offset, kTemplateTitle);
    put(block, kLayout.model.offset, kTemplateModel);
    put(block, kLayout.constraintsKey.offset, "FW_CONSTRAINTS=");
    put(block, kLayout.transferBlockSize.offset, kTemplateTransferBlockSize);
    put(block, kLayout.trayKey.offset, "TRAY_OUT_IN_NO=");
    put(block, kLayout.trayCycles.offset, kTemplateTrayCycles);
    for (std::size_t g = 0; g < kPartCount; ++g) {
        for (std::size_t j = 0; j < kRecordsPerGroup; ++j) {
            // Placeholder names count groups and records from 1.
            const std::size_t at = recordOffset(g, j);
            const char name[] = {'#', 'F', 'L', 'S', 'H', digit(g + 1), digit(j + 1)};
            put(block, at + kLayout.recordRevisionLow.offset, std::string_view(name, sizeof name));
            put(block, at + kLayout.recordRevisionHigh.offset, "#");
            put(block, at + kLayout.recordVendor.offset, "#");
            put(block, at + kLayout.recordProduct.offset, "#");
        }
    }
    put(block, kLayout.options.offset, "PARA_OPT=");
    put(block, kLayout.options.offset + kLayout.optionsKeySize, kTemplateOptionDigits);
    for (std::size_t g = 0; g < kPartCount; ++g) {
        const char startKey[] = {'B', 'I', 'N', '_', 'S', 'T', 'A', 'R', 'T', digit(g + 1), '='};
        put(block, binStartEntryOffset(g), std::string_view(startKey, sizeof startKey));
        put(block, binStartValueOffset(g), kTemplatePartValue);
        const char sizeKey[] = {'B', 'I', 'N', '_', 'S', 'I', 'Z', 'E', digit(g + 1), ' ', '='};
        put(block, binSizeEntryOffset(g), std::string_view(sizeKey, sizeof sizeKey));
        put(block, binSizeValueOffset(g), kTemplatePartValue);
        const char fwKey[] = {'N', 'E', 'W', '_', 'F', 'W', digit(g + 1), '='};
        put(block, newFirmwareEntryOffset(g), std::string_view(fwKey, sizeof fwKey));
        put(block, newFirmwareValueOffset(g), kTemplateNewRevision);
    }
    return block;
}

inline constexpr std::array<std::uint8_t, kBlockSize> kPackageTemplate = makePackageTemplate();

// Writes the template into the block of `package` and clears its image buffer, so that a test
// or the packager starts from what a fresh executable holds.
void writePackageTemplate(std::span<std::uint8_t, kPackageSize> package);

}  // namespace tindle
