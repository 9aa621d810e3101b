// The start-up sequence that runs as the main window is built: settings and texts, battery,
// command line, firmware, device layer, access, drives, and the edition's first message.
#include <string>

#include "device/atapi_device.h"
#include "package/command_line.h"
#include "ui/forms/frmInvalidUser.h"
#include "ui/forms/frmMainVT.h"
#include "ui/forms/frmNoProperDrive.h"
#include "ui/forms/frmShortMsg.h"
#include "ui/text/code_page.h"
#include "ui/text/composed_messages.h"
#include "ui/text/message_catalog.h"
#include "workflow/drive_layer.h"
#include "workflow/tindle_main_flow.h"

namespace tindle {

namespace {

constexpr std::int32_t kExitNotDone = 259;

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

AtapiDevice* TindleMainFlow::deviceTable() const { return ownedAs<AtapiDevice>(window_->deviceTable); }

std::string TindleMainFlow::tr(MessageId id) const { return std::string(text(id, languageOf(settings_))); }

void TindleMainFlow::endProgram() { platform_.app.terminate(); }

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
        w.exitCode = kExitNotDone;
        endProgram();
        return StartupEnd::Ended;
    }
    w.exitCode = settings_.variant == 8 ? kExitNotDone : 0;
    // The caption is the package title whatever the language; its bytes are in the
    // language's code page.
    w.setCaption(decodePackageText(package_.title(), settings_.language));

    if (settings_.checkBattery && batteryLow()) {
        if (settings_.variant == 8) {
            w.startCloseMsgTimer(tr(MessageId::CaptionWarning));
        }
        toolkit::messageDlg(platform_.app, tr(MessageId::BatteryLow), toolkit::MsgDlgType::Warning,
                            toolkit::kMbOk);
        endProgram();
        return StartupEnd::Ended;
    }

    w.SetWindowTexts(settings_.language, settings_.variant);

    const CommandLineDecision decision = processCommandLine(arguments, package_, settings_);
    if (!decision.proceed()) {
        if (refusal != nullptr) {
            *refusal = refusalMessage(decision);
        }
        endProgram();
        return StartupEnd::Ended;
    }
    if (settings_.silentMode) {
        settings_.updateAllDrives = true;
        settings_.exitWhenDone = true;
        settings_.announceSuccess = false;
    }

    if (settings_.imageCount == 0) {
        if (settings_.variant == 8) {
            w.startCloseMsgTimer(tr(MessageId::CaptionError));
        }
        if (!settings_.silentMode) {
            toolkit::messageDlg(platform_.app, tr(MessageId::NoFirmware), toolkit::MsgDlgType::Error, toolkit::kMbOk);
        }
        endProgram();
        return StartupEnd::Ended;
    }

    w.lblMsg.setCaption("");
    w.lblPercent.setCaption("0" + tr(MessageId::PercentSuffix));
    w.pbar.setPosition(0);
    w.deviceTable.reset();
    w.mtkDriver.reset();
    w.serialDriver.reset();
    w.updateDone = false;

    if (!deviceLayer()) {
        if (settings_.variant == 8) {
            w.startCloseMsgTimer(tr(MessageId::DeviceInitFailedTimerTitle));
        }
        if (!settings_.silentMode) {
            toolkit::messageBox(platform_.app, tr(MessageId::DeviceInitFailed),
                                {.owner = nullptr,
                                 .caption = tr(MessageId::DeviceInitFailedCaption),
                                 .icon = toolkit::MessageBoxIcon::Error,
                                 .buttons = toolkit::MessageBoxButtons::Ok,
                                 .topmost = false});
        }
        endProgram();
        return StartupEnd::Ended;
    }

    if (accessDenied()) {
        endProgram();
        return StartupEnd::Ended;
    }

    fillDriveList();
    cboDrivesChange();

    if (eligibleCount() == 0) {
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
    return StartupEnd::Interactive;
}

bool TindleMainFlow::batteryLow() {
    const std::optional<PowerStatus> power = platform_.system.powerStatus();
    if (!power.has_value() || power->mainsOnline) {
        return false;
    }
    // Only exactly low or exactly critical stops the start: low while charging goes on.
    return power->batteryFlag == kBatteryLow || power->batteryFlag == kBatteryCritical;
}

bool TindleMainFlow::deviceLayer() {
    TTindleMain& w = *window_;
    if (settings_.mtkMode) {
        auto driver = std::make_unique<MtkDriver>(platform_.mtkAccess ? platform_.mtkAccess() : nullptr);
        // Its outcome is the access check's business (LastError).
        driver->Initialize();
        w.mtkDriver = std::make_unique<Owned<MtkDriver>>(std::move(driver));
        return true;
    }
    if (settings_.serialMode) {
        TShortMsg note(platform_.app, &w);
        note.show();
        platform_.app.processMessages();
        auto driver = std::make_unique<TSerialDriver>(platform_.clock,
                                                      platform_.serialAccess ? platform_.serialAccess() : nullptr);
        if (driver->CreatePortAccess() && driver->PortAccessReady()) {
            driver->ScanPorts(true);
        }
        w.serialDriver = std::make_unique<Owned<TSerialDriver>>(std::move(driver));
        return true;
    }
    const DeviceContext context{platform_.passThrough, platform_.clock,
                                DeviceOsFacts{osInfo_.IsNT(), osInfo_.IsWow64()}, platform_.profiles};
    auto device = settings_.longRevisions ? std::make_unique<AtapiDevice>(context, 1)
                                          : std::make_unique<AtapiDevice>(context);
    device->SetBlockSize(static_cast<std::uint32_t>(package_.transferBlockSize()));
    window_->deviceTable = std::make_unique<Owned<AtapiDevice>>(std::move(device));
    return true;
}

bool TindleMainFlow::accessDenied() {
    TTindleMain& w = *window_;
    std::uint32_t status = 0;
    if (settings_.mtkMode) {
        const MtkDriver* driver = ownedAs<MtkDriver>(w.mtkDriver);
        status = driver != nullptr ? driver->LastError() : 0;
    } else if (!settings_.serialMode && deviceTable() != nullptr) {
        status = deviceTable()->LastOsError();
    }
    if (osInfo_.IsNT() && !osInfo_.IsAdministrator()) {
        status = kAccessDenied;
    }
    if (status != kAccessDenied) {
        return false;
    }
    if (settings_.variant == 8) {
        w.startCloseMsgTimer(tr(MessageId::AccessDeniedTimerTitle));
    }
    if (settings_.silentMode) {
        return true;
    }
    const bool dialog = settings_.variant == 1 || settings_.variant == 9 || settings_.language == 2;
    if (dialog) {
        TInvalidUser invalidUser(platform_.app, &w);
        invalidUser.SetLanguage(settings_.language);
        invalidUser.showModal();
    } else {
        toolkit::messageBox(platform_.app, tr(MessageId::AccessDenied),
                            {.owner = nullptr,
                             .caption = tr(MessageId::AccessDeniedCaption),
                             .icon = toolkit::MessageBoxIcon::Error,
                             .buttons = toolkit::MessageBoxButtons::Ok,
                             .topmost = false});
    }
    return true;
}

int TindleMainFlow::eligibleCount() {
    const ActiveLayer layer(driveLayersOf(*window_), driveRouteOf(settings_));
    if (!layer.exists()) {
        return 0;
    }
    int count = 0;
    for (int i = 0; i < layer.count(); ++i) {
        const DeviceEntry* entry = layer.listedAt(i);
        if (entry != nullptr && entry->valid != 0 && entry->eligible != 0) {
            ++count;
        }
    }
    return count;
}

bool TindleMainFlow::reportNoDrive() {
    TTindleMain& w = *window_;
    std::string message;
    switch (settings_.variant) {
        case 0:
        case 2:
        case 3:
        case 5:
        case 8:
            message = noDriveMessage(languageOf(settings_), decodePackageText(package_.model(), settings_.language),
                                     w.detectedDrivesText);
            break;
        case 1:
        case 9: {
            // Shown in silent mode too.
            TNoProperDrive noDrive(platform_.app, &w);
            noDrive.SetLanguage(settings_.language);
            noDrive.showModal();
            break;
        }
        default:
            break;
    }
    if (settings_.variant == 8) {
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
    switch (settings_.variant) {
        case 0:
        case 2:
        case 3:
        case 5:
        case 8: {
            if (settings_.noticeLevel != 1 && settings_.noticeLevel != 2) {
                return true;
            }
            const std::string notice = startupNotice(languageOf(settings_), model, settings_.noticeLevel == 2);
            if (settings_.variant == 8) {
                w.startCloseMsgTimer(tr(MessageId::CaptionWarning));
                toolkit::messageDlg(platform_.app, notice, toolkit::MsgDlgType::Warning, toolkit::kMbYes);
                return true;
            }
            return toolkit::messageDlg(platform_.app, notice, toolkit::MsgDlgType::Warning, toolkit::kMbYesNo) ==
                   toolkit::ModalResult::Yes;
        }
        case 1: {
            if (settings_.noticeLevel == 0) {
                return true;
            }
            return toolkit::messageDlg(platform_.app, tr(MessageId::Checklist), toolkit::MsgDlgType::Warning,
                                       toolkit::kMbOkCancel) == toolkit::ModalResult::Ok;
        }
        default:
            return true;
    }
}

}  // namespace tindle
