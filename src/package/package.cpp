// Reading the package block field by field, and its in-memory changes.
#include "package/package.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "package/atol_number.h"
#include "package/edition.h"
#include "package/settings_table.h"

namespace tindle {

namespace {

// A group, record or part number out of range is a fault in the caller, not in the data.
void requireIndex(std::size_t index, std::size_t count) {
    if (index >= count) std::abort();
}

}  // namespace

std::string trimControlAndBlanks(std::string_view text) {
    const auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
    while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string Package::text(std::size_t offset, std::size_t width) const {
    const auto field = bytes_.subspan(offset, width);
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

void Package::normaliseRecords(PackageSettings& settings) {
    for (std::size_t g = 0; g < kPartCount; ++g) {
        for (std::size_t j = 0; j < kRecordsPerGroup; ++j) {
            const std::size_t at = recordOffset(g, j);
            bytes_[at + kLayout.recordRevisionLow.offset + 7] = 0;
            bytes_[at + kLayout.recordRevisionHigh.offset + 7] = 0;
            const std::string low = trimControlAndBlanks(
                text(at + kLayout.recordRevisionLow.offset, kLayout.recordRevisionLow.size));
            if (low.size() > 4 && low.find("#FLS") == std::string::npos) {
                settings.longRevisions = true;
            }
        }
    }
}

std::optional<MalformedDigit> Package::decodeSettings(PackageSettings& settings) const {
    for (const SettingDigit& entry : kSettingDigits) {
        const char c = static_cast<char>(bytes_[optionDigitOffset(entry.digit)]);
        if (c < '0' || c > '9') return MalformedDigit{entry.digit, c};
        applySettingDigit(entry, c - '0', settings);
    }
    settings.trayCycles = trayCycles();
    settings.partOffset = 0;
    settings.partSize = 0;
    settings.unattendedVariant = editionOf(settings).unattended;
    return std::nullopt;
}

std::string Package::title() const { return text(kLayout.title.offset, kLayout.title.size); }
std::string Package::model() const { return text(kLayout.model.offset, kLayout.model.size); }

FlashRecord Package::record(std::size_t g, std::size_t j) const {
    requireIndex(g, kPartCount);
    requireIndex(j, kRecordsPerGroup);
    const std::size_t at = recordOffset(g, j);
    return FlashRecord{
        text(at + kLayout.recordRevisionLow.offset, kLayout.recordRevisionLow.size),
        text(at + kLayout.recordRevisionHigh.offset, kLayout.recordRevisionHigh.size),
        text(at + kLayout.recordVendor.offset, kLayout.recordVendor.size),
        text(at + kLayout.recordProduct.offset, kLayout.recordProduct.size),
    };
}

std::string Package::newRevisionText(std::size_t g) const {
    requireIndex(g, kPartCount);
    return text(newFirmwareValueOffset(g), kLayout.newFirmwareValueSize);
}

std::string Package::newRevisionForCompare(std::size_t g, bool longRevisions) {
    requireIndex(g, kPartCount);
    const std::size_t at = newFirmwareValueOffset(g);
    if (longRevisions) {
        bytes_[at + 7] = 0;
        return trimControlAndBlanks(text(at, kLayout.newFirmwareValueSize));
    }
    return text(at, 4);
}

std::int32_t Package::revisionSum(std::size_t g) const {
    requireIndex(g, kPartCount);
    const std::size_t at = newFirmwareValueOffset(g);
    std::int32_t sum = 0;
    for (std::size_t i = 0; i < 4; ++i) sum += static_cast<std::int8_t>(bytes_[at + i]);
    return sum;
}

std::int32_t Package::partOffset(std::size_t g) const {
    requireIndex(g, kPartCount);
    return atolNumber32(text(binStartValueOffset(g), kLayout.partValueSize + 1));
}

std::int32_t Package::partSize(std::size_t g) const {
    requireIndex(g, kPartCount);
    return atolNumber32(text(binSizeValueOffset(g), kLayout.partValueSize + 1));
}

char Package::partFlag(std::size_t g) const {
    requireIndex(g, kPartCount);
    return static_cast<char>(bytes_[partFlagOffset(g)]);
}

ScrambleTable Package::scrambleTable(std::size_t g) const {
    requireIndex(g, kPartCount);
    return bytes_.subspan(scrambleTableOffset(g)).first<kScrambleTableSize>();
}

ImagePart Package::imagePart(std::size_t g) const {
    return ImagePart{partOffset(g), partSize(g), partFlag(g), newRevisionText(g)};
}

std::span<std::uint8_t, kImageBufferSize> Package::imageBuffer() {
    return bytes_.subspan<kBlockSize, kImageBufferSize>();
}

std::span<const std::uint8_t, kImageBufferSize> Package::imageBuffer() const {
    return bytes_.subspan<kBlockSize, kImageBufferSize>();
}

std::int32_t Package::transferBlockSize() const {
    return atolNumber32(text(kLayout.transferBlockSize.offset, kLayout.transferBlockSize.size));
}

std::int32_t Package::trayCycles() const {
    return atolNumber32(text(kLayout.trayCycles.offset, kLayout.trayCycles.size));
}

void Package::setPartSize(std::size_t g, std::int64_t n) {
    requireIndex(g, kPartCount);
    if (n < 0 || n > 9'999'999'999) std::abort();
    char digits[11];
    std::snprintf(digits, sizeof digits, "%010lld", static_cast<long long>(n));
    std::copy(digits, digits + kLayout.partValueSize, bytes_.begin() + static_cast<std::ptrdiff_t>(binSizeValueOffset(g)));
}

void Package::setNewRevision(std::size_t g, std::span<const std::uint8_t, 4> revision) {
    requireIndex(g, kPartCount);
    std::copy(revision.begin(), revision.end(),
              bytes_.begin() + static_cast<std::ptrdiff_t>(newFirmwareValueOffset(g)));
}

void Package::resetRecords() {
    for (std::size_t g = 0; g < kPartCount; ++g) {
        for (std::size_t j = 0; j < kRecordsPerGroup; ++j) {
            const std::size_t at = recordOffset(g, j);
            if (bytes_[at] == '#') continue;
            // Zero-based, unlike the template's names; readers look only at "#" and "#FLS".
            char name[8];
            std::snprintf(name, sizeof name, "#FLSH%zu%zu", g, j);
            std::copy(name, name + 8, bytes_.begin() + static_cast<std::ptrdiff_t>(at));
            for (const BlockField& field :
                 {kLayout.recordRevisionHigh, kLayout.recordVendor, kLayout.recordProduct}) {
                bytes_[at + field.offset] = '#';
                bytes_[at + field.offset + 1] = 0;
            }
        }
    }
}

}  // namespace tindle
