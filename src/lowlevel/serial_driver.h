// TSerialDriver: the serial-flash recovery route as the workflow sees it. Up to 16 DeviceEntry
// slots found by probing IDE port ranges, selection, and one flash run with its result code
// and callbacks. The machine is reached through port I/O and the device manager (PortAccess);
// the drive through the port-level ATA layer and its flash mode.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "device/device_entry.h"
#include "device/drive_layer.h"
#include "lowlevel/mtkflash_parameter.h"
#include "lowlevel/port_access.h"
#include "lowlevel/port_atapi.h"
#include "lowlevel/port_scan.h"
#include "lowlevel/recovery_result.h"
#include "lowlevel/serial_flash_programmer.h"
#include "system/clock.h"

namespace tindle {

class TSerialDriver final : public DriveLayer {
public:
    static constexpr int kSlotCount = 16;
    // The pause after the CD-ROM devices are given back (unit: seconds).
    static constexpr double kRestoreSettleSeconds = 3.0;
    // The pause before the ports are scanned again after a flash, while the drive restarts
    // into its new firmware (unit: seconds).
    static constexpr double kRestartSettleSeconds = 5.0;

    // The flash run's bound of the reset and packet protocol, and its ready wait (unit: seconds,
    // and milliseconds between tries).
    static constexpr double kRunTimeoutSeconds = 1.0;
    static constexpr double kReadyWaitSeconds = 2.0;
    static constexpr double kReadyPauseMilliseconds = 300;

    // No slots, no current slot, result code 0. `access` may be null: no port access can be
    // created and no drive is found. `programmer` tells and programs the drive's serial flash
    // chip; without one no chip is ever determined and every run ends with result code 4.
    explicit TSerialDriver(Clock& clock, std::unique_ptr<PortAccess> access = nullptr,
                           std::unique_ptr<SerialFlashProgrammer> programmer = nullptr);
    TSerialDriver(const TSerialDriver&) = delete;
    TSerialDriver& operator=(const TSerialDriver&) = delete;
    // Gives removed CD-ROM devices back and lets them settle, when port access was created.
    ~TSerialDriver() override;

    // True when the port-access objects exist. A refused port access is noted for the user.
    bool CreatePortAccess();
    bool PortAccessReady();
    // Rebuilds the slots; with removeCdroms the system's CD-ROM devices go first. Only the
    // channels the device manager gives free are probed; each one left alone, and each drive
    // the system kept, is noted for the user.
    void ScanPorts(bool removeCdroms);

    int DeviceCount() const { return deviceCount_; }
    // The entry when slot < DeviceCount and it is valid, else null.
    DeviceEntry* DeviceEntryAt(int slot);
    DeviceEntry* CurrentDeviceEntry() { return DeviceEntryAt(currentSlot_); }
    int CurrentSlot() const { return currentSlot_; }
    // False, with the current slot unchanged, when the slot is not in use.
    bool SelectDevice(int slot);

    // Worker thread: the image of the next run (the caller keeps it) and the callbacks.
    void SetImage(const std::uint8_t* image, std::uint32_t size);
    void SetCallbacks(RecoveryProgress progress, RecoveryStatus status);
    // Worker thread: programs the image into the current slot's drive: the ready wait, the
    // unlock, flash mode, the chip and its programming, flash mode left on every path once it
    // was entered. True only with ResultCode 0.
    bool Flash(bool wholeImage);
    std::int32_t ResultCode() const { return codeOf(result_); }
    SerialResult Result() const { return result_; }

    // ---- As a DriveLayer: slots are the scan's order ----
    int listedCount() const override { return DeviceCount(); }
    DeviceEntry* listedEntry(int n) override { return DeviceEntryAt(n); }
    int slotOfListed(int n, const DeviceEntry&) const override { return n; }
    DeviceEntry* entryAt(int slot) override { return DeviceEntryAt(slot); }
    bool selectSlot(int slot) override { return SelectDevice(slot); }
    DeviceEntry* currentEntry() override { return CurrentDeviceEntry(); }
    // The serial route's access records no system error.
    std::uint32_t openError() const override { return 0; }
    // After any run: a pause of kRestartSettleSeconds (on the UI thread its events run), then
    // the ports are scanned again, the CD-ROM devices staying away.
    void refreshAfterFlash(std::optional<int>) override { rescanAfterFlash(); }
    void rescanAfterFlash() override;
    bool lastRunSucceeded() const override { return result_ == SerialResult::Success; }

private:
    void fillSlot(const FoundPortDevice& device);
    // Steps from flash mode on; flash mode is left on every path.
    SerialResult flashModeSteps(FlashModeMailbox& mailbox, bool wholeImage);

    Clock& clock_;
    std::unique_ptr<PortAccess> access_;
    std::unique_ptr<SerialFlashProgrammer> programmer_;
    bool accessCreated_ = false;
    // The run's port-level layer (context, shared result and buffer), made with the access.
    std::unique_ptr<PortAtapi> port_;
    RecoveryProgress progress_;
    RecoveryStatus status_;
    int currentSlot_ = -1;
    int deviceCount_ = 0;
    SerialResult result_ = SerialResult::Success;
    std::array<DeviceEntry, kSlotCount> entries_{};
    // Each slot's channel device control register, for keeping its interrupts off in a run.
    std::array<std::uint16_t, kSlotCount> controlPorts_{};
    const std::uint8_t* image_ = nullptr;
    std::uint32_t imageSize_ = 0;  // unit: bytes
};

}  // namespace tindle
