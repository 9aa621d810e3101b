// Parser: the worker thread that flashes one drive. It prepares its image copy (unless the
// controller prepared the part for it), flashes it by drive commands or by one of the recovery
// drivers, runs the optional tray cycles and the verification, and leaves the outcome as a
// result code in the object of its route.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "device/flash_result.h"
#include "device/scsi_pass_through.h"
#include "system/clock.h"
#include "workflow/thread_parameter.h"

namespace tindle {

class HiTimer;
struct DeviceEntry;

// The one drive model that takes its firmware with the tray open, and as stored (scheme E).
bool takesFirmwareWithTrayOpen(const DeviceEntry& entry);
// Whether the part of `param` goes to the drive descrambled: a part stored scrambled ("B"),
// unless it goes to the tray-open model or the image came plain from a file. The worker and
// the controller that prepares a part for its workers follow this one rule.
bool flashesDescrambled(const STRUCT_THREAD_PARAMETER& param, bool trayOpenDrive);

// What a worker reaches the world through, besides the objects of its record.
struct ParserSeams {
    // The thread takes part in this clock; every pause and time-out of the worker runs on it.
    Clock& clock;
    // The seam the record's device was built on: the drive-command route holds its drive
    // through it (exclusive, media polling off) for the length of the flash.
    ScsiPassThrough& passThrough;
};

class Parser {
public:
    // Time the tray-open model is given to report its tray open (unit: seconds).
    static constexpr double kTrayOpenLimitSeconds = 5.0;
    // Pause between two tray polls, so the wait neither hammers the drive nor holds virtual
    // time still (unit: seconds).
    static constexpr double kTrayPollPauseSeconds = 0.1;
    // Pauses after a successful download while the drive restarts into its new firmware:
    // scheme D first waits the longer one, then every scheme but A, C and E the shorter one
    // (unit: milliseconds).
    static constexpr double kChecksumSchemeSettleMs = 9000;
    static constexpr double kSettleMs = 1000;

    // Copies the record and starts the thread at once (through Clock::spawn, so it takes part
    // in virtual time). `onFinished` is called exactly once, on the worker thread, as the very
    // last thing it does: after the result code is in place and the drive is released. The
    // controller connects it to a post onto the UI thread; it must not destroy the Parser
    // itself from there.
    Parser(ParserSeams seams, const STRUCT_THREAD_PARAMETER& param, std::function<void()> onFinished);
    // Waits for the thread to end. A worker is never cancelled: destroying a running Parser
    // waits for its flash to finish.
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    DriveRoute route() const { return param.route; }
    // Why the flash failed: the step, the result code as text and number, and on the
    // drive-command route the last failed command with its sense. Empty when it did not fail.
    // Read it once the worker has handed in its end.
    const std::string& failureReason() const { return failureReason_; }

private:
    void Execute();
    void runDriveCommands(HiTimer& timer);
    void runMtk();
    void runSerial();
    // False when the part needs descrambling but came without its table.
    bool descrambleIfStored(bool trayOpenDrive);
    // The bytes the worker flashes: the prepared ones, or its own copy.
    std::span<const std::uint8_t> flashImage() const;
    bool downloadByDriveCommands(HiTimer& timer, bool trayOpenDrive);
    bool downloadTrayOpen(HiTimer& timer);
    // The tray cycles, then the verification when asked; false when the verification failed.
    bool afterFlash(AtapiDevice& drive);
    // Leaves `result` in the device and says why, naming the failed step.
    void failCommands(FlashResult result, const std::string& step);

    Clock& clock_;
    ScsiPassThrough& passThrough_;
    STRUCT_THREAD_PARAMETER param;
    // The object of the chosen route, taken by the worker thread; the other two stay null.
    AtapiDevice* device = nullptr;
    MtkDriver* mtkDriver = nullptr;
    TSerialDriver* serialDriver = nullptr;
    // The drive being flashed (drive-command route only).
    DeviceEntry* selectedEntry = nullptr;
    // The scheme the download took (drive-command route), for the reason of a failure.
    const char* scheme_ = "the drive commands";
    std::string failureReason_;
    std::function<void()> onFinished_;
    Clock::Thread thread_;  // last: started once everything above is in place
};

}  // namespace tindle
