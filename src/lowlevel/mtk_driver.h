// MtkDriver: the MTK recovery route. Eight DeviceEntry slots on the fixed channel table
// (channel * 2 + position), found by probing through the MTK port driver; selection, rescans,
// the identification of the drive's parallel flash chip, and one recovery run (programming or
// dumping the flash) with its result code. The port driver is reached through the
// MtkPortDriver seam, the system's CD-ROM devices through the DeviceManager seam.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "device/device_entry.h"
#include "device/drive_layer.h"
#include "lowlevel/device_manager.h"
#include "lowlevel/mtk_flash_chips.h"
#include "lowlevel/mtk_port_driver.h"
#include "lowlevel/mtk_requests.h"
#include "lowlevel/mtkflash_parameter.h"
#include "lowlevel/port_access.h"
#include "lowlevel/recovery_result.h"
#include "lowlevel/task_file.h"
#include "system/clock.h"
#include "system/os_info.h"

namespace tindle {

// One row of the fixed channel table.
struct MtkPosition {
    std::uint16_t base;    // command-block base port
    std::uint8_t select;   // device-select byte: 0xA0 master, 0xB0 slave
};

class MtkDriver final : public DriveLayer {
public:
    static constexpr int kSlotCount = 8;
    // Slot = channel * 2 + position.
    static constexpr std::array<MtkPosition, kSlotCount> kChannelTable{{
        {0x1F0, kSelectMaster}, {0x1F0, kSelectSlave}, {0x170, kSelectMaster}, {0x170, kSelectSlave},
        {0x1E8, kSelectMaster}, {0x1E8, kSelectSlave}, {0x168, kSelectMaster}, {0x168, kSelectSlave},
    }};
    static constexpr std::uint32_t kNoDriverError = kMtkNoDriverError;
    static constexpr int kOpenAttempts = 5;

    // All slots empty, slot 0 current; touches no file and no driver. `os` chooses the NT or
    // 9x alternatives. `port` may be null: the route then finds no drive and every run fails.
    // `devices` takes the CD-ROM devices away and back on the NT family; null: nothing is.
    MtkDriver(Clock& clock, const OSInfo& os, std::unique_ptr<MtkPortDriver> port = nullptr,
              DeviceManager* devices = nullptr);
    // The same on a platform's port access, which the driver keeps (the port driver may rest on
    // it): its device manager takes the CD-ROM devices away, and what it could not take is noted
    // for the user. `access` may be null.
    MtkDriver(Clock& clock, const OSInfo& os, std::unique_ptr<MtkPortDriver> port, std::unique_ptr<PortAccess> access);
    MtkDriver(const MtkDriver&) = delete;
    MtkDriver& operator=(const MtkDriver&) = delete;
    // Gives back CD-ROM devices a run or a scan still holds.
    ~MtkDriver() override;

    // Opens the port driver (at most kOpenAttempts tries, 1000 ms apart) and, when it is open,
    // scans the slots. The caller judges the outcome by PresentDeviceCount and LastError.
    void Initialize();
    // The system error code of the last failed open (5: access denied); 0 when open.
    std::uint32_t LastError() const { return lastError_; }
    // Why the port driver could not be opened, one line for the user; empty when it is open.
    const std::string& OpenRefusal() const { return refusal_; }
    // Probes all eight positions again and rebuilds their entries.
    void ScanDevices();

    int PresentDeviceCount() const;
    // The (n+1)-th slot in slot order that holds a drive; null when there are fewer.
    DeviceEntry* PresentDeviceAt(int n);
    // Slot 0..7, holding a drive or not; null for any other number.
    DeviceEntry* DeviceEntryAt(int slot);
    DeviceEntry* CurrentDeviceEntry() { return &entries_[static_cast<std::size_t>(currentSlot_)]; }
    int CurrentSlot() const { return currentSlot_; }
    // Makes the slot current and addresses it in the driver, telling whether its partner on
    // the channel is present; the driver's ok byte. False, with nothing changed, when the
    // driver is not open or the slot is outside 0..7.
    bool SelectDevice(int slot);
    // Probes the current slot again; its entry changes only when a packet device answers.
    void RefreshCurrentDevice();
    // Identifies the current drive's flash chip, in the normal and then the alternate mode;
    // on success the chip's row, write kind and the alternate flag are set.
    bool IdentifyFlashChip();
    std::size_t ChipRow() const { return state_.chipRow; }
    bool AlternateIdentification() const { return state_.alternateIdentification; }

    // Worker thread: the parameters of the next run, kept until the next call.
    void SetParameter(MTKFLASH_PARAMETER parameter);
    const MTKFLASH_PARAMETER& Parameter() const { return parameter_; }
    // Worker thread: programs (or dumps) the current slot's flash; the slots are rebuilt
    // afterwards. Without an open driver the run fails with ChipUnidentified at once.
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
    // What a run finds and keeps between its steps; what it was asked for stays in parameter_.
    struct RecoveryState {
        bool chipsetFound = false;
        std::uint32_t chipsetAddress = 0;  // PCI configuration address of the IDE function
        std::uint32_t savedTiming40 = 0;   // its configuration dwords at 0x40 and 0x44
        std::uint32_t savedTiming44 = 0;
        bool timingSaved = false;          // both were read: only then is the timing changed
        std::uint8_t multiwordDmaMode = 0;
        bool multiwordDmaKnown = false;
        std::uint8_t ultraDmaMode = 0;
        bool ultraDmaKnown = false;
        std::array<std::uint8_t, mtkrecord::kSectorBytes> sector{};
        FlashWriteKind writeKind = FlashWriteKind::PageWrite;
        std::size_t chipRow = kUnknownFlashChipRow;
        bool alternateIdentification = false;
    };

    // ---- Slots (mtk_driver.cpp) ----
    void scanSlots();
    // CHANGE_DEVICE without partner, then the probe polled until it finishes; the answer is
    // left in probe_. True when it finished.
    bool probePosition(const MtkPosition& position);
    void fillEntry(int slot);
    void pause(double milliseconds);

    // ---- The CD-ROM devices (mtk_recovery.cpp) ----
    void stopCdroms();
    void restartCdroms();

    // ---- The recovery run (mtk_recovery.cpp) ----
    void status(const char* text);
    std::optional<std::uint32_t> readPciConfig(std::uint32_t address);
    void writePciConfig(std::uint32_t address, std::uint32_t value);
    void detectChipset();
    void setChipsetTiming();
    void restoreChipsetTiming();
    void readDmaModes();
    void restoreDmaMode();
    MtkResult program();
    MtkResult dump();
    bool startUnitAndIdentify();
    bool readSector(std::uint32_t address);
    // The 128 bytes of the block at `address`: image bytes, and 0xFF for any beyond the
    // program length.
    std::array<std::uint8_t, mtkrecord::kBlockBytes> blockAt(std::uint32_t address) const;
    bool programBlock(std::uint32_t address, std::span<const std::uint8_t, mtkrecord::kBlockBytes> block);
    bool verifyBlock(std::uint32_t address, std::span<const std::uint8_t, mtkrecord::kBlockBytes> block);

    Clock& clock_;
    bool ntFamily_;
    // Declared before the port driver, which may use it, so that it goes last.
    std::unique_ptr<PortAccess> access_;
    std::unique_ptr<MtkPortDriver> port_;
    MtkRequests requests_;
    DeviceManager* devices_;
    bool cdromsStopped_ = false;

    MtkDeviceRecord probe_{};
    int currentSlot_ = 0;
    RecoveryState state_;
    std::array<bool, kSlotCount> present_{};
    std::array<DeviceEntry, kSlotCount> entries_{};

    MTKFLASH_PARAMETER parameter_;
    MtkResult result_ = MtkResult::Success;
    std::uint32_t lastError_ = 0;
    std::string refusal_;
};

}  // namespace tindle
