// The editions' table.
#include "package/edition.h"

#include <array>

namespace tindle {
namespace {

constexpr bool yes = true;
constexpr bool no = false;
constexpr auto kMessage = NoDriveReport::Message;
constexpr auto kDialog = NoDriveReport::Dialog;
constexpr auto kNotice = StartupNotice::Notice;
constexpr auto kChecklist = StartupNotice::Checklist;
constexpr auto kTray = EditionStep::TrayCheck;
constexpr auto kConfirm = EditionStep::ConfirmAndEject;
constexpr auto kRevisions = SuccessNotice::RevisionsOnly;
constexpr auto kReset = SuccessNotice::ResetProgress;
constexpr auto kBox = SuccessNotice::BoxAndReset;
constexpr auto kReboot = RestartPrompt::Reboot;
constexpr auto kRebootVT = RestartPrompt::RebootVT;
constexpr auto kZeph = RestartPrompt::RebootZeph;

// The "other" row: no notice, no message, no step, nothing after success.
constexpr Edition kPlain{no, no, no, no, no, NoDriveReport::None, StartupNotice::None, no, no, no,
                         EditionStep::None, SuccessNotice::None, RestartPrompt::None, no, no};

constexpr std::array<Edition, 10> kEditions{{
    // unattended wizard start addressless accessDialog noDrive notice latestRefused runWarning
    // notNeeded step success restart promptTexts promptBig5Face
    /* 0 */ {no, no, no, no, no, kMessage, kNotice, no, no, no, kTray, kBox, kReboot, yes, no},
    /* 1 */ {no, no, no, no, yes, kDialog, kChecklist, no, no, yes, kConfirm, kReset, kZeph, yes, no},
    /* 2 */ {no, yes, no, yes, no, kMessage, kNotice, no, no, no, kTray, kRevisions, kReboot, yes, yes},
    /* 3 */ {no, no, yes, no, no, kMessage, kNotice, yes, yes, no, kTray, kBox, kRebootVT, no, no},
    /* 4 */ kPlain,
    /* 5 */ {no, no, yes, no, no, kMessage, kNotice, yes, yes, no, kTray, kBox, kRebootVT, yes, no},
    /* 6 */ {no, no, no, no, no, NoDriveReport::None, StartupNotice::None, no, no, no, EditionStep::None, kBox,
             kReboot, no, no},
    /* 7 */ {no, no, no, no, no, NoDriveReport::None, StartupNotice::None, no, no, no, EditionStep::None, kBox,
             kReboot, no, no},
    /* 8 */ {yes, no, no, no, no, kMessage, kNotice, no, no, no, EditionStep::None, kBox, kReboot, yes, no},
    /* 9 */ {no, no, no, no, yes, kDialog, StartupNotice::None, no, no, no, kConfirm, kReset, kZeph, yes, no},
}};

}  // namespace

const Edition& editionOf(std::int32_t variant) {
    if (variant < 0 || variant >= static_cast<std::int32_t>(kEditions.size())) {
        return kPlain;
    }
    return kEditions[static_cast<std::size_t>(variant)];
}

}  // namespace tindle
