// The warning checklist: design and result byte.
#include "ui/forms/frmWarningVT.h"

#include "ui/forms/form_design.h"

namespace tindle {
namespace {

using namespace toolkit;
using M = MessageId;

constexpr FontDesign kVerdana12Bold{"Verdana", -12, kBold, kBlack};

constexpr FormDesign kForm{M::WarningCaption, 432, 145, SizeMeaning::Outer, BorderStyle::Sizeable, BorderIcons{},
                           FormPosition::ScreenCenter, kTahoma11};
constexpr ImageDesign kImage1{"Image1", {16, 16, 32, 32}, StockIcon::Warning, true};
constexpr LabelDesign kLabel1{"Label1", {64, 12, 273, 21}, M::WarningLabel1, kVerdana12Bold, false, true};
constexpr LabelDesign kLabel2{"Label2", {64, 28, 209, 21}, M::WarningLabel2, kVerdana12Bold, false, true};
constexpr LabelDesign kLabel3{"Label3", {64, 44, 353, 29}, M::WarningLabel3, kVerdana12Bold, false, true};
constexpr ButtonDesign kCmdOK{"cmdOK", {95, 84, 96, 25}, M::WarningOk, kTahoma11Bold, BitButtonKind::Ok};
constexpr ButtonDesign kCmdCancel{"cmdCancel", {231, 84, 96, 25}, std::nullopt, kTahoma11Bold,
                                  BitButtonKind::Cancel};

}  // namespace

TfrmWarning::TfrmWarning(Application& app, Form* owner)
    : Form(app, owner, "frmWarning"),
      Image1(*this, std::string(kImage1.name)),
      Label1(*this, std::string(kLabel1.name)),
      Label2(*this, std::string(kLabel2.name)),
      Label3(*this, std::string(kLabel3.name)),
      cmdOK(*this, std::string(kCmdOK.name)),
      cmdCancel(*this, std::string(kCmdCancel.name)) {
    applyDesign(*this, kForm);
    applyDesign(Image1, kImage1);
    applyDesign(Label1, kLabel1);
    applyDesign(Label2, kLabel2);
    applyDesign(Label3, kLabel3);
    applyDesign(cmdOK, kCmdOK);
    applyDesign(cmdCancel, kCmdCancel);
    // The kinds' modal results (OK, Cancel) end the modal loop.
    cmdOK.onClick = [this] { resultFlag.store(ResultFlag::kYes); };
    cmdCancel.onClick = [this] { resultFlag.store(ResultFlag::kNo); };
}

}  // namespace tindle
