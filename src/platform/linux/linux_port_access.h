// The serial-flash route's access on Linux: the kernel's port I/O and the sysfs device manager,
// with the port trace the program opened and the route's notes written as the start's other
// notes are ("tindle: ...").
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "lowlevel/port_access.h"
#include "platform/linux/linux_device_manager.h"
#include "platform/linux/linux_port_io.h"
#include "system/change_journal.h"
#include "system/clock.h"

namespace tindle::linux_platform {

class LinuxPortAccess final : public PortAccess {
public:
    // `journal` records the CD-ROM devices taken (may be null); `trace` may be null; both, and
    // `notes`, outlive this object. `root`, `kernel` and `writer` are the real system's unless a
    // test gives its own.
    LinuxPortAccess(Clock& clock, ChangeJournal* journal, PortTrace* trace, std::ostream& notes,
                    std::filesystem::path root = "/", std::unique_ptr<PortKernel> kernel = makeSystemPortKernel(),
                    SysfsWriter writer = writeSysfsAttribute);

    PortIo& ports() override { return ports_; }
    DeviceManager& devices() override { return devices_; }
    PortTrace* trace() override { return trace_; }
    void note(const std::string& line) override;

private:
    LinuxPortIo ports_;
    LinuxDeviceManager devices_;
    PortTrace* trace_;
    std::ostream& notes_;
};

}  // namespace tindle::linux_platform
