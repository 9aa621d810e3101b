// What the controller hands to one flash worker, and the handle of a running worker. The
// worker bridge turns an order into the worker's own parameter record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "device/scsi_pass_through.h"
#include "system/clock.h"

namespace tindle {

class AtapiDevice;
class MtkDriver;
class TSerialDriver;
class TTindleMain;

struct WorkerOrder {
    AtapiDevice* device = nullptr;          // the drive's own command object, drive selected
    MtkDriver* mtkDriver = nullptr;         // the recovery routes: their driver, drive selected
    TSerialDriver* serialDriver = nullptr;
    // Progress (percent) and status texts of a recovery run, called on the worker thread.
    std::function<void(int)> progress;
    std::function<void(std::string)> status;
    std::span<std::uint8_t> image;          // the worker's private copy of the image part
    std::span<const std::uint8_t> scrambleKey;  // the part's 1024-byte scramble table
    std::int32_t scrambleByte = 0;
    std::int32_t imageSize = 0;             // unit: bytes
    bool fullImage = false;
    bool useMtk = false;
    bool useSerial = false;
    bool imageIsPlain = false;
    bool verify = false;
    std::int32_t trayCycles = 0;
    bool blockScheme = false;               // download with the checksum-block scheme
    TTindleMain* owner = nullptr;
};

// A worker thread that was started. Destroying the handle waits for the thread's end.
class RunningWorker {
public:
    virtual ~RunningWorker() = default;
};

// Starts a worker that flashes as `order` says. `finished` runs on the worker's thread as its
// last act; the caller posts it on to the UI thread.
// `passThrough` is the seam the order's device was built on.
std::unique_ptr<RunningWorker> startParser(Clock& clock, ScsiPassThrough& passThrough, const WorkerOrder& order,
                                           std::function<void()> finished);

}  // namespace tindle
