// The update controller: from the Update command through the confirmations, the tray and
// disc check and the start of one worker per drive, to the progress display and the end of
// the run with its result, the refreshed list and the restart step.
#include <algorithm>
#include <string>

#include "device/atapi_device.h"
#include "lowlevel/mtk_driver.h"
#include "lowlevel/serial_driver.h"
#include "package/edition.h"
#include "package/scramble.h"
#include "ui/forms/frmEjectDisc.h"
#include "ui/forms/frmMostUpdate.h"
#include "ui/forms/frmReboot.h"
#include "ui/forms/frmRebootVT.h"
#include "ui/forms/frmRebootZEPH.h"
#include "ui/forms/frmShowMsg.h"
#include "ui/forms/frmUpdateCfm.h"
#include "ui/forms/frmWarningVT.h"
#include "ui/text/message_catalog.h"
#include "workflow/drive_list.h"
#include "workflow/exit_code.h"
#include "workflow/tindle_main_flow.h"

namespace tindle {

namespace {

constexpr toolkit::Color kMaroon{0x800000};
// The progress bar of a drive-command run is a time display: 360 ticks of 100 ms.
constexpr int kProgressSteps = 360;
constexpr double kTrayWaitSeconds = 120;
constexpr int kResultPauseMs = 1000;
// CLOSE TRACK SESSION repeats while a background format still runs.
constexpr int kMoreFormatStops = 10;
constexpr std::uint8_t kFormatInProgress = 2;
// Passes of the tray check when nobody can take a disc out: each one ejects, waits up to
// 2 minutes for the drive and loads again, so a person who is there after all has time.
constexpr int kTrayPassesForNobody = 3;

// Restores a flag on every way out of a scope.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

std::string cText(std::span<const char> field) {
    const auto end = std::find(field.begin(), field.end(), '\0');
    return {field.begin(), end};
}

// The up-to-date prompt is due for a drive newer than the package when the package warns of
// newer drives, and for one that already has the package's revision when it warns of that.
bool upToDatePromptDue(const DeviceEntry& entry, const PackageSettings& settings) {
    return (entry.confirmNeeded == 1 && settings.warnIfDriveNewer) ||
           (entry.sameRevision != 0 && settings.warnSameRevision);
}

}  // namespace

void TindleMainFlow::status(MessageId id) { window_->lblMsg.setCaption(tr(id)); }

void TindleMainFlow::setStatusColor(toolkit::Color color) {
    toolkit::Font font = window_->lblMsg.font();
    font.color = color;
    window_->lblMsg.setFont(font);
}

void TindleMainFlow::pauseMilliseconds(int milliseconds) {
    platform_.clock.pauseSeconds(milliseconds / 1000.0);
}

std::string TindleMainFlow::revisionText(const DeviceEntry& entry) const {
    return settings_.longRevisions ? cText(entry.extendedRevision) : cText(entry.revision);
}

void TindleMainFlow::cmdUpdateClick() {
    TTindleMain& w = *window_;
    // Not entered again while a run is being set up or its workers still run.
    if (insideUpdateClick_ || w.workersRunning > 0) {
        return;
    }
    updateClick();
    endIfNobodyCanAnswer();
}

void TindleMainFlow::updateClick() {
    TTindleMain& w = *window_;
    const FlagScope inside(insideUpdateClick_);
    // The workers of an earlier run have all ended; their handles can go, and so can the parts
    // they read.
    workers_.clear();
    descrambledParts_.clear();
    runFailed_ = false;
    runCutShort_ = false;
    if (stopRequested()) {
        return;
    }

    answer_ = 0;
    ejectAnswer_ = 1;
    w.driveCount = 0;
    const bool goOn = !settings_.updateAllDrives ? chooseSelectedDrive()
                      : recoveryRoute()          ? chooseAllLowLevel()
                                                 : chooseAllDrives();
    if (!goOn) {
        return;
    }
    w.workersRunning = 0;
    if (w.driveCount < 1 && settings_.exitWhenDone) {
        endProgram();
    }

    const Edition& edition = editionOf(settings_);
    if (edition.runWarning && !settings_.updateAllDrives) {
        TfrmWarning warning(platform_.app, &w);
        warning.SetResultFlag(&answer_);
        warning.showModal();
        if (answer_ == 0) {
            return;
        }
    }

    for (int i = 0; i < w.driveCount && !runFailed_; ++i) {
        STRUCT_THREAD_PARAMETER param;
        if (!prepareDrive(i, param)) {
            return;
        }
        if (runCutShortByEnd()) {
            break;
        }
        if (recoveryRoute()) {
            startWorker(param);
            continue;
        }
        AtapiDevice& device = *driveDevices_[static_cast<std::size_t>(i) + 1];
        switch (edition.step) {
            case EditionStep::TrayCheck:
                if (settings_.requireEmptyTray && trayAndDiscCheck(device) == TrayCheck::GaveUp) {
                    // Nobody can empty the drive: it is not flashed, and the run fails.
                    runFailed_ = true;
                    continue;
                }
                break;
            case EditionStep::ConfirmAndEject:
                if (!confirmAndEject(device)) {
                    return;
                }
                break;
            case EditionStep::None:
                break;
        }
        // A declined step, a close request or a signal during the check.
        if (runCutShortByEnd()) {
            break;
        }
        quietDrive(device);
        // Quieting waits for the drive, and a request to end may have come meanwhile.
        if (runCutShortByEnd()) {
            break;
        }
        startWorker(param);
    }
    if (runFailed_ && w.workersRunning == 0) {
        failureStep();
        return;
    }

    if (w.workersRunning > 0) {
        // The recovery routes report real percentages; the command route shows time.
        w.pbar.setRange(0, recoveryRoute() ? 100 : kProgressSteps);
        w.pbar.setStep(1);
        if (!recoveryRoute()) {
            w.tmr.start();
        }
        w.cmdUpdate.setEnabled(false);
        w.cmdClose.setEnabled(false);
        setStatusColor(kMaroon);
    }
}

void TindleMainFlow::presetUnattendedAnswer(std::uint8_t answer) {
    if (editionOf(settings_).unattended) {
        window_->startCloseMsgTimer(tr(MessageId::ShowMsgCaption));
        answer_ = answer;
    }
}

bool TindleMainFlow::upToDatePrompt() {
    TShowMsg prompt(platform_.app, window_.get());
    prompt.SetResultFlag(&answer_);
    prompt.SetLanguage(settings_.language, settings_.variant);
    prompt.showModal();
    return answer_ == 1;
}

std::unique_ptr<AtapiDevice> TindleMainFlow::newDriveDevice(int index) {
    auto device = newCommandDevice();
    device->SelectDevice(static_cast<std::int16_t>(index));
    return device;
}

bool TindleMainFlow::chooseAllDrives() {
    TTindleMain& w = *window_;
    DriveLayer* layer = driveLayer();
    w.cmdUpdate.setEnabled(false);
    if (layer == nullptr) {
        return true;
    }
    const bool unattended = editionOf(settings_).unattended;
    for (int k = 0; k < layer->listedCount(); ++k) {
        const DeviceEntry* entry = layer->listedEntry(k);
        if (entry == nullptr) {
            continue;
        }
        if (unattended && entry->driveNewer != 0 && !settings_.warnIfDriveNewer) {
            continue;
        }
        // A silent run asks nobody.
        if (!settings_.silentMode && upToDatePromptDue(*entry, settings_)) {
            presetUnattendedAnswer(0);
            if (!upToDatePrompt()) {
                if (unattended) {
                    continue;
                }
                endProgram();
                return false;
            }
        }
        const bool take = entry->valid != 0 && entry->eligible != 0 &&
                          !(settings_.skipSameRevision && entry->sameRevision != 0);
        if (take && w.driveCount < kMaxDrives) {
            ++w.driveCount;
            driveDevices_[static_cast<std::size_t>(w.driveCount)] = newDriveDevice(layer->slotOfListed(k, *entry));
            w.lblOldFW.setCaption(revisionText(*entry));
        }
    }
    return true;
}

bool TindleMainFlow::chooseAllLowLevel() {
    TTindleMain& w = *window_;
    w.cmdUpdate.setEnabled(false);
    DriveLayer* layer = driveLayer();
    if (layer == nullptr) {
        return true;
    }
    for (int k = 0; k < layer->listedCount(); ++k) {
        const DeviceEntry* entry = layer->listedEntry(k);
        if (entry == nullptr) {
            continue;
        }
        if (upToDatePromptDue(*entry, settings_)) {
            presetUnattendedAnswer(1);
            if (!upToDatePrompt()) {
                endProgram();
                return false;
            }
        }
        if (entry->valid != 0 && entry->eligible != 0) {
            // Only the first eligible device of a recovery route is flashed.
            w.driveCount = 1;
            layer->selectSlot(layer->slotOfListed(k, *entry));
            break;
        }
    }
    return true;
}

bool TindleMainFlow::chooseSelectedDrive() {
    TTindleMain& w = *window_;
    DriveLayer* layer = driveLayer();
    const int line = w.cboDrives.itemIndex();
    if (layer == nullptr || line < 0 || line >= kMaxDrives) {
        return true;
    }
    const int index = w.lineToDevice[static_cast<std::size_t>(line)];
    const DeviceEntry* entry = layer->entryAt(index);
    if (entry == nullptr) {
        return true;
    }
    if (upToDatePromptDue(*entry, settings_)) {
        if (editionOf(settings_).notNeededNotice) {
            TMostUpdate notNeeded(platform_.app, &w);
            notNeeded.SetLanguage(settings_.language);
            notNeeded.showModal();
            endProgram();
            return false;
        }
        if (!upToDatePrompt()) {
            endProgram();
            return false;
        }
    }
    w.driveCount = 1;
    if (recoveryRoute()) {
        layer->selectSlot(index);
    } else {
        driveDevices_[1] = newDriveDevice(index);
    }
    return true;
}

bool TindleMainFlow::prepareDrive(int i, STRUCT_THREAD_PARAMETER& param) {
    TTindleMain& w = *window_;
    DriveLayer* layer = driveLayer();
    // A recovery route's driver flashes its current drive; on the command route each drive
    // has a command object of its own, selected on the drive's slot.
    AtapiDevice* device = recoveryRoute() ? nullptr : driveDevices_[static_cast<std::size_t>(i) + 1].get();
    if (layer == nullptr || (!recoveryRoute() && device == nullptr)) {
        return false;
    }
    const DeviceEntry* entry = device != nullptr ? layer->entryAt(device->CurrentIndex()) : layer->currentEntry();
    const std::size_t part = entry != nullptr ? entry->partIndex : 0;

    settings_.partSize = package_.partSize(part);
    settings_.partOffset = package_.partOffset(part);
    const auto buffer = package_.imageBuffer();
    const auto offset = static_cast<std::size_t>(std::max(settings_.partOffset, 0));
    const auto size = static_cast<std::size_t>(std::max(settings_.partSize, 0));
    if (offset > buffer.size() || size > buffer.size() - offset) {
        // A part that does not lie inside the image buffer cannot be copied; the package
        // check refuses such packages, so this is a damaged block in memory.
        return false;
    }
    settings_.partImage = buffer.data() + offset;
    const std::span<const std::uint8_t> stored(settings_.partImage, size);

    param.route = route_;
    param.device = device;
    // Only the route's own object exists; the worker takes the one of its route.
    param.mtkDriver = ownedAs<MtkDriver>(w.mtkDriver);
    param.serialDriver = ownedAs<TSerialDriver>(w.serialDriver);
    param.scrambleKey = package_.scrambleTable(part);
    param.scrambleByte = package_.revisionSum(part);
    param.fullImage = settings_.downloadFlag;
    param.imageIsPlain = settings_.externalImage;
    param.verify = settings_.postFlashVerify;
    param.trayCycles = settings_.trayCycles;
    param.blockScheme = package_.partFlag(part) != 'B';
    // Up to 16 workers flash the same part on the command route: they share its bytes as they
    // go to the drive, made once, instead of a copy each. A recovery run (one worker) and a
    // part that cannot be made ready (scrambled without its table: its worker refuses it) take
    // a copy of their own as the package stores it.
    if (route_ == DriveRoute::DriveCommands && entry != nullptr) {
        if (!flashesDescrambled(param, takesFirmwareWithTrayOpen(*entry))) {
            param.preparedImage = stored;
        } else if (param.scrambleKey) {
            param.preparedImage = descrambledPart(part, stored, *param.scrambleKey, param.scrambleByte);
        }
    }
    auto& copy = w.imageCopies[static_cast<std::size_t>(i)];
    copy.reset();
    if (!param.preparedImage) {
        copy = std::make_unique<std::vector<std::uint8_t>>(stored.begin(), stored.end());
        param.image = *copy;
    }
    // The recovery runs report to the window; the callbacks are called on the worker thread.
    TTindleMain* window = &w;
    RecoveryCallbacks report{[window](int percent) { window->ReportProgress(percent); },
                             [window](std::string text) { window->ReportStatus(std::move(text)); }};
    switch (route_) {
        case DriveRoute::DriveCommands:
            break;  // its progress is the timer's time display
        case DriveRoute::Mtk:
            param.mtk = programmingRun(param.image.data(), static_cast<std::uint32_t>(param.image.size()),
                                       std::move(report.progress), std::move(report.status));
            break;
        case DriveRoute::Serial:
            param.serialCallbacks = std::move(report);
            break;
    }
    return true;
}

std::span<const std::uint8_t> TindleMainFlow::descrambledPart(std::size_t part, std::span<const std::uint8_t> stored,
                                                              const ScrambleTable& key, std::int32_t keyByte) {
    std::unique_ptr<const std::vector<std::uint8_t>>& made = descrambledParts_[part];
    if (made == nullptr) {
        auto bytes = std::make_unique<std::vector<std::uint8_t>>(stored.begin(), stored.end());
        descrambleImage(*bytes, key, keyByte);
        made = std::move(bytes);
    }
    return *made;
}

TindleMainFlow::TrayCheck TindleMainFlow::trayAndDiscCheck(AtapiDevice& device) {
    toolkit::Application& app = platform_.app;
    status(MessageId::TrayCheck);
    // No cancel: the drive must end up empty and closed. With a person the check asks until
    // it is; with nobody to take a disc out (a console without a terminal, or the unattended
    // edition) it gives up after a few passes, and the drive is not flashed.
    const bool bounded = !personCanAnswer() || editionOf(settings_).unattended;
    for (int pass = 0;; ++pass) {
        // A request to end the program leaves the loop too: nothing could answer it any more.
        if (ending()) {
            return TrayCheck::Interrupted;
        }
        const bool absent = device.IsMediumAbsent();
        if (absent && !device.IsTrayOpen()) {
            return TrayCheck::Ready;
        }
        if (bounded && pass == kTrayPassesForNobody) {
            report().failure(driveName(device.CurrentDeviceEntry()) +
                             ": the tray check gave up after " + std::to_string(kTrayPassesForNobody) +
                             " passes: the drive still " + (absent ? "has its tray open" : "holds a disc") +
                             " and nobody can " + (absent ? "push it in" : "take it out") +
                             "; the drive is not flashed");
            return TrayCheck::GaveUp;
        }
        if (!absent) {
            status(MessageId::TrayOut);
            app.processMessages();
            device.EjectTray();
            device.WaitReady(kTrayWaitSeconds);
            // The tray came out when the drive now reports no medium.
            const MessageId warning =
                device.SenseIs(SenseCondition::MediumNotPresent) ? MessageId::RemoveDisc : MessageId::EjectFailed;
            toolkit::messageDlg(app, tr(warning), toolkit::MsgDlgType::Warning, toolkit::kMbOk);
        }
        status(MessageId::TrayIn);
        app.processMessages();
        device.LoadTray();
        status(MessageId::WaitingReady);
        app.processMessages();
        device.WaitReady(kTrayWaitSeconds);
        if (device.IsTrayOpen()) {
            toolkit::messageDlg(app, tr(MessageId::PushTrayIn), toolkit::MsgDlgType::Warning, toolkit::kMbOk);
        }
    }
}

bool TindleMainFlow::confirmAndEject(AtapiDevice& device) {
    TTindleMain& w = *window_;
    if (!settings_.updateAllDrives) {
        TUpdateCfm confirm(platform_.app, &w);
        confirm.SetResultFlag(&answer_);
        const int line = std::clamp(w.cboDrives.itemIndex(), 0, kMaxDrives - 1);
        DriveLayer* layer = driveLayer();
        if (const DeviceEntry* entry =
                layer != nullptr ? layer->entryAt(w.lineToDevice[static_cast<std::size_t>(line)]) : nullptr) {
            confirm.lblNewFW.setCaption(package_.newRevisionText(entry->partIndex));
            confirm.lblOldFW.setCaption(revisionText(*entry));
        }
        confirm.SetLanguage(settings_.language);
        confirm.showModal();
        if (answer_ == 0) {
            endProgram();
            return false;
        }
    }
    if (settings_.requireEmptyTray) {
        device.WaitReady(kTrayWaitSeconds);
        if (!device.IsMediumAbsent()) {
            if (settings_.updateAllDrives) {
                device.EjectTray();
            } else {
                ejectAnswer_ = 1;
                TEjectDisc eject(platform_.app, &w);
                eject.SetLanguage(settings_.language);
                eject.SetResultFlag(&ejectAnswer_);
                eject.showModal();
                if (ejectAnswer_ == 1 && !ending()) {
                    device.WaitReady(kTrayWaitSeconds);
                    device.EjectTray();
                }
            }
        }
    }
    return true;
}

void TindleMainFlow::quietDrive(AtapiDevice& device) {
    if (!device.IsMediumAbsent() && device.BackgroundFormatStatus() == kFormatInProgress) {
        device.CloseTrackSession(0, 0, 0, 0);
        for (int n = 0; n < kMoreFormatStops && device.BackgroundFormatStatus() == kFormatInProgress; ++n) {
            device.CloseTrackSession(0, 0, 0, 0);
        }
    }
    device.StopUnit();
}

void TindleMainFlow::startWorker(const STRUCT_THREAD_PARAMETER& param) {
    toolkit::Application* app = &platform_.app;
    std::weak_ptr<bool> alive = alive_;
    // The handler is attached before the thread starts, so no end can be missed.
    ++window_->workersRunning;
    workers_.push_back(std::make_unique<Parser>(ParserSeams{platform_.clock, platform_.passThrough}, param,
                                                [app, alive, this] {
                                                    app->post([alive, this] {
                                                        if (alive.lock()) {
                                                            WorkerFinished();
                                                        }
                                                    });
                                                }));
}

void TindleMainFlow::tmrTimer() {
    TTindleMain& w = *window_;
    const bool english = languageOf(settings_) == Language::English;
    const std::string newRevision = w.lblNewFW.caption();
    const bool longWording = english && newRevision.size() >= 2 && newRevision[1] == 'D';
    if (w.pbar.position() == w.pbar.max()) {
        status(longWording ? MessageId::ProgressFinishedLong : MessageId::ProgressFinished);
        return;
    }
    w.pbar.stepIt();
    const int position = w.pbar.position();
    const int max = std::max(w.pbar.max(), 1);
    w.lblPercent.setCaption(std::to_string(position * 100 / max) + tr(MessageId::PercentSuffix));
    w.lblMsg.setCaption(tr(longWording ? MessageId::ProgressPrefixLong : MessageId::ProgressPrefix) +
                        std::string(static_cast<std::size_t>(position % 10), '.'));
}

void TindleMainFlow::WorkerFinished() {
    TTindleMain& w = *window_;
    if (--w.workersRunning != 0) {
        return;
    }
    completeRun();
}

void TindleMainFlow::resetProgress() {
    TTindleMain& w = *window_;
    w.lblMsg.setCaption("");
    cboDrivesChange();
    w.lblPercent.setCaption("0" + tr(MessageId::PercentSuffix));
    w.pbar.setPosition(0);
}

void TindleMainFlow::completeRun() {
    TTindleMain& w = *window_;
    toolkit::Application& app = platform_.app;
    w.tmr.stop();
    // Every worker has handed in its end, with its reason; wait for their threads before
    // their devices go. Worker i flashed drive object i + 1, or the recovery driver's drive.
    DriveLayer* layer = driveLayer();
    for (std::size_t i = 0; i < workers_.size(); ++i) {
        AtapiDevice* device = i + 1 < driveDevices_.size() ? driveDevices_[i + 1].get() : nullptr;
        const DeviceEntry* entry = recoveryRoute() ? (layer != nullptr ? layer->currentEntry() : nullptr)
                                                   : (device != nullptr ? device->CurrentDeviceEntry() : nullptr);
        const std::string name = driveName(entry);
        const std::string& reason = workers_[i]->failureReason();
        if (reason.empty()) {
            report().result(name + ": flashed");
        } else {
            report().result(name + ": " + reason);
            report().failure(name + ": " + reason);
        }
    }
    workers_.clear();
    // A recovery route's driver flashed the drive itself; on the command route each drive's
    // own object did, and the table's own code stays 0. One failure fails the run.
    // A drive the tray check gave up on was not flashed: the run failed.
    w.updateSucceeded = layer != nullptr && layer->lastRunSucceeded() && !runFailed_;
    for (int i = 1; i <= w.driveCount; ++i) {
        auto& device = driveDevices_[static_cast<std::size_t>(i)];
        if (device != nullptr && !device->lastRunSucceeded()) {
            w.updateSucceeded = false;
        }
        device.reset();
    }
    if (stopRequested()) {
        stoppedStep(w.updateSucceeded && !runCutShort_);
        return;
    }

    w.pbar.setPosition(w.pbar.max());
    w.lblPercent.setCaption("100" + tr(MessageId::PercentSuffix));
    {
        const FlagScope completing(completingRun_);
        status(MessageId::Inquiry);
        app.processMessages();
        reidentify();
    }
    w.cmdUpdate.setEnabled(true);
    w.cmdClose.setEnabled(true);
    // Finding the drives again waits for their restart: a request to end may have come meanwhile.
    if (stopRequested()) {
        stoppedStep(w.updateSucceeded && !runCutShort_);
        return;
    }

    if (!w.updateSucceeded) {
        failureStep();
        return;
    }
    successStep();
    endIfNobodyCanAnswer();
}

void TindleMainFlow::failureStep() {
    TTindleMain& w = *window_;
    if (editionOf(settings_).unattended) {
        w.startCloseMsgTimer(tr(MessageId::CaptionError));
    }
    pauseMilliseconds(kResultPauseMs);
    // The exit code tells the failure in every edition.
    w.exitCode = codeOf(ExitCode::NotDone);
    if (!settings_.silentMode) {
        resultBox(MessageId::FlashFailed, MessageId::CaptionError);
    }
    endProgram();
}

void TindleMainFlow::stoppedStep(bool succeeded) {
    TTindleMain& w = *window_;
    if (succeeded) {
        w.updateDone = true;
        w.exitCode = codeOf(restartDue() ? ExitCode::RestartDue : ExitCode::Done);
        report().say("the drives are flashed; the program ends as it was asked to");
        if (settings_.restartAfterUpdate && editionOf(settings_).restart != RestartPrompt::None) {
            report().say("a restart is still needed to finish the update");
        }
    } else {
        w.exitCode = codeOf(ExitCode::NotDone);
        report().say(runCutShort_ ? "not every drive was flashed; the program ends as it was asked to"
                                  : "the flash failed; the program ends as it was asked to");
    }
    endProgram();
}

bool TindleMainFlow::restartDue() const {
    const Edition& edition = editionOf(settings_);
    return edition.unattended && settings_.restartAfterUpdate && edition.restart != RestartPrompt::None;
}

bool TindleMainFlow::personCanAnswer() const { return platform_.app.toolkit().personCanAnswer(); }

bool TindleMainFlow::ending() const { return stopRequested() || platform_.app.terminated(); }

bool TindleMainFlow::runCutShortByEnd() {
    if (!ending()) {
        return false;
    }
    runCutShort_ = true;
    return true;
}

void TindleMainFlow::endIfNobodyCanAnswer() {
    TTindleMain& w = *window_;
    // A request to end the program is on its way: it ends the run, and says so itself.
    if (personCanAnswer() || ending() || insideUpdateClick_ || w.workersRunning > 0) {
        return;
    }
    // The window now waits for Update or Close, which nobody at this console can press.
    if (w.updateDone) {
        report().say("nobody is at the console to close the window; the run ends");
    } else {
        w.exitCode = codeOf(ExitCode::NotDone);
        report().say("nobody is at the console to press Update or Close; the run ends without an update");
    }
    endProgram();
}

void TindleMainFlow::requestStop(std::string name) {
    if (stopRequested_.exchange(true)) {
        return;  // said once; the program is ending already
    }
    std::weak_ptr<bool> alive = alive_;
    platform_.app.post([this, alive, name = std::move(name)] {
        if (alive.lock()) {
            stopOnUiThread(name);
        }
    });
}

void TindleMainFlow::stopOnUiThread(const std::string& name) {
    TTindleMain& w = *window_;
    if (platform_.app.terminated()) {
        return;  // the run ended meanwhile (a flash that ended saw the request and said so)
    }
    if (w.workersRunning > 0 || completingRun_) {
        report().say(name + ": the flash goes on to its end; the program ends when it is done");
        // A question of this run still open (the next drive's tray check) needs no answer now:
        // no further drive is started.
        if (toolkit::Form* modal = platform_.app.activeModal()) {
            modal->setModalResult(toolkit::ModalResult::Cancel);
        }
        return;
    }
    if (w.updateDone) {
        report().say(name + ": the program ends");
    } else {
        w.exitCode = codeOf(ExitCode::NotDone);
        report().say(name + ": the program ends without an update");
    }
    endProgram();
}

void TindleMainFlow::reidentify() {
    TTindleMain& w = *window_;
    const int line = w.cboDrives.itemIndex();
    const bool lineValid = line >= 0 && line < kMaxDrives;
    if (DriveLayer* layer = driveLayer()) {
        if (settings_.updateAllDrives) {
            layer->rescanAfterFlash();
        } else {
            layer->refreshAfterFlash(lineValid ? std::optional<int>(w.lineToDevice[static_cast<std::size_t>(line)])
                                               : std::nullopt);
        }
    }
    fillDriveList();
    if (!settings_.updateAllDrives && lineValid && line < w.cboDrives.count()) {
        w.cboDrives.setItemIndex(line);
    }
}

void TindleMainFlow::successStep() {
    TTindleMain& w = *window_;
    w.exitCode = codeOf(ExitCode::Done);
    setStatusColor(toolkit::kNavy);
    status(MessageId::Done);
    w.updateDone = true;
    pauseMilliseconds(kResultPauseMs);

    const Edition& edition = editionOf(settings_);
    if (settings_.announceSuccess) {
        switch (edition.success) {
            case SuccessNotice::BoxAndReset:
                if (edition.unattended) {
                    w.startCloseMsgTimer(tr(MessageId::CaptionInformation));
                }
                resultBox(MessageId::UpdateSucceeded, MessageId::CaptionInformation);
                resetProgress();
                break;
            case SuccessNotice::ResetProgress:
                resetProgress();
                break;
            case SuccessNotice::RevisionsOnly:
                cboDrivesChange();
                break;
            case SuccessNotice::None:
                break;
        }
    }
    if (!restartStep() && settings_.exitWhenDone) {
        endProgram();
    }
}

void TindleMainFlow::resultBox(MessageId text, MessageId caption) {
    toolkit::messageBox(platform_.app, tr(text),
                        {.owner = window_.get(),
                         .caption = tr(caption),
                         .icon = toolkit::MessageBoxIcon::Information,
                         .buttons = toolkit::MessageBoxButtons::Ok,
                         .topmost = true});
}

std::unique_ptr<toolkit::Form> TindleMainFlow::restartPrompt(RestartPrompt kind) {
    toolkit::Application& app = platform_.app;
    SystemServices& system = platform_.system;
    switch (kind) {
        case RestartPrompt::Reboot: {
            auto prompt = std::make_unique<TReboot>(app, window_.get(), system);
            prompt->SetLanguage(settings_.language);
            return prompt;
        }
        case RestartPrompt::RebootVT: return std::make_unique<TfrmRestart>(app, window_.get(), system);
        case RestartPrompt::RebootZeph: {
            auto prompt = std::make_unique<TRebootZEPH>(app, window_.get(), system);
            prompt->SetLanguage(settings_.language);
            return prompt;
        }
        case RestartPrompt::None: break;
    }
    return nullptr;
}

bool TindleMainFlow::restartStep() {
    TTindleMain& w = *window_;
    const Edition& edition = editionOf(settings_);
    if (!settings_.restartAfterUpdate || edition.restart == RestartPrompt::None) {
        return false;
    }
    if (edition.unattended) {
        // Nobody may be there to answer: the prompt is shown and closes itself.
        settings_.askBeforeRestart = true;
        w.exitCode = codeOf(ExitCode::RestartDue);
    }
    bool restartAsked = false;
    if (stopRequested()) {
        // The program was asked to end: nothing more is shown, and no restart is asked for.
    } else if (settings_.askBeforeRestart || edition.restart == RestartPrompt::RebootZeph) {
        // TRebootZEPH is shown whatever askBeforeRestart says. Its restart button ends the
        // prompt with Yes; nobody answering closes it without one.
        const std::unique_ptr<toolkit::Form> prompt = restartPrompt(edition.restart);
        if (edition.unattended) {
            w.startCloseMsgTimer(prompt->caption());
        }
        restartAsked = prompt->showModal() == toolkit::ModalResult::Yes;
    } else if (personCanAnswer()) {
        OSInfo(platform_.system).Restart();
        restartAsked = true;
    }
    // A run with nobody at its console never restarts the machine, not even when the package
    // asks for it without a question: the line says what is still to do.
    if (!restartAsked) {
        report().say("a restart is still needed to finish the update");
    }
    endProgram();
    return true;
}

}  // namespace tindle
