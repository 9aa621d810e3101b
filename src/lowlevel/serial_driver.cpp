// TSerialDriver's port scan, slot table and flash run over port I/O and the device manager.
#include "lowlevel/serial_driver.h"

#include <utility>
#include <vector>

namespace tindle {

TSerialDriver::TSerialDriver(Clock& clock, std::unique_ptr<PortAccess> access,
                             std::unique_ptr<SerialFlashProgrammer> programmer)
    : clock_(clock), access_(std::move(access)), programmer_(std::move(programmer)) {}

TSerialDriver::~TSerialDriver() {
    if (accessCreated_) {
        access_->devices().restoreCdromDevices();
        clock_.sleepSeconds(kRestoreSettleSeconds);
    }
}

bool TSerialDriver::CreatePortAccess() {
    if (access_ == nullptr || accessCreated_) {
        return accessCreated_;
    }
    accessCreated_ = true;
    port_ = std::make_unique<PortAtapi>(access_->ports(), clock_, access_->trace());
    if (!access_->ports().ready()) {
        access_->note(access_->ports().refusal());
    }
    return true;
}

bool TSerialDriver::PortAccessReady() { return accessCreated_ && access_->ports().ready(); }

void TSerialDriver::ScanPorts(bool removeCdroms) {
    if (removeCdroms && accessCreated_) {
        std::vector<std::string> messages;
        access_->devices().removeCdromDevices(messages);
        for (const std::string& message : messages) {
            access_->note(message);
        }
    }
    entries_.fill(DeviceEntry{});
    controlPorts_.fill(0);
    deviceCount_ = 0;
    if (!accessCreated_) {
        return;
    }
    const PortScanResult scan = scanPortDevices(*port_, access_->devices());
    for (const std::string& line : scan.skipped) {
        access_->note(line);
    }
    for (const FoundPortDevice& device : scan.devices) {
        fillSlot(device);
    }
    if (deviceCount_ > 0) {
        SelectDevice(0);
    }
}

void TSerialDriver::fillSlot(const FoundPortDevice& device) {
    // Probing goes on past the 16th drive; the further ones are not recorded.
    if (deviceCount_ >= kSlotCount) {
        return;
    }
    const auto slot = static_cast<std::size_t>(deviceCount_);
    DeviceEntry& entry = entries_[slot];
    entry = DeviceEntry{};
    // The identification text names the drive whole: vendor, product and revision.
    const std::vector<std::uint8_t> identity(device.idText.begin(), device.idText.end());
    setIdentity(entry, identity, kIdentityLength);
    entry.lun = device.select == kSelectSlave ? 1 : 0;
    entry.portBase = device.channel.commandBase;
    entry.valid = 1;
    // The scan probes only channels whose control port is known.
    controlPorts_[slot] = device.channel.controlPort.value_or(0);
    ++deviceCount_;
}

void TSerialDriver::rescanAfterFlash() {
    clock_.pauseSeconds(kRestartSettleSeconds);
    ScanPorts(false);
}

DeviceEntry* TSerialDriver::DeviceEntryAt(int slot) {
    if (slot < 0 || slot >= deviceCount_) {
        return nullptr;
    }
    DeviceEntry& entry = entries_[static_cast<std::size_t>(slot)];
    return entry.valid != 0 ? &entry : nullptr;
}

bool TSerialDriver::SelectDevice(int slot) {
    if (slot < 0 || slot >= deviceCount_) {
        return false;
    }
    currentSlot_ = slot;
    return true;
}

void TSerialDriver::SetImage(const std::uint8_t* image, std::uint32_t size) {
    image_ = image;
    imageSize_ = size;
}

void TSerialDriver::SetCallbacks(RecoveryProgress progress, RecoveryStatus status) {
    progress_ = std::move(progress);
    status_ = std::move(status);
}

bool TSerialDriver::Flash(bool wholeImage) {
    if (currentSlot_ < 0 || currentSlot_ >= deviceCount_ || !accessCreated_) {
        result_ = SerialResult::NoSlotSelected;
        return false;
    }
    result_ = SerialResult::Success;
    reportStatus(status_, "Initial variable ...");
    if (programmer_ != nullptr) {
        programmer_->resetFlashState();
    }
    const auto slot = static_cast<std::size_t>(currentSlot_);
    const DeviceEntry& entry = entries_[slot];
    if (entry.portBase == 0 || controlPorts_[slot] == 0) {
        result_ = SerialResult::NoBasePort;
        return false;
    }
    PortContext& context = port_->context();
    context.basePort = entry.portBase;
    context.select = entry.lun != 0 ? kSelectSlave : kSelectMaster;
    context.timeoutSeconds = kRunTimeoutSeconds;
    // An earlier run's variant is not this drive's until the mailbox shows it again.
    context.variant = MailboxVariant::None;
    context.registerOffset = 0;
    context.readyStatus = 0;
    const ChannelInterruptsOff quiet(access_->ports(), controlPorts_[slot]);

    // Both outcomes go unchecked: a drive that is not ready or takes no unlock may still enter
    // flash mode, and the entry is what decides.
    reportStatus(status_, "Clear unit attention ...");
    port_->WaitUntilReady(kReadyWaitSeconds, kReadyPauseMilliseconds);
    reportStatus(status_, "Unlock low level flash ...");
    port_->UnlockLowLevelFlash();

    // The whole image is programmed: no area of the flash is kept.
    FlashModeMailbox mailbox(*port_);
    reportStatus(status_, "Entering flash mode ...");
    if (!mailbox.EnterFlashMode()) {
        result_ = SerialResult::FlashModeRefused;
        return false;
    }
    result_ = flashModeSteps(mailbox, wholeImage);
    return result_ == SerialResult::Success;
}

SerialResult TSerialDriver::flashModeSteps(FlashModeMailbox& mailbox, bool wholeImage) {
    reportStatus(status_, "Checking flash type ...");
    SerialResult result = SerialResult::FlashTypeUnknown;
    if (programmer_ != nullptr && programmer_->CheckFlashType(mailbox)) {
        reportStatus(status_, "Updating ...");
        const std::span<const std::uint8_t> image = image_ != nullptr ? std::span<const std::uint8_t>(image_, imageSize_)
                                                                      : std::span<const std::uint8_t>();
        result = programmer_->ProgramSerialFlash(mailbox, image, wholeImage, progress_);
    }
    reportStatus(status_, "Leaving flash mode ...");
    // A run that gave up on an operation may find the drive still busy with it, showing no
    // flash-mode status yet: it gets the mailbox's bound to come back, so that a drive that
    // still answers is not left in flash mode.
    mailbox.MailboxWaitReady();
    mailbox.LeaveFlashMode();
    return result;
}

}  // namespace tindle
