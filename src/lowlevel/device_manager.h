// The device-manager seam: the storage controllers of a class with their I/O port ranges, and
// taking the system's CD-ROM devices away from it (and giving them back) so that a recovery
// route can drive a channel's ports without the system's driver on the same channel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tindle {

enum class ControllerClass : std::uint8_t {
    IdeController,  // IDE ATA/ATAPI controllers
    ScsiAdapter,    // the other mass-storage controllers that carry SCSI hosts
};

// An inclusive range of I/O port numbers.
struct PortRange {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
};

struct StorageController {
    std::string instanceId;         // the system's name of the device ("0000:00:01.1" on Linux)
    std::string driverKey;          // the bound driver's name; empty when none is bound
    std::vector<PortRange> ranges;  // its I/O ranges of exactly 8 ports, in order, at most 8
    // Per range, in the same order: the device control register of that channel, where the
    // system names one. Port access needs it to keep the channel's interrupts off.
    std::vector<std::optional<std::uint16_t>> controlPorts;
};

// Whether the recovery route may drive the registers of one channel.
struct ChannelAccess {
    bool free = false;    // every device the system had on the channel has been given up
    std::string reason;   // when not free: one line naming what still holds the channel
};

class DeviceManager {
public:
    virtual ~DeviceManager() = default;

    // The present controllers of the class, in the system's order.
    virtual std::vector<StorageController> controllers(ControllerClass kind) = 0;

    // Takes every CD-ROM device away from the system so that it neither sends commands to the
    // drives nor handles their channels' interrupts. What was taken is remembered (also across
    // a crash) and given back by restoreCdromDevices. False, with `messages` naming the cause,
    // for each device that could not be or must not be taken (for example a channel that also
    // carries a mounted filesystem); the others are taken all the same.
    virtual bool removeCdromDevices(std::vector<std::string>& messages) = 0;
    // Gives back exactly what removeCdromDevices took; true when everything came back.
    virtual bool restoreCdromDevices() = 0;

    // Whether the channel whose command block starts at `commandBase` is free for port access.
    virtual ChannelAccess channelAccess(std::uint16_t commandBase) = 0;
};

}  // namespace tindle
