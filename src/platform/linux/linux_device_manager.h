// The device-manager seam on Linux: PCI storage controllers from sysfs, and CD-ROM devices
// taken from the kernel by deleting their SCSI devices and given back by a scan of their host.
//
// Deleting the SCSI device of an ATAPI drive makes libata detach and disable the ATA device,
// so the kernel sends nothing more to that position; the controller, its other channel and its
// interrupt handler stay. A channel is handed to port access only when every device on it has
// been given up: a disk or any other device on the same channel keeps the whole channel with
// the system. The interrupt handler of the controller's driver still serves the channel's IRQ,
// so port access must keep the channel's interrupt off (nIEN in the device control register)
// while it works; then no interrupt reaches the kernel.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lowlevel/device_manager.h"
#include "system/change_journal.h"
#include "system/clock.h"

namespace tindle::linux_platform {

// Writes one sysfs attribute and answers 0 or an errno value. The kernel acts on the write (a
// SCSI device goes on "delete", a host probes on "scan"); tests give a writer that plays the
// kernel on their own tree.
using SysfsWriter = std::function<int(const std::filesystem::path& attribute, const std::string& text)>;
int writeSysfsAttribute(const std::filesystem::path& attribute, const std::string& text);

inline constexpr const char* kCdromDeviceChange = "cdrom-device";

class LinuxDeviceManager final : public DeviceManager {
public:
    // `root` is "/" on a real system (sysfs at root/sys, proc at root/proc, nodes at root/dev).
    // Removals are recorded in `journal` (when given) before they are made.
    LinuxDeviceManager(std::filesystem::path root, Clock& clock, ChangeJournal* journal,
                       SysfsWriter writer = writeSysfsAttribute);
    // Gives back whatever is still taken.
    ~LinuxDeviceManager() override;
    LinuxDeviceManager(const LinuxDeviceManager&) = delete;
    LinuxDeviceManager& operator=(const LinuxDeviceManager&) = delete;

    // IDE controllers are class 01h subclass 01h; SCSI adapters the SCSI (00h), RAID (04h)
    // and SAS (07h) controllers that carry SCSI hosts. In PCI address order.
    std::vector<StorageController> controllers(ControllerClass kind) override;
    // Takes the CD-ROM devices on the channels of the listed controllers, channel by channel:
    // a channel whose devices cannot all be given up (a disk beside the drive, a mounted disc)
    // keeps its drives, and a message names what holds it. Drives elsewhere (USB, AHCI) are
    // not reachable through a channel's ports and stay.
    bool removeCdromDevices(std::vector<std::string>& messages) override;
    bool restoreCdromDevices() override;
    ChannelAccess channelAccess(std::uint16_t commandBase) override;

    // The wait for a deleted device to go and for a scanned one to come back (unit: seconds).
    static constexpr double kRemoveSeconds = 10;
    static constexpr double kReturnSeconds = 20;

private:
    struct Taken {
        std::string hctl;
        unsigned long host = 0;
        std::string name;  // its block device when it was taken
        std::optional<ChangeId> record;
    };

    bool take(const std::string& name, const std::string& hctl, unsigned long host,
              const std::filesystem::path& directory, std::vector<std::string>& messages);

    std::filesystem::path root_;
    Clock& clock_;
    ChangeJournal* journal_;
    SysfsWriter writer_;
    std::vector<Taken> taken_;
};

// Gives back the CD-ROM device "H:C:T:L" a record names (a scan of exactly that address on its
// host) and waits for it; nothing is left when it is back already or its host is gone.
RestoreOutcome restoreCdromDevice(const std::filesystem::path& root, Clock& clock, const SysfsWriter& writer,
                                  const ChangeRecord& change);

}  // namespace tindle::linux_platform
