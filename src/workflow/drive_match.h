// Drive matching: which drives the package fits (the record test over its flash groups), which
// image part applies, and how each drive's firmware revision relates to the package's.
#pragma once

#include <string>
#include <string_view>

#include "device/device_entry.h"
#include "package/package.h"
#include "package/package_settings.h"
#include "device/drive_layer.h"

namespace tindle {

// Revisions are compared in long form (trimmed 7-character texts) when the package has long
// revisions and the route's drives report them (MTK drives report only 4 characters).
bool longRevisionForm(const PackageSettings& settings);

// The drive's revision as the record test and the comparison see it.
std::string driveRevisionText(const DeviceEntry& entry, const PackageSettings& settings);

// The order every revision comparison uses: byte order, shorter first when one text is a
// prefix of the other. Negative, zero or positive.
int compareRevisionText(std::string_view a, std::string_view b);

// Whether record j of group g accepts the drive.
bool recordAccepts(const FlashRecord& record, std::size_t j, char partFlag, const DeviceEntry& entry,
                   const PackageSettings& settings, bool isKiroDrive);

// How the drive's revision D relates to the package's N.
struct RevisionRelation {
    bool driveNewer = false;
    bool sameRevision = false;
};

// `probeOk`: the drive answered the 64-byte READ BUFFER probe, which selects the piece-wise
// comparison; otherwise the whole texts are compared.
RevisionRelation compareRevisions(std::string_view drive, std::string_view package, bool probeOk,
                                  bool longRevisions);

// Sets eligible, partIndex, driveNewer, sameRevision and confirmNeeded in every listed entry
// of the route's layer. Nothing happens when the layer does not exist (null).
void matchDrives(Package& package, const PackageSettings& settings, DriveLayer* layer);

}  // namespace tindle
