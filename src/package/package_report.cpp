// Formatting a package for people.
#include "package/package_report.h"

#include <algorithm>
#include <string_view>

#include "package/quoted_text.h"
#include "package/settings_table.h"

namespace tindle {

namespace {

bool isPlaceholder(const FlashRecord& record) {
    return !record.revisionLow.empty() && record.revisionLow.front() == '#';
}

}  // namespace

std::string describeSettings(const PackageSettings& settings) {
    std::string out;
    for (const SettingDigit& entry : kSettingDigits) {
        if (!entry.hasEffect()) continue;
        const int value = settingDigitValue(entry, settings);
        out += "  " + std::string(entry.name) + " = ";
        out += entry.isFlag() ? (value != 0 ? "set" : "clear") : std::to_string(value);
        out += "\n";
    }
    return out;
}

std::string describePackage(const Package& package, const PackageSettings& settings,
                            const PackageTextDecoder& decode) {
    const auto shown = [&](const std::string& bytes) { return quotedText(decode ? decode(bytes) : bytes); };
    std::string out;
    out += "title: " + shown(package.title()) + "\n";
    out += "model: " + shown(package.model()) + "\n";
    out += "transfer block size: " + std::to_string(package.transferBlockSize()) + "\n";
    out += "tray cycles: " + std::to_string(settings.trayCycles) + "\n";
    out += "long revisions: " + std::string(settings.longRevisions ? "yes" : "no") + "\n";
    out += "settings:\n" + describeSettings(settings);
    const std::size_t parts = std::min<std::size_t>(settings.imageCount, kPartCount);
    out += "parts: " + std::to_string(parts) + "\n";
    for (std::size_t g = 0; g < parts; ++g) {
        const char flag = package.partFlag(g);
        out += "  part " + std::to_string(g + 1) + ": offset " + std::to_string(package.partOffset(g)) +
               ", size " + std::to_string(package.partSize(g)) + ", flag " +
               quotedText(std::string_view(&flag, 1)) +
               (settings.externalImage ? " (image file, plain)"
                                       : flag == 'B' ? " (scrambled)" : " (plain)") +
               ", new revision " + quotedText(package.newRevisionText(g)) + "\n";
    }
    for (std::size_t g = 0; g < parts; ++g) {
        out += "group " + std::to_string(g + 1) + " records:\n";
        if (isPlaceholder(package.record(g, 0))) {
            out += "  every valid drive (the first record is a placeholder)\n";
            continue;
        }
        for (std::size_t j = 0; j < kRecordsPerGroup; ++j) {
            const FlashRecord r = package.record(g, j);
            if (isPlaceholder(r)) continue;
            out += "  record " + std::to_string(j + 1) + ": revisions " + quotedText(r.revisionLow) +
                   " .. " + quotedText(r.revisionHigh) + ", vendor " + quotedText(r.vendor) + ", product " +
                   quotedText(r.product) + "\n";
        }
    }
    return out;
}

}  // namespace tindle
