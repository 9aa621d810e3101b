// The start-up sequence that runs as the main window is built: settings and texts, battery,
// command line, firmware, device layer, access, drives, and the edition's first message.
#include <algorithm>
#include <span>
#include <string>

#include "device/atapi_device.h"
#include "lowlevel/mtk_driver.h"
#include "lowlevel/serial_driver.h"
#include "lowlevel/serial_flash.h"
#include "package/command_line.h"
#include "package/edition.h"
#include "ui/forms/frmInvalidUser.h"
#include "ui/forms/frmMainVT.h"
#include "ui/forms/frmNoProperDrive.h"
#include "ui/forms/frmShortMsg.h"
#include "ui/text/code_page.h"
#include "ui/text/composed_messages.h"
#include "ui/text/message_catalog.h"
#include "workflow/drive_list.h"
#include "workflow/exit_code.h"
#include "workflow/tindle_main_flow.h"

namespace tindle {
namespace {

// A fixed identity field as text: up to its NUL, without the padding spaces.
std::string fieldText(std::span<const char> field) {
    std::string text(field.begin(), std::find(field.begin(), field.end(), '\0'));
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

}  // namespace

TindleMainFlow::TindleMainFlow(const WorkflowPlatform& platform, Package& package, PackageSettings& settings)
    : platform_(platform),
      package_(package),
      settings_(settings),
      osInfo_(platform.system),
      window_(std::make_unique<TTindleMain>(platform.app, settings)) {
    window_->handlers.cboDrivesChange = [this] { cboDrivesChange(); };
    window_->handlers.cmdUpdateClick = [this] { cmdUpdateClick(); };
    window_->handlers.tmrTimer = [this] { tmrTimer(); };
    window_->handlers.showWizard = [this](TTindleMain&) { showWizard(); };
}

TindleMainFlow::~TindleMainFlow() {
    // Workers still running hold device objects of this flow: wait for them first.
    workers_.clear();
    for (auto& device : driveDevices_) {
        device.reset();
    }
}

std::string TindleMainFlow::tr(MessageId id) const { return std::string(text(id, languageOf(settings_))); }

void TindleMainFlow::endProgram() { platform_.app.terminate(); }

void TindleMainFlow::endProgram(ExitCode code) {
    window_->exitCode = codeOf(code);
    endProgram();
}

void TindleMainFlow::startupErrorBox(MessageId text, MessageId caption) {
    toolkit::messageBox(platform_.app, tr(text),
                        {.owner = nullptr,
                         .caption = tr(caption),
                         .icon = toolkit::MessageBoxIcon::Error,
                         .buttons = toolkit::MessageBoxButtons::Ok,
                         .topmost = false});
}

StartupEnd TindleMainFlow::construct(std::span<const std::string> arguments, std::string* refusal) {
    TTindleMain& w = *window_;
    arguments_.assign(arguments.begin(), arguments.end());
    if (isCheckStart(arguments)) {
        // The check after the restart runs once: its entry goes before anything can end this
        // start, as the system's own run-once list drops a command before running it.
        static_cast<void>(platform_.system.removeRunOnce(std::string(kRunOnceName)));
    }
    w.detectedDrivesText.clear();
    w.closeMsgTitle.clear();
    w.lineToDevice.fill(0);

    package_.normaliseRecords(settings_);
    settings_.partImage = package_.imageBuffer().data();
    if (const auto bad = package_.decodeSettings(settings_)) {
        // The option digits cannot be read: no window is built and nothing else runs.
        if (refusal != nullptr) {
            *refusal = "tindle: damaged package: PARA_OPT digit " + std::to_string(bad->digit);
        }
        endProgram(ExitCode::Refused);
        return StartupEnd::Ended;
    }
    const Edition& edition = editionOf(settings_);
    w.exitCode = codeOf(edition.unattended ? ExitCode::NotDone : ExitCode::Done);
    // The caption is the package title whatever the language; its bytes are in the
    // language's code page.
    w.setCaption(decodePackageText(package_.title(), settings_.language));

    if (settings_.checkBattery && batteryLow()) {
        if (edition.unattended) {
            w.startCloseMsgTimer(tr(MessageId::CaptionWarning));
        }
        report().failure("cannot start: the battery is low and the mains adapter is offline");
        toolkit::messageDlg(platform_.app, tr(MessageId::BatteryLow), toolkit::MsgDlgType::Warning,
                            toolkit::kMbOk);
        endProgram(ExitCode::NotDone);
        return StartupEnd::Ended;
    }

    w.SetWindowTexts(settings_.language, settings_.variant);

    const CommandLineDecision decision = processCommandLine(arguments, package_, settings_);
    if (!decision.proceed()) {
        if (refusal != nullptr) {
            *refusal = refusalMessage(decision);
        }
        endProgram(ExitCode::UsageError);
        return StartupEnd::Ended;
    }
    if (settings_.silentMode) {
        settings_.updateAllDrives = true;
        settings_.exitWhenDone = true;
        settings_.announceSuccess = false;
    }

    if (settings_.imageCount == 0) {
        report().failure("cannot start: the package holds no firmware");
        if (edition.unattended) {
            w.startCloseMsgTimer(tr(MessageId::CaptionError));
        }
        if (!settings_.silentMode) {
            toolkit::messageDlg(platform_.app, tr(MessageId::NoFirmware), toolkit::MsgDlgType::Error, toolkit::kMbOk);
        }
        endProgram(ExitCode::NotDone);
        return StartupEnd::Ended;
    }

    w.lblMsg.setCaption("");
    w.lblPercent.setCaption("0" + tr(MessageId::PercentSuffix));
    w.pbar.setPosition(0);
    w.deviceTable.reset();
    w.mtkDriver.reset();
    w.serialDriver.reset();
    w.updateDone = false;

    route_ = driveRouteOf(settings_);
    if (!deviceLayer()) {
        report().failure("cannot start: the drive layer could not be created");
        if (edition.unattended) {
            w.startCloseMsgTimer(tr(MessageId::DeviceInitFailedTimerTitle));
        }
        if (!settings_.silentMode) {
            startupErrorBox(MessageId::DeviceInitFailed, MessageId::DeviceInitFailedCaption);
        }
        endProgram(ExitCode::NotDone);
        return StartupEnd::Ended;
    }

    if (accessDenied()) {
        // The MTK route knows why its port access was refused: one line beside the message.
        const MtkDriver* mtk = ownedAs<MtkDriver>(w.mtkDriver);
        if (refusal != nullptr && mtk != nullptr && !mtk->OpenRefusal().empty()) {
            *refusal = "tindle: " + mtk->OpenRefusal();
        }
        endProgram(ExitCode::NotDone);
        return StartupEnd::Ended;
    }

    fillDriveList();
    cboDrivesChange();
    reportDrives();

    if (eligibleCount() == 0) {
        report().say("no drive qualifies for this package");
        reportNoDrive();
        endProgram();
        return StartupEnd::Ended;
    }

    if (!startupConfirmation()) {
        endProgram();
        return StartupEnd::Ended;
    }

    w.removeSystemMenuClose();
    for (auto& copy : w.imageCopies) {
        copy.reset();
    }

    if (settings_.silentMode) {
        platform_.app.setShowMainForm(false);
        cmdUpdateClick();
        return StartupEnd::SilentRun;
    }
    // Once the window is shown (and has started the update itself where the package says
    // so), a window that waits for a person nobody is there to be ends the run.
    std::weak_ptr<bool> alive = alive_;
    platform_.app.post([this, alive] {
        if (alive.lock()) {
            endIfNobodyCanAnswer();
        }
    });
    return StartupEnd::Interactive;
}

void TindleMainFlow::reportDrives() {
    DriveLayer* layer = driveLayer();
    if (layer == nullptr) {
        return;
    }
    for (int k = 0; k < layer->listedCount(); ++k) {
        const DeviceEntry* entry = layer->listedEntry(k);
        if (entry == nullptr) {
            continue;
        }
        std::string line = driveName(*entry) + " " + fieldText(entry->vendor) + " " + fieldText(entry->product) +
                           " revision " + fieldText(settings_.longRevisions ? std::span<const char>(entry->extendedRevision)
                                                                             : std::span<const char>(entry->revision));
        if (entry->valid != 0 && entry->eligible != 0) {
            line += ", package revision " + package_.newRevisionText(entry->partIndex);
        } else {
            line += ", not for this package";
        }
        report().drive(line);
    }
}

bool TindleMainFlow::batteryLow() {
    const std::optional<PowerStatus> power = platform_.system.powerStatus();
    if (!power.has_value() || power->mainsOnline) {
        return false;
    }
    // Only exactly low or exactly critical stops the start: low while charging goes on.
    return power->batteryFlag == kBatteryLow || power->batteryFlag == kBatteryCritical;
}

std::unique_ptr<AtapiDevice> TindleMainFlow::newCommandDevice() {
    const DeviceContext context{platform_.passThrough, platform_.clock,
                                DeviceOsFacts{osInfo_.IsNT(), osInfo_.IsWow64()}, platform_.profiles};
    auto device = settings_.longRevisions ? std::make_unique<AtapiDevice>(context, 1)
                                          : std::make_unique<AtapiDevice>(context);
    device->SetBlockSize(static_cast<std::uint32_t>(package_.transferBlockSize()));
    return device;
}

// The one place a route's layer is made; the window owns it in the route's slot.
bool TindleMainFlow::deviceLayer() {
    TTindleMain& w = *window_;
    switch (route_) {
        case DriveRoute::DriveCommands:
            w.deviceTable = std::make_unique<Owned<AtapiDevice>>(newCommandDevice());
            break;
        case DriveRoute::Mtk: {
            // The port driver rests on the route's port access; the driver keeps both.
            std::unique_ptr<PortAccess> access =
                platform_.mtkPortDriver && platform_.portAccess ? platform_.portAccess() : nullptr;
            std::unique_ptr<MtkPortDriver> port = platform_.mtkPortDriver ? platform_.mtkPortDriver(access.get()) : nullptr;
            auto driver = std::make_unique<MtkDriver>(platform_.clock, osInfo_, std::move(port), std::move(access));
            // Its outcome is the access check's business (LastError).
            driver->Initialize();
            w.mtkDriver = std::make_unique<Owned<MtkDriver>>(std::move(driver));
            break;
        }
        case DriveRoute::Serial: {
            // The port scan takes a while: a note says so meanwhile.
            TShortMsg note(platform_.app, &w);
            note.show();
            platform_.app.processMessages();
            auto driver = std::make_unique<TSerialDriver>(platform_.clock,
                                                          platform_.portAccess ? platform_.portAccess() : nullptr,
                                                          std::make_unique<SerialFlash>(platform_.clock));
            if (driver->CreatePortAccess() && driver->PortAccessReady()) {
                driver->ScanPorts(true);
            }
            w.serialDriver = std::make_unique<Owned<TSerialDriver>>(std::move(driver));
            break;
        }
    }
    return driveLayer() != nullptr;
}

bool TindleMainFlow::accessDenied() {
    TTindleMain& w = *window_;
    const DriveLayer* layer = driveLayer();
    std::uint32_t status = layer != nullptr ? layer->openError() : 0;
    if (osInfo_.IsNT() && !osInfo_.IsAdministrator()) {
        status = kAccessDenied;
    }
    if (status != kAccessDenied) {
        return false;
    }
    report().failure("cannot start: access denied: flashing drives needs administrator rights");
    const Edition& edition = editionOf(settings_);
    if (edition.unattended) {
        w.startCloseMsgTimer(tr(MessageId::AccessDeniedTimerTitle));
    }
    if (settings_.silentMode) {
        return true;
    }
    const bool dialog = edition.accessDialog || languageOf(settings_) == Language::Japanese;
    if (dialog) {
        TInvalidUser invalidUser(platform_.app, &w);
        invalidUser.SetLanguage(settings_.language);
        invalidUser.showModal();
    } else {
        startupErrorBox(MessageId::AccessDenied, MessageId::AccessDeniedCaption);
    }
    return true;
}

int TindleMainFlow::eligibleCount() {
    DriveLayer* layer = driveLayer();
    if (layer == nullptr) {
        return 0;
    }
    int count = 0;
    for (int i = 0; i < layer->listedCount(); ++i) {
        const DeviceEntry* entry = layer->listedEntry(i);
        if (entry != nullptr && entry->valid != 0 && entry->eligible != 0) {
            ++count;
        }
    }
    return count;
}

bool TindleMainFlow::reportNoDrive() {
    TTindleMain& w = *window_;
    const Edition& edition = editionOf(settings_);
    std::string message;
    switch (edition.noDrive) {
        case NoDriveReport::Message:
            message = noDriveMessage(languageOf(settings_), decodePackageText(package_.model(), settings_.language),
                                     w.detectedDrivesText);
            break;
        case NoDriveReport::Dialog: {
            // Shown in silent mode too.
            TNoProperDrive noDrive(platform_.app, &w);
            noDrive.SetLanguage(settings_.language);
            noDrive.showModal();
            break;
        }
        case NoDriveReport::None:
            break;
    }
    if (edition.unattended) {
        w.startCloseMsgTimer(tr(MessageId::CaptionError));
    }
    if (!message.empty() && !settings_.silentMode) {
        toolkit::messageDlg(platform_.app, message, toolkit::MsgDlgType::Error, toolkit::kMbOk);
    }
    return true;
}

bool TindleMainFlow::startupConfirmation() {
    TTindleMain& w = *window_;
    const std::string model = decodePackageText(package_.model(), settings_.language);
    const Edition& edition = editionOf(settings_);
    switch (edition.notice) {
        case StartupNotice::Notice: {
            if (settings_.noticeLevel != 1 && settings_.noticeLevel != 2) {
                return true;
            }
            const std::string notice = startupNotice(languageOf(settings_), model, settings_.noticeLevel == 2);
            if (edition.unattended) {
                w.startCloseMsgTimer(tr(MessageId::CaptionWarning));
                toolkit::messageDlg(platform_.app, notice, toolkit::MsgDlgType::Warning, toolkit::kMbYes);
                return true;
            }
            return toolkit::messageDlg(platform_.app, notice, toolkit::MsgDlgType::Warning, toolkit::kMbYesNo) ==
                   toolkit::ModalResult::Yes;
        }
        case StartupNotice::Checklist: {
            if (settings_.noticeLevel == 0) {
                return true;
            }
            return toolkit::messageDlg(platform_.app, tr(MessageId::Checklist), toolkit::MsgDlgType::Warning,
                                       toolkit::kMbOkCancel) == toolkit::ModalResult::Ok;
        }
        case StartupNotice::None:
            return true;
    }
    return true;
}

}  // namespace tindle
