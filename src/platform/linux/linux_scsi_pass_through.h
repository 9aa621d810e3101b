// The pass-through seam on Linux: optical drives from sysfs, commands through the SG_IO ioctl
// on their device nodes, and the reservation a flash holds.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "device/scsi_pass_through.h"
#include "system/change_journal.h"

namespace tindle::linux_platform {

class LinuxScsiPassThrough final : public ScsiPassThrough {
public:
    // `sysfsRoot` and `devRoot` are "/sys" and "/dev" on a real system; tests give a tree of
    // their own. With a journal, a reservation records its changes before it makes them.
    explicit LinuxScsiPassThrough(std::filesystem::path sysfsRoot = "/sys", std::filesystem::path devRoot = "/dev",
                                  ChangeJournal* journal = nullptr);

    // The block devices sr* whose SCSI peripheral type is 5 (CD/DVD), by their number.
    std::vector<std::string> listDrives() override;
    // Opens the node read-write and non-blocking (a drive without a disc opens too).
    OpenResult open(const std::string& driveRoot) override;
    // Holds the node with O_EXCL (no mount, no other exclusive opener) and switches the
    // kernel's media-event polling off; both come back when the reservation is destroyed.
    // Refused (with the errno of the failure) when the journal cannot record the changes.
    std::unique_ptr<DriveReservation> reserveForFlash(const std::string& driveRoot, std::uint32_t& osError) override;

private:
    std::filesystem::path sysfsRoot_;
    std::filesystem::path devRoot_;
    ChangeJournal* journal_;
};

// The kinds of change a reservation records, and their restorers for a later start.
inline constexpr const char* kExclusiveHoldChange = "exclusive-hold";
inline constexpr const char* kMediaPollingChange = "media-polling";
// Writes back the polling interval "srN VALUE" names; nothing is left when the drive is gone.
RestoreOutcome restoreMediaPolling(const std::filesystem::path& sysfsRoot, const ChangeRecord& change);
// The kernel ends an exclusive hold with the process that held it: nothing is left.
RestoreOutcome restoreExclusiveHold(const ChangeRecord& change);

// An optical drive as sysfs lists it: its block name and its SCSI device's "H:C:T:L" (empty
// when the link cannot be followed).
struct OpticalDrive {
    std::string name;
    std::string hctl;
};
// The block devices sr* whose SCSI peripheral type is 5, by their number.
std::vector<OpticalDrive> listOpticalDrives(const std::filesystem::path& sysfsRoot);
// The SCSI host numbers that carry optical drives, ascending: a drive's address gives its
// host as its place in this list.
std::vector<unsigned long> opticalDriveHosts(const std::filesystem::path& sysfsRoot);

// The error code an open failure reports: EACCES and EPERM are access denied (5); any other
// errno is passed on as it is.
std::uint32_t osErrorFromErrno(int error);

// Parses "H:C:T:L" into the four address words; false when the text is not of that form.
bool parseScsiAddress(const std::string& text, ScsiAddress& address);

}  // namespace tindle::linux_platform
