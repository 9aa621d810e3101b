// The warning editions' restart prompt: design and the restart button.
#include "ui/forms/frmRebootVT.h"

#include "ui/forms/form_design.h"
#include "ui/forms/restart_request.h"

namespace tindle {
namespace {

using namespace toolkit;
using M = MessageId;

constexpr FontDesign kVerdana11{"Verdana", -11};
constexpr FormDesign kForm{M::RestartCaption, 325, 123, SizeMeaning::Outer, BorderStyle::Sizeable, BorderIcons{},
                           FormPosition::ScreenCenter, kVerdana11};
constexpr ImageDesign kImage1{"Image1", {16, 8, 29, 33}, StockIcon::Warning};
constexpr LabelDesign kLabel1{"Label1", {56, 12, 0, 0}, M::RestartLabel1, {"Verdana", -11, kBold, kBlack}};
constexpr ButtonDesign kCmdRebootLater{"cmdRebootLater", {71, 60, 77, 25}, M::RebootLaterDesign, kTahoma11Bold,
                                       BitButtonKind::Close, false, false, ModalResult::None, M::RebootLaterHint,
                                       1, StockIcon::None, true};
constexpr ButtonDesign kCmdRebootNow{"cmdRebootNow", {179, 60, 77, 25}, M::RestartNowDesign, kTahoma11Bold,
                                     BitButtonKind::Yes, false, false, ModalResult::None, M::RebootNowHint,
                                     1, StockIcon::None, true};

}  // namespace

TfrmRestart::TfrmRestart(Application& app, Form* owner, SystemServices& services)
    : Form(app, owner, "frmRestart"),
      Image1(*this, std::string(kImage1.name)),
      Label1(*this, std::string(kLabel1.name)),
      cmdRebootLater(*this, std::string(kCmdRebootLater.name)),
      cmdRebootNow(*this, std::string(kCmdRebootNow.name)),
      services_(services) {
    applyDesign(*this, kForm);
    applyDesign(Image1, kImage1);
    applyDesign(Label1, kLabel1);
    applyDesign(cmdRebootLater, kCmdRebootLater);
    applyDesign(cmdRebootNow, kCmdRebootNow);
    cmdRebootNow.onClick = [this] { requestSystemRestart(services_); };
    // Nobody answering it never restarts the machine: it closes with no button pressed.
    setClosedForNobody(true);
}

}  // namespace tindle
