// The not-needed notice: design and language step.
#include "ui/forms/frmMostUpdate.h"

#include "ui/forms/form_design.h"
#include "ui/forms/language_step.h"

namespace tindle {
namespace {

using namespace toolkit;
using M = MessageId;

constexpr FormDesign kForm{M::FirmwareUpdaterCaption, 407, 105, SizeMeaning::Client, BorderStyle::Dialog,
                           BorderIcons{}, FormPosition::ScreenCenter};
constexpr ImageDesign kImage1{"Image1", {12, 16, 32, 32}, StockIcon::Information, true};
constexpr LabelDesign kLabel1{"Label1", {56, 20, 337, 33}, M::MostUpdateLabel1, kTahoma11BlackBold, true, true};
constexpr ButtonDesign kCmdOK{"cmdOK", {148, 68, 101, 25}, M::DialogOk, kTahoma11, BitButtonKind::Custom, true};

constexpr StepEntry kEnglish[] = {setText(kFormCaption, M::FirmwareUpdaterCaption)};
constexpr StepEntry kChinese[] = {
    ownerCaption(),
    setText("Label1", M::MostUpdateLabel1),
    setText("cmdOK", M::DialogOk),
};
constexpr StepEntry kJapanese[] = {
    setText(kFormCaption, M::FirmwareUpdaterCaption),
    changeFont("Label1", gothic(9)),
    setText("Label1", M::MostUpdateLabel1),
    changeFont("cmdOK", gothic(10)),
};
constexpr LanguageSteps kSteps{kEnglish, kChinese, kJapanese};

}  // namespace

TMostUpdate::TMostUpdate(Application& app, Form* owner)
    : Form(app, owner, "MostUpdate"),
      Image1(*this, std::string(kImage1.name)),
      Label1(*this, std::string(kLabel1.name)),
      cmdOK(*this, std::string(kCmdOK.name)) {
    applyDesign(*this, kForm);
    applyDesign(Image1, kImage1);
    applyDesign(Label1, kLabel1);
    applyDesign(cmdOK, kCmdOK);
    cmdOK.onClick = [this] { closeWith(*this, ModalResult::Ok); };
}

void TMostUpdate::SetLanguage(std::int32_t language) { applyLanguageStep(*this, kSteps, language); }

}  // namespace tindle
