// The device layer the drive list works on: the SCSI device table, the MTK driver or the
// serial-flash driver, chosen by the route, with the few operations the list needs in one shape.
#pragma once

#include "device/atapi_device.h"
#include "device/device_entry.h"
#include "lowlevel/mtk_driver.h"
#include "lowlevel/serial_driver.h"
#include "package/package_settings.h"

namespace tindle {

class TTindleMain;

enum class DriveRoute { Scsi, Mtk, Serial };

// MTK before serial, as the start-up creates at most one driver in that order.
DriveRoute driveRouteOf(const PackageSettings& settings);

// The objects that exist; any may be null.
struct DriveLayers {
    AtapiDevice* scsi = nullptr;
    MtkDriver* mtk = nullptr;
    TSerialDriver* serial = nullptr;
};

// The objects the main window owns in its deviceTable, mtkDriver and serialDriver slots.
DriveLayers driveLayersOf(const TTindleMain& main);

// The layer of one route.
class ActiveLayer {
public:
    ActiveLayer(DriveLayers layers, DriveRoute route) : layers_(layers), route_(route) {}

    DriveRoute route() const { return route_; }
    // The route's object exists.
    bool exists() const;
    // How many devices the list walks (MTK: present drives; others: the table's count).
    int count() const;
    // The i-th device of the walk: MTK PresentDeviceAt, others DeviceEntryAt.
    DeviceEntry* listedAt(int i) const;
    // The number a line stands for: MTK 2 * portOrAdapter + target (the slot), others i.
    int deviceNumber(int i, const DeviceEntry& entry) const;
    // The entry of a device number; null when absent.
    DeviceEntry* entryOf(int device) const;
    bool select(int device) const;
    // The SCSI command object, only on the SCSI route.
    AtapiDevice* scsi() const { return route_ == DriveRoute::Scsi ? layers_.scsi : nullptr; }

private:
    DriveLayers layers_;
    DriveRoute route_;
};

}  // namespace tindle
