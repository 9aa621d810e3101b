// The seam between TSerialDriver and the port-level world: the port I/O library's readiness,
// the device manager's CD-ROM removal and controller port ranges, the identification of a
// device at one IDE position and the flash-mode programming run. Without it the serial route
// finds no drive.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lowlevel/device_manager.h"
#include "lowlevel/mtkflash_parameter.h"
#include "lowlevel/recovery_result.h"

namespace tindle {

// Where the flash run goes: a channel's command-block base and the device-select byte.
struct SerialTarget {
    std::uint16_t portBase = 0;
    std::uint8_t select = 0xA0;  // 0xA0 master, 0xB0 slave
};

class SerialPortAccess {
public:
    virtual ~SerialPortAccess() = default;

    // The port I/O library is loaded and usable.
    virtual bool ready() = 0;
    // Takes the system's CD-ROM devices away so that the drives are free, and gives them back.
    virtual void removeCdromDevices() = 0;
    virtual void restoreCdromDevices() = 0;
    // Per controller of the class, in order, its I/O ranges in order.
    virtual std::vector<std::vector<PortRange>> controllers(ControllerClass kind) = 0;
    // The identification text (up to 28 characters) of the device at the position, or nothing.
    virtual std::optional<std::string> identify(SerialTarget target) = 0;
    // Enters flash mode, checks the flash type, programs and leaves flash mode; the
    // callbacks are called on the calling thread.
    virtual SerialResult program(SerialTarget target, std::span<const std::uint8_t> image, bool wholeImage,
                                 const RecoveryProgress& progress, const RecoveryStatus& status) = 0;
};

}  // namespace tindle
