// TfrmWarning (module frmWarningVT): the checklist before an update in the editions that warn
// first; Update stores 1 in the caller's byte, Cancel 0. It has no language step.
#pragma once

#include <cstdint>

#include "ui/forms/result_flag.h"
#include "ui/toolkit/toolkit.h"

namespace tindle {

class TfrmWarning : public toolkit::Form {
public:
    TfrmWarning(toolkit::Application& app, toolkit::Form* owner);

    void SetResultFlag(std::uint8_t* byte) { resultFlag.SetResultFlag(byte); }

    toolkit::Image Image1;
    toolkit::Label Label1;
    toolkit::Label Label2;
    toolkit::Label Label3;
    toolkit::BitButton cmdOK;
    toolkit::BitButton cmdCancel;

private:
    ResultFlag resultFlag;
};

}  // namespace tindle
