// The restart prompt: design, language step and the restart button.
#include "ui/forms/frmReboot.h"

#include "ui/forms/form_design.h"
#include "ui/forms/language_step.h"
#include "ui/forms/restart_request.h"

namespace tindle {
namespace {

using namespace toolkit;
using M = MessageId;

constexpr FormDesign kForm{M::RebootCaption, 302, 104, SizeMeaning::Client, BorderStyle::Dialog, kNoBorderIcons,
                           FormPosition::OwnerFormCenter, kSansSerif11, FormStyle::Normal, StockIcon::Warning,
                           true};
constexpr LabelDesign kLabel1{"Label1", {56, 20, 0, 0}, M::RebootLabel1, kTahoma11NavyBold};
constexpr ImageDesign kImage1{"Image1", {16, 8, 29, 33}, StockIcon::Warning};
constexpr LabelDesign kLabel2{"Label2", {16, 40, 0, 0}, M::RebootLabel2Design, {"Tahoma", -11, kPlain, kNavy}};
constexpr ButtonDesign kCmdRebootLater{"cmdRebootLater", {71, 68, 77, 25}, M::RebootLaterDesign, kTahoma11Bold,
                                       BitButtonKind::Close, false, false, ModalResult::None, M::RebootLaterHint,
                                       1, StockIcon::None, true};
constexpr ButtonDesign kCmdRebootNow{"cmdRebootNow", {163, 68, 77, 25}, M::RebootNowDesign, kTahoma11Bold,
                                     BitButtonKind::Yes, false, false, ModalResult::None, M::RebootNowHint,
                                     1, StockIcon::None, true};

constexpr StepEntry kEnglish[] = {
    setText(kFormCaption, M::RebootCaption), setText("Label1", M::RebootLabel1),
    setText("Label2", M::RebootLabel2),      setText("cmdRebootLater", M::RebootLater),
    setText("cmdRebootNow", M::RebootNow),
};
constexpr StepEntry kChinese[] = {
    setText(kFormCaption, M::RebootCaption), setText("Label1", M::RebootLabel1),
    setText("Label2", M::RebootLabel2),      setText("cmdRebootLater", M::RebootLater),
    setText("cmdRebootNow", M::RebootNow),
};
// Label2 keeps its English design.
constexpr StepEntry kJapanese[] = {
    setText(kFormCaption, M::RebootCaption),
    changeFont("Label1", gothic(9)),
    setText("Label1", M::RebootLabel1),
    changeFont("cmdRebootLater", gothic(8)),
    setText("cmdRebootLater", M::RebootLater),
    changeFont("cmdRebootNow", gothic(8)),
    setText("cmdRebootNow", M::RebootNow),
};
constexpr LanguageSteps kSteps{kEnglish, kChinese, kJapanese};

}  // namespace

TReboot::TReboot(Application& app, Form* owner, SystemServices& services)
    : Form(app, owner, "Reboot"),
      Label1(*this, std::string(kLabel1.name)),
      Image1(*this, std::string(kImage1.name)),
      Label2(*this, std::string(kLabel2.name)),
      cmdRebootLater(*this, std::string(kCmdRebootLater.name)),
      cmdRebootNow(*this, std::string(kCmdRebootNow.name)),
      services_(services) {
    applyDesign(*this, kForm);
    applyDesign(Label1, kLabel1);
    applyDesign(Image1, kImage1);
    applyDesign(Label2, kLabel2);
    applyDesign(cmdRebootLater, kCmdRebootLater);
    applyDesign(cmdRebootNow, kCmdRebootNow);
    // Later: the close kind closes the prompt by itself. Now: the yes kind ends the modal
    // run with Yes once the restart was asked for.
    cmdRebootNow.onClick = [this] { requestSystemRestart(services_); };
    // Nobody answering it never restarts the machine: it closes with no button pressed.
    setClosedForNobody(true);
}

void TReboot::SetLanguage(std::int32_t language) { applyLanguageStep(*this, kSteps, language); }

}  // namespace tindle
