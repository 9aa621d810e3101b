// The restorers of the Linux backends, registered by kind.
#include "platform/linux/linux_change_restorers.h"

#include <string>
#include <vector>

#include "platform/linux/linux_scsi_pass_through.h"

namespace tindle::linux_platform {

void addLinuxRestorers(ChangeJournal& journal, const std::filesystem::path& root, Clock& clock, SysfsWriter writer) {
    const std::filesystem::path sysfs = root / "sys";
    journal.addRestorer(kMediaPollingChange, [sysfs](const ChangeRecord& change) { return restoreMediaPolling(sysfs, change); });
    journal.addRestorer(kExclusiveHoldChange, [](const ChangeRecord& change) { return restoreExclusiveHold(change); });
    journal.addRestorer(kCdromDeviceChange, [root, &clock, writer = std::move(writer)](const ChangeRecord& change) {
        return restoreCdromDevice(root, clock, writer, change);
    });
}

void restoreLeftoverChanges(ChangeJournal& journal, const std::filesystem::path& root, Clock& clock, std::ostream& out) {
    addLinuxRestorers(journal, root, clock);
    for (const std::string& line : journal.restoreLeftovers()) {
        out << line << "\n";
    }
    out.flush();
}

}  // namespace tindle::linux_platform
