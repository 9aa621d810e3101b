// TShowMsg (module frmShowMsg): the drive already has this firmware or a newer one; Yes
// continues, No declines. The dialog grows around its self-sizing label.
#pragma once

#include <cstdint>

#include "ui/forms/result_flag.h"
#include "ui/toolkit/toolkit.h"

namespace tindle {

class TShowMsg : public toolkit::Form {
public:
    TShowMsg(toolkit::Application& app, toolkit::Form* owner);

    void SetResultFlag(std::uint8_t* byte) { resultFlag.SetResultFlag(byte); }
    // Texts for the editions whose prompt carries them (package/edition.h); every edition then
    // lays the dialog out around the label.
    void SetLanguage(std::int32_t language, std::int32_t variant);

    toolkit::Label lblShowMsg;
    toolkit::Image Image1;
    toolkit::BitButton cmdYes;
    toolkit::BitButton cmdNo;

private:
    void cmdYesClick();
    void cmdNoClick();
    void layoutAroundLabel();

    ResultFlag resultFlag;
};

}  // namespace tindle
