// MtkDriver: the MTK recovery route as the workflow sees it. Eight DeviceEntry slots
// (channel * 2 + position), selection, rescans and one recovery run with its result code.
// The port driver itself is reached through the MtkAccess seam.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "device/device_entry.h"
#include "device/drive_layer.h"
#include "lowlevel/mtk_access.h"
#include "lowlevel/mtkflash_parameter.h"
#include "lowlevel/recovery_result.h"

namespace tindle {

class MtkDriver final : public DriveLayer {
public:
    static constexpr int kSlotCount = 8;
    // LastError when no port driver can be had on this platform (the system's "file not
    // found"): not access denied, so start-up reports a missing drive, not missing rights.
    static constexpr std::uint32_t kNoDriverError = 2;

    // All slots empty; touches no file and no driver. `access` may be null: the route then
    // finds no drive and every run fails.
    explicit MtkDriver(std::unique_ptr<MtkAccess> access = nullptr);
    MtkDriver(const MtkDriver&) = delete;
    MtkDriver& operator=(const MtkDriver&) = delete;
    ~MtkDriver() override;

    // Opens the port driver and, when it is open, scans the slots. The caller judges the
    // outcome by PresentDeviceCount and LastError.
    void Initialize();
    std::uint32_t LastError() const { return lastError_; }
    // Probes all eight positions again and rebuilds their entries.
    void ScanDevices();

    int PresentDeviceCount() const;
    // The (n+1)-th slot in slot order that holds a drive; null when there are fewer.
    DeviceEntry* PresentDeviceAt(int n);
    // Slot 0..7, holding a drive or not; null for any other number.
    DeviceEntry* DeviceEntryAt(int slot);
    DeviceEntry* CurrentDeviceEntry() { return &entries_[static_cast<std::size_t>(currentSlot_)]; }
    int CurrentSlot() const { return currentSlot_; }
    // Makes the slot current and addresses its drive. False when the driver is not open or
    // refuses; a slot outside 0..7 is refused and leaves the current slot.
    bool SelectDevice(int slot);
    // Identifies the current slot's drive again; its entry changes only when a drive answers.
    void RefreshCurrentDevice();

    // Worker thread: the parameters of the next run, kept until the next call.
    void SetParameter(MTKFLASH_PARAMETER parameter);
    const MTKFLASH_PARAMETER& Parameter() const { return parameter_; }
    // Worker thread: programs (or dumps) the current slot's flash; the slots are rebuilt
    // afterwards. Without an open driver the run fails with ChipUnidentified.
    void RunRecovery();
    std::uint8_t ResultCode() const { return codeOf(result_); }
    MtkResult Result() const { return result_; }
    // The worker clears the code before a run and marks a failed check after it.
    void SetResultCode(MtkResult result) { result_ = result; }

    // ---- As a DriveLayer: the list walks the present drives; a slot is channel * 2 + position ----
    int listedCount() const override { return PresentDeviceCount(); }
    DeviceEntry* listedEntry(int n) override { return PresentDeviceAt(n); }
    int slotOfListed(int, const DeviceEntry& entry) const override { return 2 * entry.portOrAdapter + entry.target; }
    DeviceEntry* entryAt(int slot) override { return DeviceEntryAt(slot); }
    bool selectSlot(int slot) override { return SelectDevice(slot); }
    DeviceEntry* currentEntry() override { return CurrentDeviceEntry(); }
    std::uint32_t openError() const override { return LastError(); }
    // One drive: selected and identified again; all: every position probed again.
    void refreshAfterFlash(std::optional<int> slot) override;
    void rescanAfterFlash() override { ScanDevices(); }
    bool lastRunSucceeded() const override { return result_ == MtkResult::Success; }

private:
    void fillEntry(int slot, const std::array<std::uint8_t, 36>& inquiry);

    std::unique_ptr<MtkAccess> access_;
    bool open_ = false;
    std::array<DeviceEntry, kSlotCount> entries_{};
    int currentSlot_ = 0;
    MTKFLASH_PARAMETER parameter_;
    MtkResult result_ = MtkResult::Success;
    std::uint32_t lastError_ = 0;
};

}  // namespace tindle
