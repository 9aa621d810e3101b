// The main window: design, window texts, show and paint handlers, the close-message timer,
// the progress and status callbacks and the release order.
#include "ui/forms/frmTindle.h"

#include "package/edition.h"
#include "ui/forms/form_design.h"
#include "ui/forms/form_layout_rules.h"
#include "ui/forms/language_step.h"
#include "ui/text/message_catalog.h"

namespace tindle {
namespace {

using namespace toolkit;
using M = MessageId;

constexpr FontDesign kArial11Black{"Arial", -11, kPlain, kBlack};

constexpr FormDesign kForm{M::MainCaptionDesign, 494, 140, SizeMeaning::Client, BorderStyle::Single,
                           kSystemMenuOnly, FormPosition::ScreenCenter};
constexpr Bounds kBevel1{8, 84, 484, 49};
constexpr LabelDesign kLabel1{"Label1", {12, 4, 128, 14}, M::MainLabel1Design, kArial11Black};
constexpr Bounds kCboDrives{8, 24, 374, 24};
constexpr FontDesign kCourier13{"Courier New", -13};
constexpr int kCboItemHeight = 16;
constexpr ButtonDesign kCmdUpdate{"cmdUpdate", {386, 24, 106, 25}, M::MainUpdateDesign, kTahoma11Bold,
                                  BitButtonKind::Custom, false, false, ModalResult::None, std::nullopt, 2,
                                  StockIcon::GlyphUpdate};
constexpr ButtonDesign kCmdClose{"cmdClose", {386, 52, 106, 25}, std::nullopt, kTahoma11Bold, BitButtonKind::Close};
constexpr LabelDesign kLblUpdateMsg{"lblUpdateMsg", {11, 56, 104, 14}, M::MainUpdateMsgDesign, kArial11Black};
constexpr LabelDesign kLblOldFW{"lblOldFW", {187, 56, 28, 13}, M::RevisionPlaceholder, kTahoma11NavyBold};
constexpr LabelDesign kLblTo{"lblTo", {230, 56, 9, 14}, M::MainToDesign, kArial11Black};
constexpr LabelDesign kLblNewFW{"lblNewFW", {252, 56, 28, 13}, M::RevisionPlaceholder, kTahoma11NavyBold};
constexpr LabelDesign kLblMsg{"lblMsg", {16, 92, 50, 13}, M::MainMsg, kTahoma11NavyBold};
constexpr Bounds kPbar{16, 112, 429, 13};
constexpr LabelDesign kLblPercent{"lblPercent", {448, 112, 34, 13}, M::MainPercentDesign, kTahoma11NavyBold};
constexpr int kProgressTickMs = 100;
constexpr int kCloseMsgMs = 3000;

constexpr StepEntry kEnglish[] = {
    setText("Label1", M::MainLabel1), setText("lblUpdateMsg", M::MainUpdateMsg), setText("lblTo", M::MainTo),
    setText("lblMsg", M::MainMsg),    setText("cmdUpdate", M::MainUpdate),      setText("cmdClose", M::MainClose),
};
// The editions with a Start button.
constexpr StepEntry kEnglishStart[] = {
    setText("Label1", M::MainLabel1), setText("lblUpdateMsg", M::MainUpdateMsg), setText("lblTo", M::MainTo),
    setText("lblMsg", M::MainMsg),    setText("cmdUpdate", M::MainStart),       setText("cmdClose", M::MainClose),
};
constexpr StepEntry kChinese[] = {
    setText("Label1", M::MainLabel1), setText("lblUpdateMsg", M::MainUpdateMsg), setText("lblTo", M::MainTo),
    setText("lblMsg", M::MainMsg),    setText("cmdUpdate", M::MainUpdate),      setText("cmdClose", M::MainClose),
};
constexpr FontChange kGothicPlain{"MS Gothic", kPlain, std::nullopt, kShiftJisCharset};
constexpr StepEntry kJapanese[] = {
    changeFont("Label1", kGothicFace),     setText("Label1", M::MainLabel1),
    changeFont("lblUpdateMsg", kGothicFace), setText("lblUpdateMsg", M::MainUpdateMsg),
    changeFont("lblTo", kGothicFace),      setText("lblTo", M::MainTo),
    changeFont("lblMsg", kGothicPlain),    setText("lblMsg", M::MainMsg),
    changeFont("cmdUpdate", gothic(8)),    setText("cmdUpdate", M::MainUpdate),
    changeFont("cmdClose", gothic(8)),     setText("cmdClose", M::MainClose),
};

Box boxOf(const Control& control) { return {control.left(), control.top(), control.width(), control.height()}; }

}  // namespace

TTindleMain::TTindleMain(Application& app, PackageSettings& settings)
    : Form(app, nullptr, "TindleMain"),
      Bevel1(*this, "Bevel1"),
      Label1(*this, std::string(kLabel1.name)),
      cboDrives(*this, "cboDrives"),
      cmdUpdate(*this, std::string(kCmdUpdate.name)),
      cmdClose(*this, std::string(kCmdClose.name)),
      lblUpdateMsg(*this, std::string(kLblUpdateMsg.name)),
      lblOldFW(*this, std::string(kLblOldFW.name)),
      lblTo(*this, std::string(kLblTo.name)),
      lblNewFW(*this, std::string(kLblNewFW.name)),
      lblMsg(*this, std::string(kLblMsg.name)),
      pbar(*this, "pbar"),
      lblPercent(*this, std::string(kLblPercent.name)),
      tmr(*this, "tmr"),
      tmrCloseMsg(*this, "tmrCloseMsg"),
      settings_(settings) {
    applyDesign(*this, kForm);
    Bevel1.setBounds(kBevel1.left, kBevel1.top, kBevel1.width, kBevel1.height);
    Bevel1.setShape(BevelShape::Frame);
    applyDesign(Label1, kLabel1);
    cboDrives.setBounds(kCboDrives.left, kCboDrives.top, kCboDrives.width, kCboDrives.height);
    cboDrives.setStyle(ComboStyle::DropDownList);
    cboDrives.setItemHeight(kCboItemHeight);
    cboDrives.setFont(kCourier13.font());
    applyDesign(cmdUpdate, kCmdUpdate);
    applyDesign(cmdClose, kCmdClose);
    applyDesign(lblUpdateMsg, kLblUpdateMsg);
    applyDesign(lblOldFW, kLblOldFW);
    applyDesign(lblTo, kLblTo);
    applyDesign(lblNewFW, kLblNewFW);
    applyDesign(lblMsg, kLblMsg);
    pbar.setBounds(kPbar.left, kPbar.top, kPbar.width, kPbar.height);
    pbar.setSmooth(true);
    pbar.setRange(0, 100);
    applyDesign(lblPercent, kLblPercent);
    tmr.setEnabled(false);
    tmr.setInterval(kProgressTickMs);
    tmrCloseMsg.setEnabled(false);
    tmrCloseMsg.setInterval(kCloseMsgMs);

    cboDrives.onChange = [this] { cboDrivesChange(); };
    cmdUpdate.onClick = [this] { cmdUpdateClick(); };
    cmdClose.onClick = [this] { cmdCloseClick(); };
    tmr.onTimer = [this] {
        if (handlers.tmrTimer) {
            handlers.tmrTimer();
        }
    };
    tmrCloseMsg.onTimer = [this] { tmrCloseMsgTimer(); };
    onShow = [this] { FormShow(); };
    onPaint = [this] { FormPaint(); };
}

TTindleMain::~TTindleMain() { FormDestroy(); }

void TTindleMain::SetWindowTexts(std::int32_t language, std::int32_t variant) {
    const bool start = editionOf(variant).startButton;
    const LanguageSteps steps{start ? std::span<const StepEntry>(kEnglishStart) : std::span<const StepEntry>(kEnglish),
                              kChinese, kJapanese};
    applyLanguageStep(*this, steps, language);
}

void TTindleMain::FormShow() {
    // The widths the labels have now; later text changes do not move the row.
    const RevisionRow row =
        layoutRevisionRow(boxOf(lblUpdateMsg), boxOf(lblOldFW), boxOf(lblTo), boxOf(lblNewFW));
    lblOldFW.setPosition(row.oldFW.left, row.oldFW.top);
    lblTo.setPosition(row.to.left, row.to.top);
    lblNewFW.setPosition(row.newFW.left, row.newFW.top);
    if (settings_.updateAllDrives) {
        cmdUpdateClick();
    }
}

void TTindleMain::FormPaint() {
    // Each paint while the edition is the OEM wizard's; once hidden the window gets none.
    if (editionOf(settings_).wizard && handlers.showWizard) {
        hide();
        handlers.showWizard(*this);
    }
}

void TTindleMain::FormDestroy() {
    // Destructors do not fail, so each release runs whatever happened to the one before.
    deviceTable.reset();
    mtkDriver.reset();
    serialDriver.reset();
    for (auto& copy : imageCopies) {
        copy.reset();
    }
}

void TTindleMain::cmdCloseClick() { application().terminate(); }

void TTindleMain::cmdUpdateClick() {
    if (handlers.cmdUpdateClick) {
        handlers.cmdUpdateClick();
    }
}

void TTindleMain::cboDrivesChange() {
    if (handlers.cboDrivesChange) {
        handlers.cboDrivesChange();
    }
}

void TTindleMain::tmrCloseMsgTimer() {
    tmrCloseMsg.stop();
    // Handled before this returns; no window of that caption: nothing happens.
    application().closeWindow(closeMsgTitle);
}

void TTindleMain::startCloseMsgTimer(std::string caption) {
    closeMsgTitle = std::move(caption);
    tmrCloseMsg.start();
}

void TTindleMain::ReportProgress(int percent) {
    if (application().onUiThread()) {
        showProgress(percent);
        application().processMessages();
    } else {
        application().post([self = std::weak_ptr<TTindleMain*>(self_), percent] {
            if (const auto window = self.lock()) {
                (*window)->showProgress(percent);
            }
        });
    }
}

void TTindleMain::ReportStatus(std::string text) {
    if (application().onUiThread()) {
        showStatus(std::move(text));
        application().processMessages();
    } else {
        application().post([self = std::weak_ptr<TTindleMain*>(self_), t = std::move(text)]() mutable {
            if (const auto window = self.lock()) {
                (*window)->showStatus(std::move(t));
            }
        });
    }
}

void TTindleMain::showProgress(int percent) {
    pbar.setRange(0, 100);
    pbar.setStep(1);
    // The bar keeps the position inside its range; the text follows the bar.
    pbar.setPosition(percent);
    lblPercent.setCaption(std::to_string(percentOf(pbar.position(), pbar.max())) +
                          std::string(englishText(MessageId::PercentSuffix)));
}

void TTindleMain::showStatus(std::string text) { lblMsg.setCaption(std::move(text)); }

}  // namespace tindle
