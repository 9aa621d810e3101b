// The invalid-user notice: design and language step (Chinese says it all in one label).
#include "ui/forms/frmInvalidUser.h"

#include "ui/forms/form_design.h"
#include "ui/forms/language_step.h"

namespace tindle {
namespace {

using namespace toolkit;
using M = MessageId;

constexpr FormDesign kForm{M::FirmwareUpdaterCaption, 408, 128, SizeMeaning::Client, BorderStyle::Dialog,
                           BorderIcons{}, FormPosition::ScreenCenter};
constexpr ImageDesign kImage1{"Image1", {12, 20, 32, 32}, StockIcon::Error, true};
constexpr LabelDesign kLabel1{"Label1", {56, 20, 337, 13}, M::InvalidUserLabel1, kTahoma11BlackBold, true, true};
constexpr LabelDesign kLabel2{"Label2", {56, 44, 333, 26}, M::InvalidUserLabel2, kTahoma11BlackBold, true, true};
constexpr ButtonDesign kCmdOK{"cmdOK", {156, 84, 101, 25}, M::DialogOk, kTahoma11, BitButtonKind::Custom, true};

constexpr StepEntry kEnglish[] = {setText(kFormCaption, M::FirmwareUpdaterCaption)};
constexpr StepEntry kChinese[] = {
    ownerCaption(),
    setText("Label1", M::InvalidUserLabel1),
    hide("Label2"),
    setText("cmdOK", M::DialogOk),
};
constexpr StepEntry kJapanese[] = {
    setText(kFormCaption, M::FirmwareUpdaterCaption),
    changeFont("Label1", gothic(9)),
    setText("Label1", M::InvalidUserLabel1),
    changeFont("Label2", gothic(9)),
    setText("Label2", M::InvalidUserLabel2),
    changeFont("cmdOK", gothic(10)),
};
constexpr LanguageSteps kSteps{kEnglish, kChinese, kJapanese};

}  // namespace

TInvalidUser::TInvalidUser(Application& app, Form* owner)
    : Form(app, owner, "InvalidUser"),
      Image1(*this, std::string(kImage1.name)),
      Label1(*this, std::string(kLabel1.name)),
      Label2(*this, std::string(kLabel2.name)),
      cmdOK(*this, std::string(kCmdOK.name)) {
    applyDesign(*this, kForm);
    applyDesign(Image1, kImage1);
    applyDesign(Label1, kLabel1);
    applyDesign(Label2, kLabel2);
    applyDesign(cmdOK, kCmdOK);
    cmdOK.onClick = [this] { closeWith(*this, ModalResult::Ok); };
}

void TInvalidUser::SetLanguage(std::int32_t language) { applyLanguageStep(*this, kSteps, language); }

}  // namespace tindle
