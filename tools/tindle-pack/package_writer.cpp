// Filling the block field by field.
#include "package_writer.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "package/package.h"
#include "package/package_template.h"
#include "package/scramble.h"

namespace tindle::pack {

namespace {

// Writes `text` and NUL-fills the rest of the field.
void putField(std::span<std::uint8_t, kPackageSize> package, std::size_t offset, std::size_t width,
              std::string_view text) {
    auto field = package.subspan(offset, width);
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    std::copy_n(text.begin(), std::min(text.size(), width), field.begin());
}

std::string padded(std::string text, std::size_t width) {
    if (!text.empty() && text.size() < width) text.resize(width, ' ');
    return text;
}

std::string decimal(long long value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*lld", width, value);
    return text;
}

}  // namespace

void writePackage(const PackageDescription& description, std::span<std::uint8_t, kPackageSize> package) {
    writePackageTemplate(package);
    for (const TextDescription& text : description.texts) {
        putField(package, text.field.offset, text.field.size, text.bytes);
    }
    putField(package, kLayout.transferBlockSize.offset, kLayout.transferBlockSize.size,
             decimal(description.transferBlockSize, 1));
    putField(package, kLayout.trayCycles.offset, kLayout.trayCycles.size, decimal(description.trayCycles, 2));
    for (std::size_t k = 1; k <= kOptionDigitCount; ++k) {
        package[optionDigitOffset(k)] = static_cast<std::uint8_t>(description.digits[k - 1]);
    }
    Package view(package);
    for (std::size_t g = 0; g < description.parts.size(); ++g) {
        const PartDescription& part = description.parts[g];
        putField(package, binStartValueOffset(g), kLayout.partValueSize + 1,
                 decimal(static_cast<long long>(part.offset), 10));
        putField(package, binSizeValueOffset(g), kLayout.partValueSize + 1,
                 decimal(static_cast<long long>(part.image.size()), 10));
        package[partFlagOffset(g)] = static_cast<std::uint8_t>(part.flag);
        putField(package, newFirmwareValueOffset(g), kLayout.newFirmwareValueSize, part.newRevision);
        if (part.scrambleTable) {
            std::copy(part.scrambleTable->begin(), part.scrambleTable->end(),
                      package.begin() + static_cast<std::ptrdiff_t>(scrambleTableOffset(g)));
        }
        auto target = view.imageBuffer().subspan(part.offset, part.image.size());
        std::copy(part.image.begin(), part.image.end(), target.begin());
        if (part.flag == 'B') {
            // The flash worker descrambles with the sum of the revision as stored here.
            scrambleImage(target, view.scrambleTable(g), view.revisionSum(g));
        }
        for (std::size_t j = 0; j < part.records.size(); ++j) {
            const RecordDescription& r = part.records[j];
            const std::size_t at = recordOffset(g, j);
            putField(package, at + kLayout.recordRevisionLow.offset, kLayout.recordRevisionLow.size,
                     r.revisionLow);
            putField(package, at + kLayout.recordRevisionHigh.offset, kLayout.recordRevisionHigh.size,
                     r.revisionHigh);
            putField(package, at + kLayout.recordVendor.offset, kLayout.recordVendor.size,
                     padded(r.vendor, 8));
            putField(package, at + kLayout.recordProduct.offset, kLayout.recordProduct.size,
                     padded(r.product, 16));
        }
    }
}

}  // namespace tindle::pack
