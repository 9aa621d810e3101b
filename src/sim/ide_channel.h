// One IDE channel: its command block and control port, and the two positions on it. It routes
// each access as the cable does: reads to the selected device, register writes to both, and
// for an empty position what real hardware answers (device 0 standing in for an absent
// device 1 with a status of 00h; nothing at all driving the bus: FFh).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "sim/ata_registers.h"
#include "sim/ide_device.h"

namespace tindle::sim {

class IdeChannel {
public:
    IdeChannel(std::uint16_t commandBase, std::optional<std::uint16_t> controlPort);

    std::uint16_t commandBase() const { return commandBase_; }
    std::optional<std::uint16_t> controlPort() const { return controlPort_; }

    // False when the position is taken.
    bool place(bool slave, std::shared_ptr<IdeDevice> device);
    IdeDevice* device(bool slave) const { return devices_[slave ? 1 : 0].get(); }

    std::uint8_t readRegister(TaskRegister reg);
    void writeRegister(TaskRegister reg, std::uint8_t value);
    std::uint16_t readData();
    void writeData(std::uint16_t word);
    std::uint8_t readAlternateStatus();
    void writeDeviceControl(std::uint8_t value);

    // Every access to this channel's ports so far.
    std::uint64_t accesses() const { return accesses_; }

private:
    IdeDevice* selected() const { return device(device1Selected_); }
    // Device 0 answering for an absent device 1.
    IdeDevice* standIn() const;

    std::uint16_t commandBase_;
    std::optional<std::uint16_t> controlPort_;
    std::array<std::shared_ptr<IdeDevice>, 2> devices_;
    bool device1Selected_ = false;
    std::uint8_t control_ = 0;
    std::uint64_t accesses_ = 0;
};

}  // namespace tindle::sim
