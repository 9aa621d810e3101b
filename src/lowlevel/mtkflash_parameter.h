// MTKFLASH_PARAMETER: the parameters and the two callbacks of one low-level recovery run, as
// the controller fills them and the flash worker hands them to the recovery driver.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tindle {

// Receives an integer percentage; called on the flash worker's thread.
using RecoveryProgress = std::function<void(int percent)>;
// Receives a step text; called on the flash worker's thread.
using RecoveryStatus = std::function<void(std::string text)>;

// The two callbacks of a recovery run.
struct RecoveryCallbacks {
    RecoveryProgress progress;  // may be empty
    RecoveryStatus status;      // may be empty
};

struct MTKFLASH_PARAMETER {
    // Start of the image to program; the worker points it at its own copy. Writable because a
    // run that keeps a preserved range reads that range into the image first.
    std::uint8_t* image = nullptr;
    std::string backupFileName;          // written by a dump run; empty for programming
    std::uint32_t length = 0;            // unit: bytes to program
    std::uint8_t writeMode = 0;          // nonzero: program; zero: dump into backupFileName
    std::uint8_t preserveRegion = 0;     // nonzero: keep the flash content of the range below
    std::uint32_t preserveStart = 0;     // unit: bytes into the flash
    std::uint32_t preserveLength = 0;    // unit: bytes
    RecoveryProgress progress;           // may be empty
    RecoveryStatus status;               // may be empty
};

// The only run the update controller asks for: program `length` bytes of `image`, nothing
// preserved, no backup file.
MTKFLASH_PARAMETER programmingRun(std::uint8_t* image, std::uint32_t length, RecoveryProgress progress,
                                  RecoveryStatus status);

// Calls the callback when there is one.
void reportProgress(const RecoveryProgress& progress, int percent);
void reportStatus(const RecoveryStatus& status, const std::string& text);

}  // namespace tindle
