// The main window's behaviour: the start-up sequence that runs as the window is built, and the
// update controller behind the Update button, the progress timer and the workers' ends.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "device/atapi_device.h"
#include "lowlevel/mtk_port_driver.h"
#include "lowlevel/port_access.h"
#include "package/edition.h"
#include "package/package.h"
#include "package/package_settings.h"
#include "system/clock.h"
#include "system/os_info.h"
#include "system/stop_requests.h"
#include "system/system_services.h"
#include "ui/forms/frmTindle.h"
#include "ui/text/message_id.h"
#include "ui/toolkit/toolkit.h"
#include "workflow/drive_route.h"
#include "workflow/exit_code.h"
#include "workflow/parser.h"
#include "workflow/run_report.h"
#include "workflow/thread_parameter.h"

namespace tindle {

class FlashProfileStore;

// What the workflow reaches the world through; every reference must outlive the flow.
struct WorkflowPlatform {
    Clock& clock;
    toolkit::Application& app;
    SystemServices& system;
    ScsiPassThrough& passThrough;
    // The package's flash profiles; null: drives that need one are not flashed.
    const FlashProfileStore* profiles = nullptr;
    // The port access of the two recovery routes: port I/O, the device manager and the port
    // trace; empty: the drivers are built without it and find no drive.
    std::function<std::unique_ptr<PortAccess>()> portAccess;
    // The MTK route's port driver, over the route's port access (null when there is none);
    // empty: the MTK route finds no drive.
    std::function<std::unique_ptr<MtkPortDriver>(PortAccess*)> mtkPortDriver;
    // The program as a later start runs it again (the OEM wizard's run-once entry); empty:
    // unknown, and no entry is written.
    std::string programPath = {};
    // Where the run's notes, failure reasons and record go; null: nowhere.
    RunReport* report = nullptr;
    // Requests to end the program from outside (signals); null: none.
    StopRequests* stops = nullptr;
};

// How the start-up ended.
enum class StartupEnd {
    Interactive,  // the window is to be shown
    SilentRun,    // the window stays hidden; the update has been started
    Ended,        // a check failed or the user declined; the end has been requested
};

class TindleMainFlow {
public:
    // A run holds at most this many drives, the size of the drive list.
    static constexpr int kMaxDrives = TTindleMain::kMaxDrives;

    TindleMainFlow(const WorkflowPlatform& platform, Package& package, PackageSettings& settings);
    ~TindleMainFlow();
    TindleMainFlow(const TindleMainFlow&) = delete;
    TindleMainFlow& operator=(const TindleMainFlow&) = delete;

    // The start-up sequence. `arguments` are the parameters after the program name. A
    // command-line refusal is returned in `refusal` (one line for stderr); the program then
    // ends without a window and without touching a drive.
    StartupEnd construct(std::span<const std::string> arguments, std::string* refusal = nullptr);

    TTindleMain& window() { return *window_; }
    std::int32_t exitCode() const { return window_->exitCode; }

    // The controller's handlers (also reachable through the window's buttons and timers).
    void cmdUpdateClick();
    void tmrTimer();
    void WorkerFinished();
    void cboDrivesChange();
    void fillDriveList();
    // The OEM wizard of variant 2, shown when the main window has hidden on its first paint.
    void showWizard();

    int workersRunning() const { return window_->workersRunning; }

    // Asks the program to end (a signal, named by `name`); callable from any thread, and
    // handled on the UI thread. No flash starts after it. A flash in progress goes on to its
    // end (cutting it short would leave a drive that cannot start): the program ends as soon
    // as the workers are done. Outside a flash the program ends at once. Later requests add
    // nothing. The flow must outlive every call.
    void requestStop(std::string name);
    bool stopRequested() const { return stopRequested_.load(); }

private:
    // Start-up steps.
    bool batteryLow();
    void endProgram();
    // Ends the program with `code` as its exit code: a run that could not start or failed
    // says so in every edition.
    void endProgram(ExitCode code);
    // An error box of the start-up, before the window is shown.
    void startupErrorBox(MessageId text, MessageId caption);
    bool deviceLayer();
    bool accessDenied();
    bool reportNoDrive();
    bool startupConfirmation();
    int eligibleCount();

    // The window waits for a person to press Update or Close: with nobody at the console
    // the run ends instead of waiting for ever, and says so.
    void endIfNobodyCanAnswer();
    bool personCanAnswer() const;
    // The program is asked to end (a signal, a close request or a declined step): nothing
    // more is started.
    bool ending() const;
    // True once the program is asked to end, with the run marked cut short: the drives left
    // are not flashed.
    bool runCutShortByEnd();
    void stopOnUiThread(const std::string& name);
    RunReport& report() { return platform_.report != nullptr ? *platform_.report : ownReport_; }
    // Writes each listed drive with its revision and the package's into the run record.
    void reportDrives();

    // Controller steps.
    void updateClick();
    bool chooseAllDrives();
    bool chooseAllLowLevel();
    bool chooseSelectedDrive();
    // The route's drives, once the start-up has created them; null before.
    DriveLayer* driveLayer() const { return driveLayerOf(*window_, route_); }
    bool recoveryRoute() const { return traitsOf(route_).recovery; }
    void reidentify();
    // In the unattended edition the up-to-date prompt closes itself after 3 s and `answer`
    // stands; elsewhere nothing changes.
    void presetUnattendedAnswer(std::uint8_t answer);
    // Shows the up-to-date prompt; true when it was answered Yes.
    bool upToDatePrompt();
    // A command object of its own over the system's drives, as the package asks for it.
    std::unique_ptr<AtapiDevice> newCommandDevice();
    std::unique_ptr<AtapiDevice> newDriveDevice(int index);
    bool prepareDrive(int i, STRUCT_THREAD_PARAMETER& param);
    // The bytes of `part` descrambled, made on the first call of a run and kept for its workers.
    std::span<const std::uint8_t> descrambledPart(std::size_t part, std::span<const std::uint8_t> stored,
                                                  const ScrambleTable& key, std::int32_t keyByte);
    enum class TrayCheck : std::uint8_t {
        Ready,        // no disc, tray closed: the drive may be flashed
        GaveUp,       // nobody can answer and the drive still holds a disc or an open tray
        Interrupted,  // the program is ending
    };
    TrayCheck trayAndDiscCheck(AtapiDevice& device);
    bool confirmAndEject(AtapiDevice& device);
    void quietDrive(AtapiDevice& device);
    void startWorker(const STRUCT_THREAD_PARAMETER& param);
    void completeRun();
    // The failure path: the box (none when silent), exit code 259, the end of the program.
    void failureStep();
    // After a stop request: the exit code from the results, nothing shown, the end.
    void stoppedStep(bool succeeded);
    void successStep();
    // The edition's restart step would set RestartDue.
    bool restartDue() const;
    bool restartStep();
    // The edition's restart prompt in the user's language; null for RestartPrompt::None.
    std::unique_ptr<toolkit::Form> restartPrompt(RestartPrompt kind);
    // The information box of a run's result: owned by the window, on top.
    void resultBox(MessageId text, MessageId caption);
    void resetProgress();

    void status(MessageId id);
    void setStatusColor(toolkit::Color color);
    void pauseMilliseconds(int milliseconds);
    std::string revisionText(const DeviceEntry& entry) const;
    std::string tr(MessageId id) const;

    WorkflowPlatform platform_;
    std::vector<std::string> arguments_;
    Package& package_;
    PackageSettings& settings_;
    OSInfo osInfo_;
    std::unique_ptr<TTindleMain> window_;
    // The route to the drives, read from the settings once they are decoded.
    DriveRoute route_ = DriveRoute::DriveCommands;

    // Controller state of one run, touched only on the UI thread.
    std::uint8_t answer_ = 0;
    std::uint8_t ejectAnswer_ = 1;
    bool insideUpdateClick_ = false;
    // The tray check of a drive of this run gave up: the run fails.
    bool runFailed_ = false;
    // A stop request kept drives of this run from being started.
    bool runCutShort_ = false;
    // The last worker has ended and the drives are being found again, which waits for them to
    // come back with their new firmware: the flash is not over for a person watching.
    bool completingRun_ = false;
    // Set from any thread; the UI thread acts on it once.
    std::atomic<bool> stopRequested_{false};
    RunReport ownReport_;
    std::array<std::unique_ptr<AtapiDevice>, kMaxDrives + 1> driveDevices_{};
    // The parts of this run as they go to the drive, read by its workers: declared before the
    // workers, so that they go after them.
    std::map<std::size_t, std::unique_ptr<const std::vector<std::uint8_t>>> descrambledParts_;
    std::vector<std::unique_ptr<Parser>> workers_;
    // Worker ends posted to the UI thread find the flow through this; it dies with the flow.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tindle
