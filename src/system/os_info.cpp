// OSInfo over the SystemServices seam.
#include "system/os_info.h"

namespace tindle {

OSInfo::OSInfo(SystemServices& services)
    : services_(&services), isNT(services.isNT()), isWow64(services.isWow64()) {}

bool OSInfo::IsAdministrator() const { return services_->isAdministrator(); }

bool OSInfo::ExitWindows(std::uint32_t flags) const {
    if ((flags & kExitReboot) == 0) return false;
    return services_->requestRestart();
}

bool OSInfo::Restart() const { return ExitWindows(kExitReboot); }

}  // namespace tindle
