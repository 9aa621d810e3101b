// TfrmRestart (module frmRebootVT): the restart prompt of the editions that warn first;
// Later closes, Restart restarts the computer. It has no language step.
#pragma once

#include "system/system_services.h"
#include "ui/toolkit/toolkit.h"

namespace tindle {

class TfrmRestart : public toolkit::Form {
public:
    // `services` must outlive the prompt.
    TfrmRestart(toolkit::Application& app, toolkit::Form* owner, SystemServices& services);

    toolkit::Image Image1;
    toolkit::Label Label1;
    toolkit::BitButton cmdRebootLater;
    toolkit::BitButton cmdRebootNow;

private:
    SystemServices& services_;
};

}  // namespace tindle
