// The route to the drives: derived once from the package settings, carried as one value, and
// described by one row of facts. The drives of a route are reached through its DriveLayer.
#pragma once

#include <cstdint>

#include "device/drive_layer.h"
#include "package/package_settings.h"

namespace tindle {

class TTindleMain;

enum class DriveRoute : std::uint8_t {
    DriveCommands,  // SCSI/MMC and vendor commands through the system: AtapiDevice
    Mtk,            // the MTK port driver's recovery run: MtkDriver
    Serial,         // the drive's flash mode through the IDE ports: TSerialDriver
};

// The one place the route is read from the settings; MTK before serial, as the start-up
// creates at most one driver in that order.
DriveRoute driveRouteOf(const PackageSettings& settings);

// What the workflow does differently on a route.
struct RouteTraits {
    // A recovery route: its driver flashes the first eligible drive itself, with real
    // progress; there is no command object per drive and no edition step before the flash.
    bool recovery;
    // Its drives report the long revision when the package has long revisions.
    bool longRevisions;
    // A list line names the channel's base port and the drive's position.
    bool portLines;
    // "ABNORMAL" in a drive's identification marks a drive in its rescue state: always
    // eligible, whatever the records say.
    bool rescueState;
};
const RouteTraits& traitsOf(DriveRoute route);

// The route's drive layer among the objects the window owns; null until it is created.
DriveLayer* driveLayerOf(const TTindleMain& main, DriveRoute route);
// The same for the route of the window's settings.
DriveLayer* driveLayerOf(const TTindleMain& main);

}  // namespace tindle
