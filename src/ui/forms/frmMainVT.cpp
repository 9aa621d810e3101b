// The OEM wizard: design, the seven pages as data, the buttons and the one-second timer, the
// run-once entry of the Complete page and the check of the "/VTCHECK" start.
#include "ui/forms/frmMainVT.h"

#include <array>
#include <string>
#include <utility>

#include "system/os_info.h"
#include "ui/forms/form_design.h"
#include "ui/forms/wizard_artwork.h"
#include "ui/text/message_catalog.h"

namespace tindle {
namespace {

using namespace toolkit;
using M = MessageId;
using Page = WizardPageKind;

constexpr FormDesign kForm{M::WizardCaptionDesign, 444, 277, SizeMeaning::Client, BorderStyle::Single,
                           kNoBorderIcons, FormPosition::ScreenCenter};
// Labels and buttons: MS Sans Serif -12 in the Big5 character set.
constexpr FontDesign kText12{"MS Sans Serif", -12, kPlain, kWindowText, kChineseBig5Charset};
constexpr FontDesign kRevision12{"MS Sans Serif", -12, kPlain, kHotLight, kChineseBig5Charset};
constexpr FontDesign kCourier12{"Courier New", -12, kPlain, kWindowText, kChineseBig5Charset};

constexpr Bounds kPanLogo{8, 10, 113, 257};
constexpr int kLogoWidth = 112;
constexpr int kLogoHeight = 94;
constexpr LabelDesign kLblMessage{"lblMessage", {146, 30, 0, 0}, M::WizardWelcome, kText12};
constexpr LabelDesign kLblVersion{"lblVersion", {330, 10, 0, 0}, M::WizardVersion, kText12};
constexpr LabelDesign kLblOldFW{"lblOldFW", {185, 103, 0, 0}, M::RevisionPlaceholder, kRevision12};
constexpr LabelDesign kLblNewFW{"lblNewFW", {270, 103, 0, 0}, M::RevisionPlaceholder, kRevision12};
constexpr Bounds kMark{144, 32, 32, 32};
constexpr Bounds kCboDrives{146, 49, 290, 20};
constexpr Bounds kPbar{146, 220, 290, 13};
constexpr Bounds kMemShowMsg{146, 128, 290, 113};
constexpr ButtonDesign kBtnBack{"btnBack", {193, 247, 75, 20}, M::WizardBack, kText12};
constexpr ButtonDesign kBtnNext{"btnNext", {268, 247, 75, 20}, M::WizardNext, kText12};
constexpr ButtonDesign kBtnCancel{"btnCancel", {360, 247, 75, 20}, M::WizardCancel, kText12};
constexpr int kTimerMs = 1000;
// The Select drive text has seven lines; the revisions stand on the last one.
constexpr int kSelectLines = 7;

struct ButtonLook {
    bool visible;
    bool enabled;
    std::optional<MessageId> caption;  // empty: the caption stays
};

// What entering a page sets; a page's own actions follow (showPage).
struct PageLook {
    Page page;
    bool version;
    bool revisions;  // lblOldFW and lblNewFW
    bool drives;
    bool bar;
    ButtonLook back;
    ButtonLook next;
    ButtonLook cancel;
    int messageLeft;
    int messageTop;
    std::optional<MessageId> message;  // empty: set by the page's actions
};

constexpr ButtonLook kHidden{false, false, std::nullopt};

constexpr std::array<PageLook, 6> kPages{{
    {Page::Welcome, true, false, false, false, {true, false, M::WizardBack}, {true, true, M::WizardNext},
     {true, true, M::WizardCancel}, 146, 55, M::WizardWelcome},
    {Page::SelectDrive, false, true, true, false, {true, true, M::WizardBack}, {true, true, M::WizardNext},
     {true, true, M::WizardCancel}, 146, 30, M::WizardSelectDrive},
    {Page::Waiting, false, false, false, true, kHidden, kHidden, kHidden, 146, 55, M::WizardWaiting},
    {Page::Complete, false, false, false, true, kHidden, kHidden, {true, true, M::WizardShutDown}, 146, 55,
     M::WizardComplete},
    {Page::Verifying, false, false, false, false, {true, false, M::WizardBack}, {true, false, M::WizardNext},
     {true, false, M::WizardCancel}, 195, 30, M::WizardVerifying},
    {Page::Result, false, false, false, false, {true, true, M::WizardBack}, {true, true, M::WizardFinished},
     {true, false, M::WizardCancel}, 195, 30, std::nullopt},
}};

const PageLook* lookOf(Page page) {
    for (const PageLook& look : kPages) {
        if (look.page == page) {
            return &look;
        }
    }
    return nullptr;
}

std::string en(MessageId id) { return std::string(englishText(id)); }

void applyButton(Button& button, const ButtonLook& look) {
    button.setVisible(look.visible);
    button.setEnabled(look.enabled);
    if (look.caption) {
        button.setCaption(en(*look.caption));
    }
}

void setDesignBounds(Control& control, const Bounds& bounds) {
    control.setBounds(bounds.left, bounds.top, bounds.width, bounds.height);
}

// Blanks and control characters at either end removed, as the revision arrives on the
// command line.
std::string trimmed(std::string_view text) {
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

}  // namespace

bool isCheckStart(std::span<const std::string> arguments) {
    return arguments.size() == 3 && arguments[0] == kCheckSwitch;
}

std::optional<int> checkLineNumber(std::string_view text) {
    // Nine digits at most: every such number fits an int, and no list holds that many lines.
    constexpr std::size_t kMaxDigits = 9;
    if (text.empty() || text.size() > kMaxDigits) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

TMainVT::TMainVT(Application& app, TTindleMain& owner, SystemServices& services, WizardStart start)
    : Form(app, &owner, "MainVT"),
      panLogo(*this, "panLogo"),
      imgLogo1(panLogo, "imgLogo1"),
      imgLogo2(panLogo, "imgLogo2"),
      imgLogo3(panLogo, "imgLogo3"),
      lblMessage(*this, std::string(kLblMessage.name)),
      lblVersion(*this, std::string(kLblVersion.name)),
      lblOldFW(*this, std::string(kLblOldFW.name)),
      lblNewFW(*this, std::string(kLblNewFW.name)),
      imgRedx(*this, "imgRedx"),
      imgCheck(*this, "imgCheck"),
      cboDrives(*this, "cboDrives"),
      pbar(*this, "pbar"),
      memShowMsg(*this, "memShowMsg"),
      btnBack(*this, std::string(kBtnBack.name)),
      btnNext(*this, std::string(kBtnNext.name)),
      btnCancel(*this, std::string(kBtnCancel.name)),
      tmrT1(*this, "tmrT1"),
      main_(owner),
      services_(services),
      start_(std::move(start)) {
    applyDesign(*this, kForm);
    setDesignBounds(panLogo, kPanLogo);
    panLogo.setColor(kWhite);
    panLogo.setBorderStyle(PanelBorder::Single);
    panLogo.setBevelOuter(BevelCut::None);
    const auto logos = wizardLogos();
    Image* const logoImages[] = {&imgLogo1, &imgLogo2, &imgLogo3};
    for (std::size_t i = 0; i < logos.size(); ++i) {
        logoImages[i]->setBounds(0, static_cast<int>(i) * kLogoHeight, kLogoWidth, kLogoHeight);
        logoImages[i]->setBitmap(logos[i]);
    }
    applyDesign(lblMessage, kLblMessage);
    applyDesign(lblVersion, kLblVersion);
    applyDesign(lblOldFW, kLblOldFW);
    applyDesign(lblNewFW, kLblNewFW);
    setDesignBounds(imgRedx, kMark);
    imgRedx.setBitmap(wizardRedCross());
    setDesignBounds(imgCheck, kMark);
    imgCheck.setBitmap(wizardCheckMark());
    setDesignBounds(cboDrives, kCboDrives);
    cboDrives.setStyle(ComboStyle::DropDownList);
    cboDrives.setFont(kCourier12.font());
    setDesignBounds(pbar, kPbar);
    pbar.setRange(0, 100);
    setDesignBounds(memShowMsg, kMemShowMsg);
    memShowMsg.setReadOnly(true);
    memShowMsg.setColor(k3DLight);
    memShowMsg.setScrollBars(ScrollBars::Vertical);
    applyDesign(btnBack, kBtnBack);
    applyDesign(btnNext, kBtnNext);
    applyDesign(btnCancel, kBtnCancel);
    // The design tool's timer: on from the start, and nothing switches it off.
    tmrT1.setInterval(kTimerMs);
    tmrT1.setEnabled(true);

    cboDrives.onChange = [this] { cboDrivesChange(); };
    btnBack.onClick = [this] { btnBackClick(); };
    btnNext.onClick = [this] { btnNextClick(); };
    btnCancel.onClick = [this] { btnCancelClick(); };
    tmrT1.onTimer = [this] { tmrT1Timer(); };
    onClose = [this](CloseAction& action) { FormClose(action); };
    FormCreate();
}

TMainVT::~TMainVT() { FormDestroy(); }

void TMainVT::FormCreate() {
    setCaption(main_.caption());
    const std::vector<std::string>& arguments = start_.arguments;
    if (isCheckStart(arguments)) {
        checkLine = checkLineNumber(arguments[1]).value_or(-1);
        expectedRevision = trimmed(arguments[2]);
        showPage(Page::Verifying);
        return;
    }
    WizardPage = static_cast<std::uint8_t>(Page::None);
    showPage(Page::Welcome);
}

void TMainVT::FormClose(CloseAction& action) { action = CloseAction::Free; }

void TMainVT::FormDestroy() {
    // Closing the wizard ends the program.
    application().terminate();
}

void TMainVT::cboDrivesChange() {
    main_.cboDrives.setItemIndex(cboDrives.itemIndex());
    main_.cboDrivesChange();
    refreshRevisionLabels();
}

void TMainVT::layOutPage(Page page) {
    const PageLook* look = lookOf(page);
    if (look == nullptr) {
        return;
    }
    WizardPage = static_cast<std::uint8_t>(page);
    lblVersion.setVisible(look->version);
    if (look->version) {
        lblVersion.setCaption(en(M::WizardVersion));
    }
    lblOldFW.setVisible(look->revisions);
    lblNewFW.setVisible(look->revisions);
    cboDrives.setVisible(look->drives);
    pbar.setVisible(look->bar);
    applyButton(btnBack, look->back);
    applyButton(btnNext, look->next);
    applyButton(btnCancel, look->cancel);
    imgRedx.hide();
    imgCheck.hide();
    memShowMsg.hide();
    lblMessage.setPosition(look->messageLeft, look->messageTop);
    if (look->message) {
        lblMessage.setCaption(en(*look->message));
    }
}

void TMainVT::showPage(Page page) {
    if (lookOf(page) == nullptr) {
        return;
    }
    layOutPage(page);
    switch (page) {
        case Page::SelectDrive:
            cboDrives.setItems(main_.cboDrives.items());
            cboDrives.setItemIndex(main_.cboDrives.itemIndex());
            refreshRevisionLabels();
            break;
        case Page::Waiting:
            main_.cmdUpdateClick();
            setCursor(Cursor::HourGlass);
            pbar.setCursor(Cursor::HourGlass);
            pbar.setRange(main_.pbar.min(), main_.pbar.max());
            pbar.setStep(main_.pbar.step());
            if (!tmrT1.enabled()) {
                tmrT1.start();
            }
            break;
        case Page::Complete:
            // A run started by the main window itself (all drives) may never have shown
            // Select drive: the revisions come from the main window, which shows the drive's.
            copyRevisions();
            writeRunOnce();
            setCursor(Cursor::Default);
            pbar.setCursor(Cursor::Default);
            break;
        case Page::Verifying: {
            const Outcome outcome = verify();
            showPage(Page::Result);
            showOutcome(outcome);
            break;
        }
        case Page::None:
        case Page::Welcome:
        case Page::Result:
            break;
    }
}

void TMainVT::copyRevisions() {
    lblOldFW.setCaption(main_.lblOldFW.caption());
    lblNewFW.setCaption(main_.lblNewFW.caption());
}

void TMainVT::refreshRevisionLabels() {
    const int top = lblMessage.top() + (lblMessage.height() / kSelectLines) * (kSelectLines - 1);
    lblOldFW.setTop(top);
    lblNewFW.setTop(top);
    copyRevisions();
    btnNext.setEnabled(main_.cmdUpdate.enabled());
}

void TMainVT::writeRunOnce() {
    if (start_.programPath.empty()) {
        return;  // nothing to start again
    }
    // The program and each argument stand apart, so a path or revision with blanks stays
    // whole. Where the entry cannot be written the second run is left out, silently.
    static_cast<void>(services_.setRunOnce(std::string(kRunOnceName),
                                           {start_.programPath, std::string(kCheckSwitch),
                                            std::to_string(main_.cboDrives.itemIndex()), lblNewFW.caption()}));
}

TMainVT::Outcome TMainVT::verify() {
    if (checkLine < 0 || checkLine >= main_.cboDrives.count()) {
        return Outcome::NoDrive;
    }
    main_.cboDrives.setItemIndex(checkLine);
    // A line whose drive the package does not fit leaves the revision label as it was: it is
    // cleared first, so that the revision of a drive shown earlier never passes for this one's.
    main_.lblOldFW.setCaption("");
    main_.cboDrivesChange();
    if (main_.lblOldFW.caption().empty()) {
        return Outcome::NoDrive;
    }
    return main_.lblOldFW.caption() == expectedRevision ? Outcome::Success : Outcome::Mismatch;
}

void TMainVT::showOutcome(Outcome outcome) {
    if (outcome == Outcome::Success) {
        imgCheck.show();
        imgRedx.hide();
        lblMessage.setCaption(en(M::WizardSucceeded));
        memShowMsg.hide();
        return;
    }
    imgRedx.show();
    imgCheck.hide();
    lblMessage.setCaption(en(M::WizardFailed));
    memShowMsg.clear();
    memShowMsg.addLine(en(M::WizardReportedHead) + main_.lblOldFW.caption() + en(M::WizardReportedTail));
    memShowMsg.addLine(en(M::WizardExpectedHead) + expectedRevision + en(M::WizardExpectedTail));
    memShowMsg.setVisible(outcome == Outcome::Mismatch);
}

bool TMainVT::confirmed(const std::string& question) {
    return messageDlg(application(), question, MsgDlgType::Confirmation, kMbYesNo, this) == ModalResult::Yes;
}

void TMainVT::restart() {
    if (OSInfo(services_).Restart()) {
        // The system is going down and the entry is written: nothing is left to do here.
        main_.cmdCloseClick();
        return;
    }
    messageDlg(application(), en(M::WizardRestartRefused), MsgDlgType::Warning, kMbOk, this);
}

void TMainVT::btnNextClick() {
    switch (page()) {
        case Page::Welcome:
            showPage(Page::SelectDrive);
            break;
        case Page::SelectDrive:
            if (confirmed(en(M::WizardConfirmHead) + lblNewFW.caption() + en(M::WizardConfirmTail))) {
                showPage(Page::Waiting);
            }
            break;
        case Page::Result:
            main_.cmdCloseClick();
            break;
        case Page::None:
        case Page::Waiting:
        case Page::Complete:
        case Page::Verifying:
            break;
    }
}

void TMainVT::btnBackClick() {
    switch (page()) {
        case Page::SelectDrive:
            showPage(Page::Welcome);
            break;
        case Page::Waiting:
        case Page::Result:
            showPage(Page::SelectDrive);
            break;
        case Page::None:
        case Page::Welcome:
        case Page::Complete:
        case Page::Verifying:
            break;
    }
}

void TMainVT::btnCancelClick() {
    switch (page()) {
        case Page::Welcome:
        case Page::SelectDrive:
        case Page::Waiting:
            if (confirmed(en(M::WizardCancelQuestion))) {
                main_.cmdCloseClick();
            }
            break;
        case Page::Complete:
            restart();
            break;
        case Page::None:
        case Page::Verifying:
        case Page::Result:
            break;
    }
}

void TMainVT::tmrT1Timer() {
    pbar.setPosition(main_.pbar.position());
    if (main_.updateDone) {
        showPage(Page::Complete);
    }
}

}  // namespace tindle
