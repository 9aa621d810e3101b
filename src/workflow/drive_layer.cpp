// The route's device layer behind one set of list operations.
#include "workflow/drive_layer.h"

#include "ui/forms/frmTindle.h"

namespace tindle {

DriveRoute driveRouteOf(const PackageSettings& settings) {
    if (settings.mtkMode) {
        return DriveRoute::Mtk;
    }
    return settings.serialMode ? DriveRoute::Serial : DriveRoute::Scsi;
}

DriveLayers driveLayersOf(const TTindleMain& main) {
    return DriveLayers{ownedAs<AtapiDevice>(main.deviceTable), ownedAs<MtkDriver>(main.mtkDriver),
                       ownedAs<TSerialDriver>(main.serialDriver)};
}

bool ActiveLayer::exists() const {
    switch (route_) {
        case DriveRoute::Mtk: return layers_.mtk != nullptr;
        case DriveRoute::Serial: return layers_.serial != nullptr;
        case DriveRoute::Scsi: return layers_.scsi != nullptr;
    }
    return false;
}

int ActiveLayer::count() const {
    if (!exists()) {
        return 0;
    }
    switch (route_) {
        case DriveRoute::Mtk: return layers_.mtk->PresentDeviceCount();
        case DriveRoute::Serial: return layers_.serial->DeviceCount();
        case DriveRoute::Scsi: return layers_.scsi->DeviceCount();
    }
    return 0;
}

DeviceEntry* ActiveLayer::listedAt(int i) const {
    if (!exists() || i < 0) {
        return nullptr;
    }
    switch (route_) {
        case DriveRoute::Mtk: return layers_.mtk->PresentDeviceAt(i);
        case DriveRoute::Serial: return layers_.serial->DeviceEntryAt(i);
        case DriveRoute::Scsi: return layers_.scsi->DeviceEntryAt(static_cast<unsigned>(i));
    }
    return nullptr;
}

int ActiveLayer::deviceNumber(int i, const DeviceEntry& entry) const {
    return route_ == DriveRoute::Mtk ? 2 * entry.portOrAdapter + entry.target : i;
}

DeviceEntry* ActiveLayer::entryOf(int device) const {
    if (!exists() || device < 0) {
        return nullptr;
    }
    switch (route_) {
        case DriveRoute::Mtk: return layers_.mtk->DeviceEntryAt(device);
        case DriveRoute::Serial: return layers_.serial->DeviceEntryAt(device);
        case DriveRoute::Scsi: return layers_.scsi->DeviceEntryAt(static_cast<unsigned>(device));
    }
    return nullptr;
}

bool ActiveLayer::select(int device) const {
    if (!exists()) {
        return false;
    }
    switch (route_) {
        case DriveRoute::Mtk: return layers_.mtk->SelectDevice(device);
        case DriveRoute::Serial: return layers_.serial->SelectDevice(device);
        case DriveRoute::Scsi: return layers_.scsi->SelectDevice(static_cast<std::int16_t>(device));
    }
    return false;
}

}  // namespace tindle
