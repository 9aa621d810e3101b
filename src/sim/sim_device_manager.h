// The bench's device manager: the controllers of the bench file with their channel ranges, and
// taking the drives away from the system's listing and giving them back, the way the Linux
// backend does it with the kernel's devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lowlevel/device_manager.h"

namespace tindle::sim {

class Bench;

class SimDeviceManager final : public DeviceManager {
public:
    explicit SimDeviceManager(Bench& bench) : bench_(bench) {}

    std::vector<StorageController> controllers(ControllerClass kind) override;
    // Takes every drive away except one the system refuses to give up and one whose channel
    // also carries a disk with a mounted filesystem; each of those gets a message.
    bool removeCdromDevices(std::vector<std::string>& messages) override;
    bool restoreCdromDevices() override;
    // Free when no drive on the channel is still the system's and no disk sits there.
    ChannelAccess channelAccess(std::uint16_t commandBase) override;

private:
    Bench& bench_;
    std::vector<std::size_t> takenAway_;  // drive indexes, in the order they were taken
};

}  // namespace tindle::sim
