// TShortMsg (module frmShortMsg): the please-wait note shown without waiting while the
// serial-flash driver sets up its port access and scans the ports. No buttons.
#pragma once

#include "ui/toolkit/toolkit.h"

namespace tindle {

class TShortMsg : public toolkit::Form {
public:
    TShortMsg(toolkit::Application& app, toolkit::Form* owner);

    toolkit::Label Label1;
};

}  // namespace tindle
