// Restart through the system-services seam.
#include "ui/forms/restart_request.h"

namespace tindle {

void requestSystemRestart(SystemServices& services) {
    // The answer is deliberately dropped (see the header).
    static_cast<void>(services.requestRestart());
}

}  // namespace tindle
