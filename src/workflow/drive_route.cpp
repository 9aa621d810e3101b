// The route from the settings, the routes' facts and where the window keeps each route's layer.
#include "workflow/drive_route.h"

#include <array>

#include "device/atapi_device.h"
#include "lowlevel/mtk_driver.h"
#include "lowlevel/serial_driver.h"
#include "ui/forms/frmTindle.h"

namespace tindle {
namespace {

// One row per route, in the order of DriveRoute.
constexpr std::array<RouteTraits, 3> kRoutes{{
    // recovery longRevisions portLines rescueState
    /* DriveCommands */ {false, true, false, false},
    /* Mtk */ {true, false, false, false},
    /* Serial */ {true, true, true, true},
}};

}  // namespace

DriveRoute driveRouteOf(const PackageSettings& settings) {
    if (settings.mtkMode) {
        return DriveRoute::Mtk;
    }
    return settings.serialMode ? DriveRoute::Serial : DriveRoute::DriveCommands;
}

const RouteTraits& traitsOf(DriveRoute route) { return kRoutes[static_cast<std::size_t>(route)]; }

DriveLayer* driveLayerOf(const TTindleMain& main, DriveRoute route) {
    switch (route) {
        case DriveRoute::DriveCommands: return ownedAs<AtapiDevice>(main.deviceTable);
        case DriveRoute::Mtk: return ownedAs<MtkDriver>(main.mtkDriver);
        case DriveRoute::Serial: return ownedAs<TSerialDriver>(main.serialDriver);
    }
    return nullptr;
}

DriveLayer* driveLayerOf(const TTindleMain& main) { return driveLayerOf(main, driveRouteOf(main.settings())); }

}  // namespace tindle
