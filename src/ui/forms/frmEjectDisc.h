// TEjectDisc (module frmEjectDisc): a disc is in the drive; OK ejects it, Cancel goes on
// with the disc inside. Reports through the caller's result byte.
#pragma once

#include <cstdint>

#include "ui/forms/result_flag.h"
#include "ui/toolkit/toolkit.h"

namespace tindle {

class TEjectDisc : public toolkit::Form {
public:
    TEjectDisc(toolkit::Application& app, toolkit::Form* owner);

    void SetResultFlag(std::uint8_t* byte) { resultFlag.SetResultFlag(byte); }
    void SetLanguage(std::int32_t language);

    toolkit::Image Image1;
    toolkit::Label Label1;
    toolkit::Label Label2;
    toolkit::Button cmdOK;
    toolkit::Button cmdCancel;

private:
    ResultFlag resultFlag;
};

}  // namespace tindle
