// TMostUpdate (module frmMostUpdate): the drive does not need the update; one OK button.
#pragma once

#include <cstdint>

#include "ui/toolkit/toolkit.h"

namespace tindle {

class TMostUpdate : public toolkit::Form {
public:
    TMostUpdate(toolkit::Application& app, toolkit::Form* owner);

    void SetLanguage(std::int32_t language);

    toolkit::Image Image1;
    toolkit::Label Label1;
    toolkit::Button cmdOK;
};

}  // namespace tindle
