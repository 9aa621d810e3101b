// Package damage checks.
#include "package/package_validation.h"

#include <cstdio>

namespace tindle {

namespace {

std::string describeCharacter(char c) {
    const auto code = static_cast<unsigned char>(c);
    char text[32];
    if (code >= 0x21 && code <= 0x7E) {
        std::snprintf(text, sizeof text, "'%c'", c);
    } else {
        std::snprintf(text, sizeof text, "byte 0x%02X", code);
    }
    return text;
}

}  // namespace

std::optional<PackageFault> validatePackage(const Package& package) {
    PackageSettings settings;
    if (const auto bad = package.decodeSettings(settings)) {
        return PackageFault{PackageFaultKind::MalformedOptionDigit, bad->digit,
                            "damaged package: PARA_OPT digit " + std::to_string(bad->digit) +
                                " holds " + describeCharacter(bad->found) +
                                ", not a decimal digit"};
    }
    if (settings.imageCount > kPartCount) {
        return PackageFault{PackageFaultKind::TooManyImageParts, settings.imageCount,
                            "damaged package: imageCount " + std::to_string(settings.imageCount) +
                                " names more than the " + std::to_string(kPartCount) +
                                " image parts a package holds"};
    }
    for (std::size_t g = 0; g < settings.imageCount; ++g) {
        const std::int64_t start = package.partOffset(g);
        const std::int64_t size = package.partSize(g);
        if (start < 0 || size < 0 || start + size > static_cast<std::int64_t>(kImageBufferSize)) {
            return PackageFault{PackageFaultKind::PartOutsideImageBuffer, g + 1,
                                "damaged package: image part " + std::to_string(g + 1) +
                                    " (BIN_START" + std::to_string(g + 1) + " " +
                                    std::to_string(start) + ", BIN_SIZE" + std::to_string(g + 1) +
                                    " " + std::to_string(size) +
                                    ") reaches outside the 4194304-byte image buffer"};
        }
    }
    const std::int32_t block = package.transferBlockSize();
    if (block <= 0 || block > kMaxTransferBlockSize) {
        return PackageFault{PackageFaultKind::TransferBlockSizeInvalid, 0,
                            "damaged package: transfer block size " + std::to_string(block) +
                                " is not within 1.." + std::to_string(kMaxTransferBlockSize) +
                                " bytes"};
    }
    return std::nullopt;
}

}  // namespace tindle
