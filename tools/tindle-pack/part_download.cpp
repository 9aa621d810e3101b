// The worker's download choice, per part.
#include "part_download.h"

#include <string>

#include "device/download_protocol.h"

namespace tindle::pack {

namespace {

bool isPlaceholder(const FlashRecord& record) {
    return !record.revisionLow.empty() && record.revisionLow.front() == '#';
}

std::string drivesOf(const Package& package, const PackageSettings& settings, std::size_t g) {
    std::string drives;
    if (isPlaceholder(package.record(g, 0))) {
        drives = "every valid drive";
    } else {
        std::size_t used = 0;
        for (std::size_t j = 0; j < kRecordsPerGroup; ++j) used += isPlaceholder(package.record(g, j)) ? 0u : 1u;
        drives = "the drives matching the " + std::to_string(used) + (used == 1 ? " record" : " records") +
                 " of group " + std::to_string(g + 1);
    }
    if (settings.checkKiroMark && !settings.externalImage) {
        const char flag = package.partFlag(g);
        if (flag == '4') drives += ", only those with the KIRO mark";
        if (flag == '5') drives += ", only those without the KIRO mark";
    }
    return drives;
}

}  // namespace

PartDownload describePartDownload(const Package& package, const PackageSettings& settings, std::size_t g) {
    PartDownload d;
    d.drives = drivesOf(package, settings, g);
    // An image file from the command line is plain; a package part is scrambled when flagged "B".
    const bool blockScheme = package.partFlag(g) != 'B';
    const bool scrambled = !blockScheme && !settings.externalImage;
    if (settings.mtkMode) {
        d.route = "MTK recovery";
        d.descrambled = scrambled;
        d.cases.push_back({"every drive the MTK port driver finds", "MTK recovery run", ""});
        return d;
    }
    if (settings.serialMode) {
        d.route = "serial-flash recovery";
        d.cases.push_back({"every drive found on the IDE ports", "serial-flash run", ""});
        return d;
    }
    d.route = "drive commands";
    d.descrambled = scrambled;
    if (package.partSize(g) == static_cast<std::int32_t>(download::kSmallImageSize)) {
        d.cases.push_back({"drives whose flash id reads", "DownloadSmall", "C"});
        d.cases.push_back({"the other drives", "DownloadLegacy", "A"});
        return d;
    }
    d.cases.push_back({"the \"" + std::string(download::kTrayOpenModel) + "\", with its tray open", "DownloadTrayOpen", "E"});
    if (blockScheme) {
        d.cases.push_back({"every other drive", "DownloadChecksumBlocks", "D"});
    } else {
        d.cases.push_back({"every other drive", "DownloadStandard", "B"});
    }
    return d;
}

std::string partDownloadLine(std::size_t g, const PartDownload& download) {
    std::string line = "  part " + std::to_string(g + 1) + ": " + download.route + ": ";
    for (std::size_t k = 0; k < download.cases.size(); ++k) {
        const DownloadCase& c = download.cases[k];
        if (k > 0) line += "; ";
        line += c.operation;
        if (!c.scheme.empty()) line += " (scheme " + c.scheme + ")";
        line += " for " + c.drives;
    }
    if (download.descrambled) {
        line += download.route == "drive commands"
                    ? "; descrambled first, except for the \"" + std::string(download::kTrayOpenModel) + "\""
                    : "; descrambled first";
    }
    return line + "; applies to " + download.drives + "\n";
}

}  // namespace tindle::pack
