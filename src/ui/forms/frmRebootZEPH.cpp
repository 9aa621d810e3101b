// The restart-only prompt: design, language step and the restart button.
#include "ui/forms/frmRebootZEPH.h"

#include "ui/forms/form_design.h"
#include "ui/forms/language_step.h"
#include "ui/forms/restart_request.h"

namespace tindle {
namespace {

using namespace toolkit;
using M = MessageId;

constexpr FormDesign kForm{M::RebootCaption, 448, 147, SizeMeaning::Client, BorderStyle::Dialog, kNoBorderIcons,
                           FormPosition::OwnerFormCenter, kSansSerif11, FormStyle::StayOnTop, StockIcon::Warning,
                           true};
constexpr LabelDesign kLabel1{"Label1", {52, 12, 377, 13}, M::RebootZephLabel1, kTahoma11BlackBold};
constexpr ImageDesign kImage1{"Image1", {12, 8, 29, 33}, StockIcon::Warning};
constexpr LabelDesign kLabel2{"Label2", {52, 52, 385, 45}, M::RebootZephLabel2, kTahoma11BlackBold, true, true};
constexpr ButtonDesign kCmdNow{"cmdRebootZEPHNow", {167, 112, 102, 25}, M::RebootZephNow, kTahoma11Bold,
                               BitButtonKind::Yes, false, false, ModalResult::None, M::RebootZephNowHint,
                               1, StockIcon::None, true};

constexpr StepEntry kEnglish[] = {
    setText(kFormCaption, M::RebootCaption),
    setText("Label1", M::RebootZephLabel1),
    setText("Label2", M::RebootZephLabel2),
    setText("cmdRebootZEPHNow", M::RebootZephNow),
};
constexpr StepEntry kChinese[] = {
    setText(kFormCaption, M::RebootCaption),
    setText("Label1", M::RebootZephLabel1),
    setText("Label2", M::RebootZephLabel2),
    setText("cmdRebootZEPHNow", M::RebootZephNow),
};
constexpr StepEntry kJapanese[] = {
    setText(kFormCaption, M::RebootCaption),
    changeFont("Label1", gothic(9)),
    setText("Label1", M::RebootZephLabel1),
    changeFont("Label2", gothic(9)),
    setText("Label2", M::RebootZephLabel2),
    appendLine("Label2", M::RebootZephLabel2More),
    changeFont("cmdRebootZEPHNow", gothic(8)),
    setText("cmdRebootZEPHNow", M::RebootZephNow),
};
constexpr LanguageSteps kSteps{kEnglish, kChinese, kJapanese};

}  // namespace

TRebootZEPH::TRebootZEPH(Application& app, Form* owner, SystemServices& services)
    : Form(app, owner, "RebootZEPH"),
      Label1(*this, std::string(kLabel1.name)),
      Image1(*this, std::string(kImage1.name)),
      Label2(*this, std::string(kLabel2.name)),
      cmdRebootZEPHNow(*this, std::string(kCmdNow.name)),
      services_(services) {
    applyDesign(*this, kForm);
    applyDesign(Label1, kLabel1);
    applyDesign(Image1, kImage1);
    applyDesign(Label2, kLabel2);
    applyDesign(cmdRebootZEPHNow, kCmdNow);
    cmdRebootZEPHNow.onClick = [this] { requestSystemRestart(services_); };
    // Nobody answering it never restarts the machine: it closes with no button pressed.
    setClosedForNobody(true);
}

void TRebootZEPH::SetLanguage(std::int32_t language) { applyLanguageStep(*this, kSteps, language); }

}  // namespace tindle
