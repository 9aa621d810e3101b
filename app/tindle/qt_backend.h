// The Qt backend for a run that draws windows: loaded from the shared object the program
// carries, so that Qt's libraries are loaded only then and a console run needs none of them.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/embedded_module.h"
#include "system/clock.h"
#include "ui/toolkit/toolkit.h"

namespace tindle {

struct QtBackend {
    // Holds the code of `toolkit`: declared first, so that it goes last.
    std::unique_ptr<linux_platform::EmbeddedModule> module;
    std::unique_ptr<toolkit::Toolkit> toolkit;
    std::string error;      // why there is no toolkit
    std::string noDisplay;  // set instead when the backend found no display to draw on
};

// Whether this program carries the Qt backend at all.
bool qtBackendCarried();

// Loads the carried backend and makes its toolkit; `argc` and `argv` must outlive it.
QtBackend loadQtBackend(Clock& clock, int& argc, char** argv);

}  // namespace tindle
