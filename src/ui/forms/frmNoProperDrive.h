// TNoProperDrive (module frmNoProperDrive): no supported drive was found; one OK button.
#pragma once

#include <cstdint>

#include "ui/toolkit/toolkit.h"

namespace tindle {

class TNoProperDrive : public toolkit::Form {
public:
    TNoProperDrive(toolkit::Application& app, toolkit::Form* owner);

    void SetLanguage(std::int32_t language);

    toolkit::Image Image1;
    toolkit::Label Label1;
    toolkit::Button cmdOK;
};

}  // namespace tindle
