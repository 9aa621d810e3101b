// Restart through OSInfo, as every restart path of the program asks for it.
#include "ui/forms/restart_request.h"

#include "system/os_info.h"

namespace tindle {

void requestSystemRestart(SystemServices& services) {
    // The answer is deliberately dropped (see the header).
    static_cast<void>(OSInfo(services).Restart());
}

}  // namespace tindle
