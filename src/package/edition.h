// What each edition of the program does differently: one row per value of the package's
// `variant` digit, read by name. A value outside 0..9 reads the row of the plain edition
// without extras ("other").
#pragma once

#include <cstdint>

#include "package/package_settings.h"

namespace tindle {

// What the start-up does when no drive qualifies.
enum class NoDriveReport : std::uint8_t {
    None,     // it ends without a word
    Message,  // the no-drive message with the model and the detected drives (not in silent mode)
    Dialog,   // TNoProperDrive, in silent mode too
};

// The start-up's confirmation when drives qualify (in silent mode too).
enum class StartupNotice : std::uint8_t {
    None,
    Notice,     // the notice of noticeLevel 1 or 2: Yes or No (in the unattended edition Yes alone)
    Checklist,  // the checklist with OK and Cancel, unless noticeLevel is 0
};

// The step before each drive's flash on the drive-command route.
enum class EditionStep : std::uint8_t {
    None,
    TrayCheck,        // the tray and disc check, when the package requires an empty tray
    ConfirmAndEject,  // TUpdateCfm for a single drive, then the disc out (TEjectDisc)
};

// What a successful run shows, when the package announces success.
enum class SuccessNotice : std::uint8_t {
    None,
    RevisionsOnly,  // the revision labels refreshed
    ResetProgress,  // status, revision labels, percentage and bar reset
    BoxAndReset,    // the success box, then the reset
};

// The restart step after a successful run, when the package asks for a restart.
enum class RestartPrompt : std::uint8_t {
    None,
    Reboot,      // TReboot when askBeforeRestart is set, else a restart at once
    RebootVT,    // TfrmRestart when askBeforeRestart is set, else a restart at once
    RebootZeph,  // TRebootZEPH, whatever askBeforeRestart says
};

// One edition's row. A field left out of a row keeps the plain edition's value below.
struct Edition {
    // Exit code 259 until an update succeeds (3010 when a restart is then due, the restart
    // prompt forced); every box closes itself after 3 s; the notice asks for Yes alone; an
    // all-drives run skips newer drives it is not to warn of and drives whose prompt was
    // left unanswered.
    bool unattended = false;
    bool wizard = false;            // the OEM wizard stands in for the main window
    bool startButton = false;       // the English Update button says "Start"
    bool addresslessLines = false;  // drive lines without the four address words
    bool accessDialog = false;      // access denied is told by TInvalidUser in every language
    NoDriveReport noDrive = NoDriveReport::None;
    StartupNotice notice = StartupNotice::None;
    // A drive with the package's revision, or a newer one the package warns of, is refused.
    bool latestRefused = false;
    bool runWarning = false;        // TfrmWarning before a single-drive run; declined, the run stops
    // A single drive the up-to-date prompt is due for: TMostUpdate, then the end.
    bool notNeededNotice = false;
    EditionStep step = EditionStep::None;
    SuccessNotice success = SuccessNotice::None;
    RestartPrompt restart = RestartPrompt::None;
    bool promptTexts = false;       // the up-to-date prompt carries its texts in the user's language
    bool promptBig5Face = false;    // its English text in the Big5 face at 9 points
};

const Edition& editionOf(std::int32_t variant);
inline const Edition& editionOf(const PackageSettings& settings) { return editionOf(settings.variant); }

}  // namespace tindle
