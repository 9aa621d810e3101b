// Presets of the drive kinds and the wire form of the firmware-defined texts.
#include "sim/drive_config.h"

#include <utility>

namespace tindle::sim {
namespace {

constexpr std::array<std::pair<DriveKind, std::string_view>, 6> kKindNames{{
    {DriveKind::Standard, "standard"},
    {DriveKind::OffsetMode, "offset-mode"},
    {DriveKind::Legacy, "legacy"},
    {DriveKind::SmallImage, "small-image"},
    {DriveKind::ChecksumBlocks, "checksum-blocks"},
    {DriveKind::TrayOpen, "tray-open"},
}};

constexpr std::uint32_t kKiB = 1024;

template <std::size_t N>
std::array<std::uint8_t, N> nulPadded(const std::string& text) {
    std::array<std::uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N && i < text.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(text[i]);
    }
    return bytes;
}

}  // namespace

std::string_view driveKindName(DriveKind kind) {
    for (const auto& [k, name] : kKindNames) {
        if (k == kind) {
            return name;
        }
    }
    return "?";
}

std::optional<DriveKind> driveKindFromName(std::string_view name) {
    for (const auto& [k, n] : kKindNames) {
        if (n == name) {
            return k;
        }
    }
    return std::nullopt;
}

DriveConfig configForKind(DriveKind kind) {
    DriveConfig config;
    config.kind = kind;
    switch (kind) {
        case DriveKind::Standard:
            break;
        case DriveKind::OffsetMode:
            config.product = "DVD-RW SIM-B2";
            config.extendedTag.clear();
            config.flashIdReadable = false;
            break;
        case DriveKind::Legacy:
            // No readable flash identification: the host falls back to the legacy download.
            config.product = "DVD-RW SIM-A";
            config.extendedTag.clear();
            config.flashIdReadable = false;
            config.flashSize = 128 * kKiB;
            break;
        case DriveKind::SmallImage:
            // An extension too short to carry the flash id: it is read with DFh 11h instead.
            config.product = "DVD-RW SIM-C";
            config.extendedTag = "EXTRAINQ";
            config.extendedLength = 4;
            config.flashId = {0x6A, 0xBF, 0x00, 0x09};
            config.flashSize = 128 * kKiB;
            break;
        case DriveKind::ChecksumBlocks:
            config.product = "DVD-RW SIM-D";
            config.extendedTag.clear();
            config.flashIdReadable = false;
            break;
        case DriveKind::TrayOpen:
            config.product = "DVD RW KT-R350C";
            config.extendedTag.clear();
            config.flashIdReadable = false;
            break;
    }
    return config;
}

std::array<std::uint8_t, 4> guardBytes(const DriveConfig& config) {
    return nulPadded<4>(config.downloadGuard);
}

std::array<std::uint8_t, 9> signatureBytes(const DriveConfig& config) {
    return nulPadded<9>(config.trayOpenSignature);
}

}  // namespace tindle::sim
