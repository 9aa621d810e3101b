// The serial-flash route's access on Linux.
#include "platform/linux/linux_port_access.h"

#include <utility>

namespace tindle::linux_platform {

LinuxPortAccess::LinuxPortAccess(Clock& clock, ChangeJournal* journal, PortTrace* trace, std::ostream& notes,
                                 std::filesystem::path root, std::unique_ptr<PortKernel> kernel, SysfsWriter writer)
    : ports_(std::move(kernel)), devices_(std::move(root), clock, journal, std::move(writer)), trace_(trace),
      notes_(notes) {}

void LinuxPortAccess::note(const std::string& line) {
    notes_ << "tindle: " << line << "\n";
    notes_.flush();
}

}  // namespace tindle::linux_platform
