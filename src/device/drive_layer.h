// DriveLayer: the one shape in which every route's drives meet the workflow. The drive table of
// AtapiDevice (drive commands), MtkDriver and TSerialDriver each implement it beside their own
// operations, so the start-up, the drive list and the update controller are written once for
// all routes: how many drives there are, the entry at a slot, selection, re-identification
// after a flash, and the outcome of the last flash run.
#pragma once

#include <cstdint>
#include <optional>

#include "device/device_entry.h"

namespace tindle {

class AtapiDevice;

class DriveLayer {
public:
    virtual ~DriveLayer() = default;

    // The drives the list walks, first to last: how many, and the n-th (null past the end).
    virtual int listedCount() const = 0;
    virtual DeviceEntry* listedEntry(int n) = 0;
    // The slot the n-th listed drive is selected by: the number a drive-list line stands for.
    virtual int slotOfListed(int n, const DeviceEntry& entry) const = 0;
    // The entry at a slot as the route keeps it; null where the route has none.
    virtual DeviceEntry* entryAt(int slot) = 0;
    // Makes the slot current; false when the route cannot address it.
    virtual bool selectSlot(int slot) = 0;
    virtual DeviceEntry* currentEntry() = 0;

    // The system error recorded while the route's access was opened (kAccessDenied: no rights);
    // 0 where the route records none.
    virtual std::uint32_t openError() const = 0;
    // Identifies the drives again after a flash run: the drive at `slot` after a run on one
    // drive (none: no line was selected), every drive after a run on all of them.
    virtual void refreshAfterFlash(std::optional<int> slot) = 0;
    virtual void rescanAfterFlash() = 0;
    // The last flash run through this object left result code 0.
    virtual bool lastRunSucceeded() const = 0;

    // The command object that can question the selected drive while the list is matched (the
    // KIRO mark, the READ BUFFER probe); null on routes that have none.
    virtual AtapiDevice* commandDevice() { return nullptr; }
};

}  // namespace tindle
