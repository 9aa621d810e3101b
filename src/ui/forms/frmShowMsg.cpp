// The up-to-date prompt: design, language step, layout rule and result byte.
#include "ui/forms/frmShowMsg.h"

#include "package/edition.h"
#include "ui/forms/form_design.h"
#include "ui/forms/form_layout_rules.h"
#include "ui/forms/language_step.h"

namespace tindle {
namespace {

using namespace toolkit;
using M = MessageId;

constexpr FormDesign kForm{M::ShowMsgCaptionDesign, 362, 104, SizeMeaning::Client, BorderStyle::Dialog,
                           kSystemMenuOnly, FormPosition::OwnerFormCenter, kSansSerif11, FormStyle::Normal,
                           StockIcon::Question};
constexpr LabelDesign kLblShowMsg{"lblShowMsg", {60, 27, 0, 0}, M::ShowMsgLabelDesign, {"Tahoma", -11, kPlain, kBlack}};
constexpr ImageDesign kImage1{"Image1", {8, 16, 32, 32}, StockIcon::Warning, true};
constexpr ButtonDesign kCmdYes{"cmdYes", {110, 68, 77, 25}, M::ShowMsgYes, kTahoma11, BitButtonKind::Custom,
                               true, false, ModalResult::Yes, M::ShowMsgYesHint, 2, StockIcon::GlyphYes};
constexpr ButtonDesign kCmdNo{"cmdNo", {193, 68, 77, 25}, M::ShowMsgNo, kTahoma11, BitButtonKind::Custom,
                              false, true, ModalResult::No, M::ShowMsgNoHint, 2, StockIcon::GlyphNo};

constexpr StepEntry kEnglish[] = {
    setText(kFormCaption, M::ShowMsgCaption),
    setText("lblShowMsg", M::ShowMsgLabel),
    setText("cmdYes", M::ShowMsgYes),
    setText("cmdNo", M::ShowMsgNo),
};
constexpr StepEntry kChinese[] = {
    setText(kFormCaption, M::ShowMsgCaption),
    setText("lblShowMsg", M::ShowMsgLabel),
    setText("cmdYes", M::ShowMsgYes),
    setText("cmdNo", M::ShowMsgNo),
};
constexpr StepEntry kJapanese[] = {
    setText(kFormCaption, M::ShowMsgCaption),
    changeFont("lblShowMsg", kGothicFace),
    setText("lblShowMsg", M::ShowMsgLabel),
    changeFont("cmdYes", kGothicFace),
    setText("cmdYes", M::ShowMsgYes),
    changeFont("cmdNo", kGothicFace),
    setText("cmdNo", M::ShowMsgNo),
};
constexpr LanguageSteps kSteps{kEnglish, kChinese, kJapanese};

}  // namespace

TShowMsg::TShowMsg(Application& app, Form* owner)
    : Form(app, owner, "ShowMsg"),
      lblShowMsg(*this, std::string(kLblShowMsg.name)),
      Image1(*this, std::string(kImage1.name)),
      cmdYes(*this, std::string(kCmdYes.name)),
      cmdNo(*this, std::string(kCmdNo.name)) {
    applyDesign(*this, kForm);
    applyDesign(lblShowMsg, kLblShowMsg);
    applyDesign(Image1, kImage1);
    applyDesign(cmdYes, kCmdYes);
    applyDesign(cmdNo, kCmdNo);
    cmdYes.onClick = [this] { cmdYesClick(); };
    cmdNo.onClick = [this] { cmdNoClick(); };
}

void TShowMsg::SetLanguage(std::int32_t language, std::int32_t variant) {
    const Edition& edition = editionOf(variant);
    if (edition.promptTexts) {
        if (edition.promptBig5Face && languageFromCode(language) == Language::English) {
            changeFontOf(lblShowMsg, FontChange{std::nullopt, std::nullopt, 9, kChineseBig5Charset});
        }
        applyLanguageStep(*this, kSteps, language);
    }
    layoutAroundLabel();
}

void TShowMsg::layoutAroundLabel() {
    const ShowMsgLayout layout = layoutShowMsg(Image1.width(), lblShowMsg.width(), cmdYes.width());
    setWidth(layout.formWidth);
    cmdYes.setLeft(layout.yesLeft);
    cmdNo.setLeft(layout.noLeft);
}

// The buttons' modal results (Yes, No) end the modal loop; a close() here would turn the
// result into Cancel.
void TShowMsg::cmdYesClick() { resultFlag.store(ResultFlag::kYes); }

void TShowMsg::cmdNoClick() { resultFlag.store(ResultFlag::kNo); }

}  // namespace tindle
