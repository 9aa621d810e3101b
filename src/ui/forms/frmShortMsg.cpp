// The please-wait note: design only.
#include "ui/forms/frmShortMsg.h"

#include "ui/forms/form_design.h"

namespace tindle {
namespace {

using namespace toolkit;
using M = MessageId;

constexpr FormDesign kForm{M::ShortMsgCaption, 355, 79, SizeMeaning::Outer, BorderStyle::Sizeable, kNoBorderIcons,
                           FormPosition::ScreenCenter, kSansSerif11, FormStyle::StayOnTop};
constexpr LabelDesign kLabel1{"Label1", {32, 16, 297, 17}, M::ShortMsgLabel1, kSansSerif11, false, false,
                              Alignment::Center};

}  // namespace

TShortMsg::TShortMsg(Application& app, Form* owner)
    : Form(app, owner, "ShortMsg"), Label1(*this, std::string(kLabel1.name)) {
    applyDesign(*this, kForm);
    applyDesign(Label1, kLabel1);
}

}  // namespace tindle
