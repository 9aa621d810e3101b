// The drive list of the main window: its lines for the three device layers, filling the combo
// box with lineToDevice, and the selection handler with the revision row and the Update button.
#pragma once

#include <string>

#include "device/device_entry.h"
#include "package/package.h"
#include "package/package_settings.h"
#include "device/drive_layer.h"

namespace tindle {

class TTindleMain;

// What stands where a drive letter would: the device node's name ("sr0" for "/dev/sr0"), or
// the root's first two characters when it is not a path.
std::string driveRootLabel(const std::string& driveRoot);

// How the reports (terminal, trace, run log) name a drive: its device node's name, or the base
// port and position of a drive reached through the ports.
std::string driveName(const DeviceEntry& entry);
// The same for a drive whose entry may be unknown: "the drive" then.
std::string driveName(const DeviceEntry* entry);

// One line of the list for `entry` under the settings' edition and route.
std::string driveLine(const DeviceEntry& entry, const PackageSettings& settings);

// Rebuilds cboDrives, detectedDrivesText and lineToDevice from the route's layer (null: none
// yet) after matching the drives, and selects the last eligible line (line 0 when there is
// none). At most TTindleMain::kMaxDrives lines; further drives are not listed. Does not run the
// change handler: the caller does.
void fillDriveList(TTindleMain& main, Package& package, DriveLayer* layer);
// The same on the layer the window owns for its settings' route.
void fillDriveList(TTindleMain& main, Package& package);

// The selection change: selects the line's device in its layer and shows its revisions or
// why it cannot be updated, enabling or disabling cmdUpdate.
void cboDrivesChange(TTindleMain& main, const Package& package, DriveLayer* layer);
void cboDrivesChange(TTindleMain& main, const Package& package);

}  // namespace tindle
