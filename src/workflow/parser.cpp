// The flash worker's thread body: image preparation, route choice, the drive-command
// download cases, tray cycles and verification.
#include "workflow/parser.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "device/atapi_device.h"
#include "device/device_entry.h"
#include "device/download_protocol.h"
#include "lowlevel/mtk_driver.h"
#include "lowlevel/serial_driver.h"
#include "package/scramble.h"
#include "system/hi_timer.h"

namespace tindle {
bool takesFirmwareWithTrayOpen(const DeviceEntry& entry) {
    const auto end = std::find(entry.idText.begin(), entry.idText.end(), '\0');
    const std::string_view idText(entry.idText.data(), static_cast<std::size_t>(end - entry.idText.begin()));
    return idText.find(download::kTrayOpenModel) != std::string_view::npos;
}

bool flashesDescrambled(const STRUCT_THREAD_PARAMETER& param, bool trayOpenDrive) {
    // (The serial route flashes its parts as stored and never asks.)
    return !trayOpenDrive && !param.imageIsPlain && !param.blockScheme;
}

Parser::Parser(ParserSeams seams, const STRUCT_THREAD_PARAMETER& parameter, std::function<void()> onFinished)
    : clock_(seams.clock), passThrough_(seams.passThrough), param(parameter), onFinished_(std::move(onFinished)) {
    thread_ = clock_.spawn([this] {
        Execute();
        if (onFinished_) {
            onFinished_();
        }
    });
}

Parser::~Parser() {
    thread_.join();
}

void Parser::Execute() {
    HiTimer timer(clock_);
    // The worker takes the object of its route; the other two stay null.
    switch (param.route) {
        case DriveRoute::DriveCommands:
            device = param.device;
            runDriveCommands(timer);
            break;
        case DriveRoute::Mtk:
            mtkDriver = param.mtkDriver;
            runMtk();
            break;
        case DriveRoute::Serial:
            serialDriver = param.serialDriver;
            runSerial();
            break;
    }
}

bool Parser::descrambleIfStored(bool trayOpenDrive) {
    if (param.preparedImage || !flashesDescrambled(param, trayOpenDrive)) {
        return true;
    }
    // Flashing a part that is still scrambled would leave the drive with firmware that cannot
    // run; without its table the part is not flashed at all.
    if (!param.scrambleKey) {
        return false;
    }
    descrambleImage(param.image, *param.scrambleKey, param.scrambleByte);
    return true;
}

void Parser::failCommands(FlashResult result, const std::string& step) {
    device->SetResultCode(result);
    failureReason_ = step + " failed: " + std::string(toText(result)) + " (" + std::to_string(codeOf(result)) + ")";
    if (const auto& command = device->LastFailedCommand()) {
        failureReason_ += "; last failed command " + describeFailedCommand(*command);
    }
}

void Parser::runDriveCommands(HiTimer& timer) {
    if (device == nullptr) {
        return;  // no object to flash through, nor to leave a result in
    }
    // The reasons name this flash's commands only, not those of the drive list before it.
    device->ForgetFailedCommand();
    selectedEntry = device->CurrentDeviceEntry();
    const bool trayOpenDrive = selectedEntry != nullptr && takesFirmwareWithTrayOpen(*selectedEntry);
    device->SetResultCode(FlashResult::Success);
    if (selectedEntry == nullptr) {
        failCommands(FlashResult::DownloadFailed, "selecting the drive");
        return;
    }
    if (!descrambleIfStored(trayOpenDrive)) {
        failCommands(FlashResult::DownloadFailed, "descrambling the image (the part has no scramble table)");
        return;
    }
    // Held until the verification is over; released on every path out of here.
    std::uint32_t osError = 0;
    const std::unique_ptr<DriveReservation> hold = passThrough_.reserveForFlash(selectedEntry->driveRoot, osError);
    if (!hold) {
        failCommands(FlashResult::DownloadFailed,
                     "holding the drive for the flash (system error " + std::to_string(osError) + ")");
        return;
    }
    if (!downloadByDriveCommands(timer, trayOpenDrive)) {
        failCommands(FlashResult::DownloadFailed, "the download by " + std::string(scheme_));
        return;
    }
    if (!afterFlash(*device)) {
        failCommands(FlashResult::VerifyFailed, "the verification after the flash");
    }
}

void Parser::runMtk() {
    if (mtkDriver == nullptr) {
        return;
    }
    mtkDriver->SetResultCode(MtkResult::Success);
    if (!descrambleIfStored(false)) {
        // Nothing is programmed; the run counts as failed programming.
        mtkDriver->SetResultCode(MtkResult::ProgramFailed);
        return;
    }
    MTKFLASH_PARAMETER run = param.mtk;
    run.image = param.image.data();
    // The driver reads `length` bytes from the copy: never more than the copy holds.
    if (run.length > param.image.size()) {
        run.length = static_cast<std::uint32_t>(param.image.size());
    }
    mtkDriver->SetParameter(std::move(run));
    mtkDriver->RunRecovery();
    if (const MtkResult result = mtkDriver->Result(); result != MtkResult::Success) {
        failureReason_ = "the MTK recovery run failed: " + std::string(toText(result)) + " (" +
                         std::to_string(codeOf(result)) + ")";
        return;
    }
    // The drive itself is reached by commands only when the controller gave its device.
    if (param.device != nullptr && !afterFlash(*param.device)) {
        mtkDriver->SetResultCode(MtkResult::PostFlashVerifyFailed);
        failureReason_ = "the check after the MTK run failed: " +
                         std::string(toText(MtkResult::PostFlashVerifyFailed)) + " (" +
                         std::to_string(codeOf(MtkResult::PostFlashVerifyFailed)) + ")";
    }
}

void Parser::runSerial() {
    if (serialDriver == nullptr) {
        return;
    }
    // Serial parts are flashed as stored. The tray cycles and the verification do not run
    // here: the driver has taken the drive's CD-ROM device away from the system.
    serialDriver->SetCallbacks(param.serialCallbacks.progress, param.serialCallbacks.status);
    serialDriver->SetImage(param.image.data(), static_cast<std::uint32_t>(param.image.size()));
    serialDriver->Flash(true);
    if (const SerialResult result = serialDriver->Result(); result != SerialResult::Success) {
        failureReason_ = "the serial-flash run failed: " + std::string(toText(result)) + " (" +
                         std::to_string(codeOf(result)) + ")";
    }
}

std::span<const std::uint8_t> Parser::flashImage() const {
    return param.preparedImage ? *param.preparedImage : std::span<const std::uint8_t>(param.image);
}

bool Parser::downloadByDriveCommands(HiTimer& timer, bool trayOpenDrive) {
    const std::span<const std::uint8_t> image = flashImage();
    // The order matters: a 128 KiB part takes scheme C or A even on the tray-open model.
    if (image.size() == download::kSmallImageSize) {
        if (device->ReadFlashId()) {
            scheme_ = "scheme C (small image)";
            return device->DownloadSmall(image, param.fullImage);
        }
        scheme_ = "scheme A (legacy blocks)";
        return device->DownloadLegacy(image);
    }
    if (trayOpenDrive) {
        scheme_ = "scheme E (tray open)";
        return downloadTrayOpen(timer);
    }
    bool ok = false;
    if (param.blockScheme) {
        scheme_ = "scheme D (checksum blocks)";
        ok = device->DownloadChecksumBlocks(image);
        if (ok) {
            timer.WaitMilliseconds(kChecksumSchemeSettleMs);
        }
    } else {
        scheme_ = "scheme B (microcode with profile)";
        ok = device->DownloadStandard(image, param.fullImage);
    }
    if (ok) {
        timer.WaitMilliseconds(kSettleMs);
    }
    return ok;
}

bool Parser::downloadTrayOpen(HiTimer& timer) {
    // The pauses run on a timer of their own: a wait restarts the timer it runs on, which
    // would never let the time-out come.
    HiTimer pollPause(clock_);
    timer.Start(true);
    device->EjectTray();
    bool timedOut = false;
    for (;;) {
        if (timer.ElapsedSinceStart() > kTrayOpenLimitSeconds) {
            timedOut = true;
        }
        // A tray that opens in the pass that noted the time-out still counts as too late.
        if (device->IsTrayOpen() || timedOut) {
            break;
        }
        pollPause.WaitSeconds(kTrayPollPauseSeconds);
    }
    const bool ok = !timedOut && device->DownloadTrayOpen(flashImage());
    // The drive restarts into the new firmware when its tray closes; a failed attempt must
    // not leave the tray out either.
    device->LoadTray();
    return ok;
}

bool Parser::afterFlash(AtapiDevice& drive) {
    for (std::int32_t cycle = 0; cycle < param.trayCycles; ++cycle) {
        drive.EjectTray();
        drive.LoadTray();
    }
    return !param.verify || drive.VerifyReadBack(flashImage(), param.fullImage);
}

}  // namespace tindle
