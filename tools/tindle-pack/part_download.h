// Which download the flash worker will use for a part, and for which drives: the worker's
// choice (route from the settings, then the part's size, the drive model and the part's flag)
// told for a package before any drive is seen.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "package/package.h"
#include "package/package_settings.h"

namespace tindle::pack {

// One download case: the drives it applies to and the operation used.
struct DownloadCase {
    std::string drives;     // "drives whose flash id reads", "every other drive", ...
    std::string operation;  // "DownloadStandard", "MTK recovery", ...
    std::string scheme;     // "A".."E" on the drive-command route, empty on the others
};

struct PartDownload {
    std::string route;        // "drive commands", "MTK recovery", "serial-flash recovery"
    bool descrambled = false; // the worker descrambles its copy first (on every case but the
                              // tray-open model's)
    std::vector<DownloadCase> cases;
    std::string drives;       // which drives the part applies to
};

// `settings` decoded from `package`; part g in 0..imageCount-1.
PartDownload describePartDownload(const Package& package, const PackageSettings& settings, std::size_t g);

// One line for the inspect report: "part 1: drive commands: ...; for every valid drive".
std::string partDownloadLine(std::size_t g, const PartDownload& download);

}  // namespace tindle::pack
