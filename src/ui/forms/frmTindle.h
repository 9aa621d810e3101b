// TTindleMain (module frmTindle): the program's main window with the drive list, the
// revision row, the status line, the progress bar and the Update and Close buttons; its
// close-message timer, the progress and status callbacks and the release of what it owns.
// The start-up sequence, the drive list and the update run are plugged in through
// TindleMainHandlers and the owned-object slots; this module only makes the window.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "package/package_settings.h"
#include "ui/toolkit/toolkit.h"

namespace tindle {

class TTindleMain;

// What the workflow attaches to the window's events. Each may be empty: the event then does
// nothing beyond the window's own part.
struct TindleMainHandlers {
    std::function<void()> cboDrivesChange;  // a drive line was chosen
    std::function<void()> cmdUpdateClick;   // the Update button, or the show with updateAllDrives
    std::function<void()> tmrTimer;         // the 100 ms progress tick
    // The OEM wizard of its edition: it is shown instead of the main window, which has just hidden.
    // It keeps the wizard in the window's `wizard` slot.
    std::function<void(TTindleMain&)> showWizard;
};

// An object the main window owns without knowing its type (device table, drivers): releasing
// the slot destroys it.
class OwnedObject {
public:
    virtual ~OwnedObject() = default;
};

template <typename T>
class Owned final : public OwnedObject {
public:
    explicit Owned(std::unique_ptr<T> object) : object_(std::move(object)) {}
    T* get() const { return object_.get(); }

private:
    std::unique_ptr<T> object_;
};

// The object in `slot` when it holds a T, else null.
template <typename T>
T* ownedAs(const std::unique_ptr<OwnedObject>& slot) {
    auto* owned = dynamic_cast<Owned<T>*>(slot.get());
    return owned != nullptr ? owned->get() : nullptr;
}

class TTindleMain : public toolkit::Form {
public:
    static constexpr int kMaxDrives = 16;

    // `settings` is the run's settings record; it must outlive the window.
    TTindleMain(toolkit::Application& app, PackageSettings& settings);
    ~TTindleMain() override;

    // Start-up step of the window texts: captions of the prompt, revision row, status line
    // and buttons for `language`; in Japanese their fonts too.
    void SetWindowTexts(std::int32_t language, std::int32_t variant);

    void FormShow();
    void FormPaint();
    void FormDestroy();
    void cmdCloseClick();
    // The attached handlers, as the OEM wizard runs them directly (with no button pressed).
    void cmdUpdateClick();
    void cboDrivesChange();
    void tmrCloseMsgTimer();
    // Puts `caption` in closeMsgTitle and starts tmrCloseMsg: the window of that caption is
    // closed 3 s from now, if it is still there.
    void startCloseMsgTimer(std::string caption);

    // Callable from any thread. On the UI thread the controls change at once and pending
    // events run; from another thread the value is posted to the UI thread and the call
    // returns without waiting. A value still on its way when the window is destroyed is
    // dropped.
    void ReportProgress(int percent);
    void ReportStatus(std::string text);

    TindleMainHandlers handlers;

    toolkit::Bevel Bevel1;
    toolkit::Label Label1;
    toolkit::ComboBox cboDrives;
    toolkit::BitButton cmdUpdate;
    toolkit::BitButton cmdClose;
    toolkit::Label lblUpdateMsg;
    toolkit::Label lblOldFW;
    toolkit::Label lblTo;
    toolkit::Label lblNewFW;
    toolkit::Label lblMsg;
    toolkit::ProgressBar pbar;
    toolkit::Label lblPercent;
    toolkit::Timer tmr;
    toolkit::Timer tmrCloseMsg;

    // Declared in the reverse of their release order after FormDestroy.
    std::string detectedDrivesText;
    std::string closeMsgTitle;

    std::array<int, kMaxDrives> lineToDevice{};
    std::int32_t exitCode = 0;
    std::unique_ptr<OwnedObject> deviceTable;
    std::unique_ptr<OwnedObject> mtkDriver;
    std::unique_ptr<OwnedObject> serialDriver;
    std::array<std::unique_ptr<std::vector<std::uint8_t>>, kMaxDrives> imageCopies;
    int driveCount = 0;
    int workersRunning = 0;
    bool updateSucceeded = false;
    bool updateDone = false;

    // The OEM wizard, owned by the window. Declared after the controls, so that it goes before
    // the controls it reads.
    std::unique_ptr<toolkit::Form> wizard;

    PackageSettings& settings() const { return settings_; }

private:
    void showProgress(int percent);
    void showStatus(std::string text);

    PackageSettings& settings_;
    // Posted values reach the window through this; it dies with the window, on the UI
    // thread, so a value that arrives later finds no window instead of a freed one.
    std::shared_ptr<TTindleMain*> self_ = std::make_shared<TTindleMain*>(this);
};

}  // namespace tindle
