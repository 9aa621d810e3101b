// TMainVT (module frmMainVT): the OEM edition's update wizard. It stands in front of the
// hidden main window, which keeps doing the work: the wizard copies the drive list and the
// revisions from it, starts its update, mirrors its progress bar and watches `updateDone`.
// A finished update registers the program to run once more after the restart; that run
// ("/VTCHECK LINE REVISION") checks whether the drive now reports the expected revision.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "system/system_services.h"
#include "ui/forms/frmTindle.h"
#include "ui/toolkit/toolkit.h"

namespace tindle {

// The name of the run-once entry; the second run's start-up removes it by this name.
inline constexpr std::string_view kRunOnceName = "VTFWUpdate";
// The first of the three parameters of the second run.
inline constexpr std::string_view kCheckSwitch = "/VTCHECK";

// The values of `WizardPage`. None is the page before the first one is shown.
enum class WizardPageKind : std::uint8_t {
    None = 0,
    Welcome = 1,
    SelectDrive = 2,
    Waiting = 3,
    Complete = 4,
    Verifying = 5,
    Result = 6,
};

// What the wizard takes from the program's start.
struct WizardStart {
    // The program as the run-once entry starts it again.
    std::string programPath;
    // The parameters after the program name.
    std::vector<std::string> arguments;
};

// Whether the parameters after the program name are the second run's: exactly three, the
// first "/VTCHECK" in exactly this letter case.
bool isCheckStart(std::span<const std::string> arguments);

// The line number of a "/VTCHECK" start: decimal digits only. Anything else (a sign, blanks,
// letters, a number too large for a line) names no line.
std::optional<int> checkLineNumber(std::string_view text);

class TMainVT : public toolkit::Form {
public:
    // Builds the wizard over `owner` and runs FormCreate. `services` must outlive the wizard.
    TMainVT(toolkit::Application& app, TTindleMain& owner, SystemServices& services, WizardStart start);
    ~TMainVT() override;

    void FormCreate();
    void FormClose(toolkit::CloseAction& action);
    void FormDestroy();
    void cboDrivesChange();
    void btnNextClick();
    void btnBackClick();
    void btnCancelClick();
    void tmrT1Timer();

    WizardPageKind page() const { return static_cast<WizardPageKind>(WizardPage); }
    // Enters a page: sets its controls, then runs its actions (Select drive copies the list,
    // Waiting starts the update, Complete writes the run-once entry, Verifying checks the drive
    // and goes on to Result).
    void showPage(WizardPageKind page);
    // Sets a page's controls without its actions: how a page the program only passes through
    // (Verifying) looks, for its picture.
    void layOutPage(WizardPageKind page);

    toolkit::Panel panLogo;
    toolkit::Image imgLogo1;
    toolkit::Image imgLogo2;
    toolkit::Image imgLogo3;
    toolkit::Label lblMessage;
    toolkit::Label lblVersion;
    toolkit::Label lblOldFW;
    toolkit::Label lblNewFW;
    toolkit::Image imgRedx;
    toolkit::Image imgCheck;
    toolkit::ComboBox cboDrives;
    toolkit::ProgressBar pbar;
    toolkit::Memo memShowMsg;
    toolkit::Button btnBack;
    toolkit::Button btnNext;
    toolkit::Button btnCancel;
    toolkit::Timer tmrT1;

    std::uint8_t WizardPage = 0;
    // The line of the "/VTCHECK" start; -1 when its text names no line.
    int checkLine = -1;
    std::string expectedRevision;

private:
    enum class Outcome { Success, Mismatch, NoDrive };

    // The revision labels of the Select drive page and btnNext, from the main window.
    void refreshRevisionLabels();
    void copyRevisions();
    void writeRunOnce();
    Outcome verify();
    void showOutcome(Outcome outcome);
    bool confirmed(const std::string& question);
    void restart();

    TTindleMain& main_;
    SystemServices& services_;
    WizardStart start_;
};

}  // namespace tindle
