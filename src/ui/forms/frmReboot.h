// TReboot (module frmReboot): the restart prompt of the plain and unattended editions;
// Later closes, Now restarts the computer.
#pragma once

#include <cstdint>

#include "system/system_services.h"
#include "ui/toolkit/toolkit.h"

namespace tindle {

class TReboot : public toolkit::Form {
public:
    // `services` must outlive the prompt.
    TReboot(toolkit::Application& app, toolkit::Form* owner, SystemServices& services);

    void SetLanguage(std::int32_t language);

    toolkit::Label Label1;
    toolkit::Image Image1;
    toolkit::Label Label2;
    toolkit::BitButton cmdRebootLater;
    toolkit::BitButton cmdRebootNow;

private:
    SystemServices& services_;
};

}  // namespace tindle
