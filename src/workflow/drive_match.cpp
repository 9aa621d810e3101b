// The record test, the revision comparison and the walk over the active layer's drives.
#include "workflow/drive_match.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "device/atapi_device.h"
#include "workflow/drive_route.h"

namespace tindle {
namespace {

// The first n characters, stopping earlier at a NUL.
std::string firstChars(std::string_view text, std::size_t n) {
    std::string out(text.substr(0, std::min(n, text.size())));
    out.resize(std::strlen(out.c_str()));
    return out;
}

template <std::size_t N>
std::string fieldText(const std::array<char, N>& field, std::size_t n) {
    return firstChars(std::string_view(field.data(), N), n);
}

// Characters from position `from` (counting from 1), at most `n`; shorter when the text is.
std::string_view piece(std::string_view text, std::size_t from, std::size_t n) {
    if (text.size() < from) {
        return {};
    }
    return text.substr(from - 1, n);
}

bool isTOrV(std::string_view c) {
    if (c.empty()) {
        return false;
    }
    const auto upper = std::toupper(static_cast<unsigned char>(c.front()));
    return upper == 'T' || upper == 'V';
}

bool isKiro(AtapiDevice& device) {
    // The mark is read from whatever the buffer holds: the INQUIRY's success is not examined.
    const auto data = device.ReadData();
    return data.size() >= 88 && std::memcmp(data.data() + 84, "KIRO", 4) == 0;
}

bool containsAbnormal(const DeviceEntry& entry) {
    std::string upper = fieldText(entry.idText, entry.idText.size());
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return upper.find("ABNORMAL") != std::string::npos;
}

}  // namespace

bool longRevisionForm(const PackageSettings& settings) {
    return settings.longRevisions && traitsOf(driveRouteOf(settings)).longRevisions;
}

std::string driveRevisionText(const DeviceEntry& entry, const PackageSettings& settings) {
    if (longRevisionForm(settings)) {
        return trimControlAndBlanks(fieldText(entry.extendedRevision, entry.extendedRevision.size()));
    }
    return fieldText(entry.revision, 4);
}

int compareRevisionText(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool recordAccepts(const FlashRecord& record, std::size_t j, char partFlag, const DeviceEntry& entry,
                   const PackageSettings& settings, bool isKiroDrive) {
    const bool longForm = longRevisionForm(settings);
    const std::string lo = longForm ? trimControlAndBlanks(record.revisionLow) : firstChars(record.revisionLow, 4);
    const std::string hi = longForm ? trimControlAndBlanks(record.revisionHigh) : firstChars(record.revisionHigh, 4);
    const std::string recordVendor = firstChars(record.vendor, 8);
    const std::string recordProduct = firstChars(record.product, 16);

    if (j == 0 && lo.starts_with("#FLS") && recordVendor.starts_with('#') && hi.starts_with('#') &&
        recordProduct.starts_with('#')) {
        return true;
    }
    const std::string drive = driveRevisionText(entry, settings);
    const std::string driveVendor = fieldText(entry.vendor, 8);
    const std::string driveProduct = fieldText(entry.product, 16);

    if (!trimControlAndBlanks(recordVendor).empty() && driveVendor != recordVendor) {
        return false;
    }
    if (!trimControlAndBlanks(recordProduct).empty() && driveProduct != recordProduct) {
        return false;
    }
    if (!trimControlAndBlanks(lo).empty() && compareRevisionText(drive, lo) < 0) {
        return false;
    }
    if (!trimControlAndBlanks(hi).empty() && compareRevisionText(drive, hi) > 0) {
        return false;
    }
    if (settings.checkKiroMark) {
        if (partFlag == '4' && !isKiroDrive) {
            return false;
        }
        if (partFlag == '5' && isKiroDrive) {
            return false;
        }
    }
    return true;
}

RevisionRelation compareRevisions(std::string_view drive, std::string_view package, bool probeOk,
                                  bool longRevisions) {
    RevisionRelation relation;
    if (!probeOk) {
        const int c = compareRevisionText(drive, package);
        relation.driveNewer = c > 0;
        relation.sameRevision = c == 0;
        return relation;
    }
    if (compareRevisionText(piece(drive, 1, 2), piece(package, 1, 2)) != 0) {
        return relation;  // a different firmware line
    }
    const std::string_view d3 = piece(drive, 3, 1);
    const std::string_view n3 = piece(package, 3, 1);
    if (compareRevisionText(d3, n3) == 0) {
        const int c4 = compareRevisionText(piece(drive, 4, 1), piece(package, 4, 1));
        if (c4 > 0) {
            relation.driveNewer = true;
        } else if (c4 == 0) {
            if (longRevisions && drive.size() >= 6 && package.size() >= 6) {
                const int c6 = compareRevisionText(piece(drive, 6, 1), piece(package, 6, 1));
                relation.driveNewer = c6 > 0;
                relation.sameRevision = c6 == 0;
            } else {
                relation.sameRevision = true;
            }
        }
        return relation;
    }
    if (isTOrV(d3) || isTOrV(n3)) {
        return relation;
    }
    relation.driveNewer = compareRevisionText(piece(drive, 3, 2), piece(package, 3, 2)) > 0;
    return relation;
}

void matchDrives(Package& package, const PackageSettings& settings, DriveLayer* layer) {
    if (layer == nullptr) {
        return;
    }
    AtapiDevice* commands = layer->commandDevice();
    const bool rescueState = traitsOf(driveRouteOf(settings)).rescueState;
    const std::size_t groups = std::min<std::size_t>(settings.imageCount, kPartCount);
    const int count = layer->listedCount();
    for (int i = 0; i < count; ++i) {
        DeviceEntry* entry = layer->listedEntry(i);
        bool isKiroDrive = false;
        if (commands != nullptr) {
            // A device that cannot be selected is still matched on what its entry holds. (The
            // command route lists its slots in order.)
            (void)layer->selectSlot(i);
            if (settings.checkKiroMark) {
                (void)commands->Inquiry(0, 0, 0, 96, 0);
                isKiroDrive = isKiro(*commands);
            }
        }
        if (entry == nullptr) {
            continue;
        }
        if (entry->valid == 0) {
            entry->eligible = 0;
            continue;
        }
        if (rescueState && containsAbnormal(*entry)) {
            entry->eligible = 1;
            entry->confirmNeeded = 0;
            entry->sameRevision = 0;
            continue;
        }
        entry->eligible = 0;
        bool accepted = false;
        std::size_t g = 0;
        for (; g < groups && !accepted; ++g) {
            for (std::size_t j = 0; j < kRecordsPerGroup && !accepted; ++j) {
                accepted = recordAccepts(package.record(g, j), j, package.partFlag(g), *entry, settings, isKiroDrive);
            }
        }
        if (!accepted) {
            continue;
        }
        const std::size_t group = g - 1;
        entry->eligible = 1;
        entry->partIndex = static_cast<std::uint16_t>(group);
        entry->confirmNeeded = 0;
        entry->sameRevision = 0;
        entry->driveNewer = 0;
        const bool probeOk = commands != nullptr && commands->ReadBufferProbe();
        const RevisionRelation relation =
            compareRevisions(driveRevisionText(*entry, settings),
                             package.newRevisionForCompare(group, settings.longRevisions), probeOk,
                             settings.longRevisions);
        entry->driveNewer = relation.driveNewer ? 1 : 0;
        entry->sameRevision = relation.sameRevision ? 1 : 0;
        entry->confirmNeeded = relation.driveNewer && settings.warnIfDriveNewer ? 1 : 0;
    }
}

}  // namespace tindle
