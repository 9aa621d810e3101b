// STRUCT_THREAD_PARAMETER: everything the update controller hands to one flash worker. The
// worker copies it whole; the image it points at is either its own copy or bytes the
// controller prepared for every worker of the part, which nobody writes while they run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "lowlevel/mtkflash_parameter.h"
#include "package/package_layout.h"
#include "workflow/drive_route.h"

namespace tindle {

class AtapiDevice;
class MtkDriver;
class TSerialDriver;

struct STRUCT_THREAD_PARAMETER {
    // The route the worker flashes by; it takes the object of that route below.
    DriveRoute route = DriveRoute::DriveCommands;
    // The MTK port driver (MTK route).
    MtkDriver* mtkDriver = nullptr;
    // The serial-flash driver (serial route).
    TSerialDriver* serialDriver = nullptr;
    // The drive's own command object with the drive selected. On the recovery routes it may be
    // null; when given, the tray cycles and the verification run through it.
    AtapiDevice* device = nullptr;
    // When set, the bytes exactly as they go to the drive: the controller made them once for
    // every worker of the part (descrambled where the part is stored scrambled, else the part
    // as stored) and shares them read-only; nobody writes them while a worker runs, and the
    // worker leaves `image` alone.
    std::optional<std::span<const std::uint8_t>> preparedImage;
    // Otherwise the worker's private copy of the image part (its size is the part size). The
    // worker descrambles it in place, so nobody else may read or write it while the worker runs.
    std::span<std::uint8_t> image;
    // The part's 1024-byte scramble table; needed only when the part is descrambled.
    std::optional<ScrambleTable> scrambleKey;
    // Sum of the part's new-revision characters as signed bytes; the low 8 bits are used.
    std::int32_t scrambleByte = 0;
    // Final commit with A0h and full read-back comparison (the package's download flag).
    bool fullImage = false;
    // The image came from a file named on the command line and is stored plain.
    bool imageIsPlain = false;
    // MTK route: the run's parameters (the worker points `image` at its own copy) with its
    // callbacks, which are called on the worker thread.
    MTKFLASH_PARAMETER mtk;
    // Serial route: the run's callbacks, called on the worker thread.
    RecoveryCallbacks serialCallbacks;
    // Compare the flash with the image after a successful flash.
    bool verify = false;
    // Eject-and-load cycles after a successful flash; 0 or less: none.
    std::int32_t trayCycles = 0;
    // The part is a checksum-block image (its flag is not "B"): scheme D, never descrambled.
    bool blockScheme = false;
};

}  // namespace tindle
