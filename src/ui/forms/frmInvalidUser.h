// TInvalidUser (module frmInvalidUser): the user lacks administrator rights; one OK button.
#pragma once

#include <cstdint>

#include "ui/toolkit/toolkit.h"

namespace tindle {

class TInvalidUser : public toolkit::Form {
public:
    TInvalidUser(toolkit::Application& app, toolkit::Form* owner);

    void SetLanguage(std::int32_t language);

    toolkit::Image Image1;
    toolkit::Label Label1;
    toolkit::Label Label2;
    toolkit::Button cmdOK;
};

}  // namespace tindle
