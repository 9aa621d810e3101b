// The update confirmation: design, language step and result byte.
#include "ui/forms/frmUpdateCfm.h"

#include "ui/forms/form_design.h"
#include "ui/forms/language_step.h"

namespace tindle {
namespace {

using namespace toolkit;
using M = MessageId;

constexpr FontDesign kUnderlinedBold{"Tahoma", -11, FontStyle{.bold = true, .underline = true}, kBlack};

constexpr FormDesign kForm{M::UpdateCfmCaption, 462, 212, SizeMeaning::Client, BorderStyle::Single,
                           kNoBorderIcons, FormPosition::ScreenCenter, kSansSerif11, FormStyle::Normal,
                           StockIcon::Application};
constexpr ImageDesign kImage1{"Image1", {8, 12, 32, 32}, StockIcon::Question, true};
constexpr LabelDesign kLabel1{"Label1", {52, 12, 396, 41}, M::UpdateCfmLabel1Design, kTahoma11BlackBold, true, true};
constexpr Bounds kGroupBox1{48, 56, 389, 109};
// Inside GroupBox1.
constexpr LabelDesign kLabel2{"Label2", {13, 16, 0, 0}, M::UpdateCfmLabel2Design, kUnderlinedBold};
constexpr LabelDesign kLabel3{"Label3", {117, 40, 0, 0}, M::UpdateCfmLabel3, kTahoma11BlackBold, true, false,
                              Alignment::Center};
constexpr LabelDesign kLabel4{"Label4", {221, 40, 0, 0}, M::UpdateCfmLabel4, kTahoma11BlackBold, true, false,
                              Alignment::Center};
constexpr LabelDesign kLabel5{"Label5", {37, 64, 0, 0}, M::UpdateCfmLabel5, kTahoma11BlackBold, true, false,
                              Alignment::Right};
constexpr LabelDesign kLblOldFW{"lblOldFW", {121, 64, 0, 0}, M::RevisionPlaceholder, kTahoma11NavyBold};
constexpr LabelDesign kLabel8{"Label8", {185, 64, 0, 0}, M::UpdateCfmArrow, kTahoma11NavyBold};
constexpr LabelDesign kLblNewFW{"lblNewFW", {245, 64, 0, 0}, M::RevisionPlaceholder, kTahoma11NavyBold};
constexpr ButtonDesign kCmdOK{"cmdOK", {119, 177, 96, 25}, M::UpdateCfmOk, kTahoma11Bold, BitButtonKind::Ok};
constexpr ButtonDesign kCmdCancel{"cmdCancel", {271, 177, 96, 25}, std::nullopt, kTahoma11Bold,
                                  BitButtonKind::Cancel};

constexpr StepEntry kEnglish[] = {
    setText(kFormCaption, M::UpdateCfmCaption), setText("Label1", M::UpdateCfmLabel1),
    setText("Label2", M::UpdateCfmLabel2),      setText("Label3", M::UpdateCfmLabel3),
    setText("Label4", M::UpdateCfmLabel4),      setText("Label5", M::UpdateCfmLabel5),
    setText("cmdOK", M::UpdateCfmOk),           setText("cmdCancel", M::DialogCancel),
};
constexpr StepEntry kChinese[] = {
    setText(kFormCaption, M::UpdateCfmCaption), setText("Label1", M::UpdateCfmLabel1),
    setText("Label2", M::UpdateCfmLabel2),      setText("Label3", M::UpdateCfmLabel3),
    setText("Label4", M::UpdateCfmLabel4),      setText("Label5", M::UpdateCfmLabel5),
    setText("cmdOK", M::UpdateCfmOk),           setText("cmdCancel", M::DialogCancel),
};
constexpr StepEntry kJapanese[] = {
    setText(kFormCaption, M::UpdateCfmCaption),
    changeFont("Label1", gothic(9)),
    setText("Label1", M::UpdateCfmLabel1),
    appendLine("Label1", M::UpdateCfmLabel1More),
    changeFont("Label2", gothic(9)),
    setText("Label2", M::UpdateCfmLabel2),
    changeFont("Label3", gothic(9)),
    setText("Label3", M::UpdateCfmLabel3),
    changeFont("Label4", gothic(9)),
    setText("Label4", M::UpdateCfmLabel4),
    changeFont("Label5", gothic(9)),
    setText("Label5", M::UpdateCfmLabel5),
    changeFont("cmdOK", gothic(8)),
    setText("cmdOK", M::UpdateCfmOk),
    changeFont("cmdCancel", gothic(8)),
    setText("cmdCancel", M::DialogCancel),
};
constexpr LanguageSteps kSteps{kEnglish, kChinese, kJapanese};

}  // namespace

TUpdateCfm::TUpdateCfm(Application& app, Form* owner)
    : Form(app, owner, "UpdateCfm"),
      Image1(*this, std::string(kImage1.name)),
      Label1(*this, std::string(kLabel1.name)),
      GroupBox1(*this, "GroupBox1"),
      Label2(GroupBox1, std::string(kLabel2.name)),
      Label3(GroupBox1, std::string(kLabel3.name)),
      Label4(GroupBox1, std::string(kLabel4.name)),
      Label5(GroupBox1, std::string(kLabel5.name)),
      lblOldFW(GroupBox1, std::string(kLblOldFW.name)),
      Label8(GroupBox1, std::string(kLabel8.name)),
      lblNewFW(GroupBox1, std::string(kLblNewFW.name)),
      cmdOK(*this, std::string(kCmdOK.name)),
      cmdCancel(*this, std::string(kCmdCancel.name)) {
    applyDesign(*this, kForm);
    applyDesign(Image1, kImage1);
    applyDesign(Label1, kLabel1);
    GroupBox1.setBounds(kGroupBox1.left, kGroupBox1.top, kGroupBox1.width, kGroupBox1.height);
    applyDesign(Label2, kLabel2);
    applyDesign(Label3, kLabel3);
    applyDesign(Label4, kLabel4);
    applyDesign(Label5, kLabel5);
    applyDesign(lblOldFW, kLblOldFW);
    applyDesign(Label8, kLabel8);
    applyDesign(lblNewFW, kLblNewFW);
    applyDesign(cmdOK, kCmdOK);
    applyDesign(cmdCancel, kCmdCancel);
    // The kinds' modal results (OK, Cancel) end the modal loop.
    cmdOK.onClick = [this] { resultFlag.store(ResultFlag::kYes); };
    cmdCancel.onClick = [this] { resultFlag.store(ResultFlag::kNo); };
}

void TUpdateCfm::SetLanguage(std::int32_t language) { applyLanguageStep(*this, kSteps, language); }

}  // namespace tindle
