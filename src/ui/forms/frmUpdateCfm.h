// TUpdateCfm (module frmUpdateCfm): confirms the update with the current and the new
// revision; Update stores 1 in the caller's byte, Cancel 0.
#pragma once

#include <cstdint>

#include "ui/forms/result_flag.h"
#include "ui/toolkit/toolkit.h"

namespace tindle {

class TUpdateCfm : public toolkit::Form {
public:
    TUpdateCfm(toolkit::Application& app, toolkit::Form* owner);

    void SetResultFlag(std::uint8_t* byte) { resultFlag.SetResultFlag(byte); }
    void SetLanguage(std::int32_t language);

    toolkit::Image Image1;
    toolkit::Label Label1;
    toolkit::GroupBox GroupBox1;
    toolkit::Label Label2;
    toolkit::Label Label3;
    toolkit::Label Label4;
    toolkit::Label Label5;
    toolkit::Label lblOldFW;
    toolkit::Label Label8;
    toolkit::Label lblNewFW;
    toolkit::BitButton cmdOK;
    toolkit::BitButton cmdCancel;

private:
    ResultFlag resultFlag;
};

}  // namespace tindle
