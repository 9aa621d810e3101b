// The eject prompt: design, language step and result byte.
#include "ui/forms/frmEjectDisc.h"

#include "ui/forms/form_design.h"
#include "ui/forms/language_step.h"

namespace tindle {
namespace {

using namespace toolkit;
using M = MessageId;

constexpr FormDesign kForm{M::FirmwareUpdaterCaption, 383, 119, SizeMeaning::Client, BorderStyle::Dialog,
                           BorderIcons{}, FormPosition::ScreenCenter};
constexpr ImageDesign kImage1{"Image1", {12, 16, 32, 32}, StockIcon::Warning, true};
constexpr LabelDesign kLabel1{"Label1", {56, 16, 317, 13}, M::EjectDiscLabel1, kTahoma11BlackBold, true, true};
constexpr LabelDesign kLabel2{"Label2", {56, 36, 317, 26}, M::EjectDiscLabel2, kTahoma11BlackBold, true, true};
constexpr ButtonDesign kCmdOK{"cmdOK", {60, 80, 101, 25}, M::DialogOk, kTahoma11, BitButtonKind::Custom, true};
// Not the cancel button of the form: Esc does not answer this prompt.
constexpr ButtonDesign kCmdCancel{"cmdCancel", {204, 80, 101, 25}, M::DialogCancel, kTahoma11};

constexpr StepEntry kEnglish[] = {setText(kFormCaption, M::FirmwareUpdaterCaption)};
constexpr StepEntry kChinese[] = {
    ownerCaption(),
    setText("Label1", M::EjectDiscLabel1),
    setText("Label2", M::EjectDiscLabel2),
    setText("cmdOK", M::DialogOk),
    setText("cmdCancel", M::DialogCancel),
};
constexpr StepEntry kJapanese[] = {
    setText(kFormCaption, M::FirmwareUpdaterCaption),
    changeFont("Label1", gothic(9)),
    setText("Label1", M::EjectDiscLabel1),
    changeFont("Label2", gothic(9)),
    setText("Label2", M::EjectDiscLabel2),
    changeFont("cmdOK", gothic(10)),
    changeFont("cmdCancel", gothic(9)),
    setText("cmdCancel", M::DialogCancel),
};
constexpr LanguageSteps kSteps{kEnglish, kChinese, kJapanese};

}  // namespace

TEjectDisc::TEjectDisc(Application& app, Form* owner)
    : Form(app, owner, "EjectDisc"),
      Image1(*this, std::string(kImage1.name)),
      Label1(*this, std::string(kLabel1.name)),
      Label2(*this, std::string(kLabel2.name)),
      cmdOK(*this, std::string(kCmdOK.name)),
      cmdCancel(*this, std::string(kCmdCancel.name)) {
    applyDesign(*this, kForm);
    applyDesign(Image1, kImage1);
    applyDesign(Label1, kLabel1);
    applyDesign(Label2, kLabel2);
    applyDesign(cmdOK, kCmdOK);
    applyDesign(cmdCancel, kCmdCancel);
    cmdOK.onClick = [this] {
        resultFlag.store(ResultFlag::kYes);
        closeWith(*this, ModalResult::Ok);
    };
    cmdCancel.onClick = [this] {
        resultFlag.store(ResultFlag::kNo);
        closeWith(*this, ModalResult::Cancel);
    };
}

void TEjectDisc::SetLanguage(std::int32_t language) { applyLanguageStep(*this, kSteps, language); }

}  // namespace tindle
