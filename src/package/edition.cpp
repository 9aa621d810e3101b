// The editions' table: what each value of the variant digit does beyond the plain run.
#include "package/edition.h"

#include <array>

namespace tindle {
namespace {

// Any value outside 0..9: nothing beyond the plain run.
constexpr Edition kPlain{};

// A box after success and TReboot before the restart: the end of editions 6 and 7.
constexpr Edition kPlainWithBoxAndReboot{.success = SuccessNotice::BoxAndReset, .restart = RestartPrompt::Reboot};

constexpr std::array<Edition, 10> kEditions{{
    /* 0 */ {.noDrive = NoDriveReport::Message, .notice = StartupNotice::Notice, .step = EditionStep::TrayCheck,
             .success = SuccessNotice::BoxAndReset, .restart = RestartPrompt::Reboot, .promptTexts = true},
    /* 1 */ {.accessDialog = true, .noDrive = NoDriveReport::Dialog, .notice = StartupNotice::Checklist,
             .notNeededNotice = true, .step = EditionStep::ConfirmAndEject, .success = SuccessNotice::ResetProgress,
             .restart = RestartPrompt::RebootZeph, .promptTexts = true},
    /* 2 */ {.wizard = true, .addresslessLines = true, .noDrive = NoDriveReport::Message,
             .notice = StartupNotice::Notice, .step = EditionStep::TrayCheck, .success = SuccessNotice::RevisionsOnly,
             .restart = RestartPrompt::Reboot, .promptTexts = true, .promptBig5Face = true},
    /* 3 */ {.startButton = true, .noDrive = NoDriveReport::Message, .notice = StartupNotice::Notice,
             .latestRefused = true, .runWarning = true, .step = EditionStep::TrayCheck,
             .success = SuccessNotice::BoxAndReset, .restart = RestartPrompt::RebootVT},
    /* 4 */ kPlain,
    /* 5 */ {.startButton = true, .noDrive = NoDriveReport::Message, .notice = StartupNotice::Notice,
             .latestRefused = true, .runWarning = true, .step = EditionStep::TrayCheck,
             .success = SuccessNotice::BoxAndReset, .restart = RestartPrompt::RebootVT, .promptTexts = true},
    /* 6 */ kPlainWithBoxAndReboot,
    /* 7 */ kPlainWithBoxAndReboot,
    /* 8 */ {.unattended = true, .noDrive = NoDriveReport::Message, .notice = StartupNotice::Notice,
             .success = SuccessNotice::BoxAndReset, .restart = RestartPrompt::Reboot, .promptTexts = true},
    /* 9 */ {.accessDialog = true, .noDrive = NoDriveReport::Dialog, .step = EditionStep::ConfirmAndEject,
             .success = SuccessNotice::ResetProgress, .restart = RestartPrompt::RebootZeph, .promptTexts = true},
}};

}  // namespace

const Edition& editionOf(std::int32_t variant) {
    if (variant < 0 || variant >= static_cast<std::int32_t>(kEditions.size())) {
        return kPlain;
    }
    return kEditions[static_cast<std::size_t>(variant)];
}

}  // namespace tindle
