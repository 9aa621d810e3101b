// The inspect report in both forms.
#include "inspection.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "package/package_report.h"
#include "package/settings_table.h"
#include "part_download.h"
#include "ui/text/code_page.h"

namespace tindle::pack {

namespace {

using Json = nlohmann::ordered_json;

std::size_t partsInUse(const PackageSettings& settings) {
    return std::min<std::size_t>(settings.imageCount, kPartCount);
}

void decode(Package& package, PackageSettings& settings) {
    package.normaliseRecords(settings);
    (void)package.decodeSettings(settings);  // validation converted the same digits
}

std::string optionDigits(const Package& package) {
    const auto digits = package.bytes().subspan(optionDigitOffset(1), kOptionDigitCount);
    return std::string(digits.begin(), digits.end());
}

// Texts shown in JSON must be valid UTF-8: record fields are ASCII by the packager's rules but
// a package filled elsewhere may hold any byte, so they are decoded like the title.
std::string text(const std::string& bytes, const PackageSettings& settings) {
    return decodePackageText(bytes, settings.language);
}

}  // namespace

const char* digestStateName(DigestState state) {
    switch (state) {
        case DigestState::Holds: return "holds";
        case DigestState::Missing: return "missing";
        case DigestState::Mismatch: return "mismatch";
        case DigestState::Unreadable: return "unreadable";
        case DigestState::Unavailable: return "unavailable";
    }
    return "unknown";
}

std::string digestSummary(const DigestCheck& check) {
    switch (check.state) {
        case DigestState::Holds:
            return "SHA-256 " + hexDigest(*check.recorded) + " holds";
        case DigestState::Missing:
            return "none recorded (not built by tindle-pack): damage cannot be detected";
        case DigestState::Mismatch:
            return "DOES NOT HOLD: recorded SHA-256 " + hexDigest(*check.recorded) + ", the contents give " +
                   hexDigest(*check.computed) + "; the program refuses this damaged package";
        case DigestState::Unreadable:
            return "the digest record is damaged; the program refuses this package";
        case DigestState::Unavailable:
            return "cannot be checked: SHA-256 is not available";
    }
    return {};
}

std::string inspectionText(const Inspection& inspection, Package& package, PackageSettings& settings) {
    decode(package, settings);
    std::string out = "package in " + inspection.file + "\n";
    out += "digest: " + digestSummary(inspection.digest) + "\n";
    out += "option digits: " + optionDigits(package) + "\n";
    out += "text encoding: " + std::string(codePageName(settings.language)) + "\n";
    const std::int32_t language = settings.language;
    out += describePackage(package, settings,
                           [language](std::string_view bytes) { return decodePackageText(bytes, language); });
    out += "downloads:\n";
    for (std::size_t g = 0; g < partsInUse(settings); ++g) {
        out += partDownloadLine(g, describePartDownload(package, settings, g));
    }
    return out;
}

std::string inspectionJson(const Inspection& inspection, Package& package, PackageSettings& settings) {
    decode(package, settings);
    Json root;
    root["file"] = inspection.file;
    Json digest;
    digest["state"] = digestStateName(inspection.digest.state);
    digest["recorded"] = inspection.digest.recorded ? Json(hexDigest(*inspection.digest.recorded)) : Json(nullptr);
    digest["computed"] = inspection.digest.computed ? Json(hexDigest(*inspection.digest.computed)) : Json(nullptr);
    root["digest"] = digest;
    root["optionDigits"] = optionDigits(package);
    root["textEncoding"] = codePageName(settings.language);
    root["title"] = text(package.title(), settings);
    root["model"] = text(package.model(), settings);
    root["transferBlockSize"] = package.transferBlockSize();
    root["trayCycles"] = settings.trayCycles;
    root["longRevisions"] = settings.longRevisions;
    Json named = Json::object();
    for (const SettingDigit& entry : kSettingDigits) {
        if (!entry.hasEffect()) continue;
        const int value = settingDigitValue(entry, settings);
        named[std::string(entry.name)] = entry.isFlag() ? Json(value != 0) : Json(value);
    }
    root["settings"] = named;
    Json parts = Json::array();
    for (std::size_t g = 0; g < partsInUse(settings); ++g) {
        const char flag = package.partFlag(g);
        Json part;
        part["number"] = g + 1;
        part["offset"] = package.partOffset(g);
        part["size"] = package.partSize(g);
        part["flag"] = text(std::string(1, flag), settings);
        part["stored"] = flag == 'B' ? "scrambled" : "plain";
        part["newRevision"] = text(package.newRevisionText(g), settings);
        const PartDownload download = describePartDownload(package, settings, g);
        Json cases = Json::array();
        for (const DownloadCase& c : download.cases) {
            cases.push_back({{"drives", c.drives},
                             {"operation", c.operation},
                             {"scheme", c.scheme.empty() ? Json(nullptr) : Json(c.scheme)}});
        }
        part["download"] = {{"route", download.route}, {"descrambled", download.descrambled}, {"cases", cases}};
        part["appliesTo"] = download.drives;
        Json records = Json::array();
        // A group whose first record is a placeholder applies to every drive: no record counts.
        const auto placeholder = [](const FlashRecord& r) { return !r.revisionLow.empty() && r.revisionLow.front() == '#'; };
        for (std::size_t j = 0; j < kRecordsPerGroup && !placeholder(package.record(g, 0)); ++j) {
            const FlashRecord r = package.record(g, j);
            if (placeholder(r)) continue;
            records.push_back({{"record", j + 1},
                               {"revisionLow", text(r.revisionLow, settings)},
                               {"revisionHigh", text(r.revisionHigh, settings)},
                               {"vendor", text(r.vendor, settings)},
                               {"product", text(r.product, settings)}});
        }
        part["records"] = records;
        parts.push_back(part);
    }
    root["parts"] = parts;
    return root.dump(2) + "\n";
}

}  // namespace tindle::pack
