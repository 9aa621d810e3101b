// TRebootZEPH (module frmRebootZEPH): the restart prompt of the confirming editions; its one
// button restarts the computer and it has no close box.
#pragma once

#include <cstdint>

#include "system/system_services.h"
#include "ui/toolkit/toolkit.h"

namespace tindle {

class TRebootZEPH : public toolkit::Form {
public:
    // `services` must outlive the prompt.
    TRebootZEPH(toolkit::Application& app, toolkit::Form* owner, SystemServices& services);

    void SetLanguage(std::int32_t language);

    toolkit::Label Label1;
    toolkit::Image Image1;
    toolkit::Label Label2;
    toolkit::BitButton cmdRebootZEPHNow;

private:
    SystemServices& services_;
};

}  // namespace tindle
