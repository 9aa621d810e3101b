// A hard disk on the IDE bus: an ATA device (not a packet device) that the system still uses.
// It is on the bench so that a channel it shares with a drive is never free for port access;
// it counts every command it receives, so that a test can show nobody touched it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/ide_device.h"
#include "sim/ide_seat.h"

namespace tindle::sim {

struct DiskConfig {
    std::string name = "sda";  // the system's name for it
    IdeSeat seat;
    std::string mountedAt;     // a mounted filesystem on it ("/", "/home"); empty: none
    std::uint32_t sectors = 131072;  // capacity; unit: 512-byte sectors
    double commandSeconds = 0.00002;  // unit: seconds
    double resetSeconds = 0.002;      // unit: seconds
};

class AtaDisk final : public IdeDevice {
public:
    AtaDisk(Clock& clock, DiskConfig config);

    const DiskConfig& config() const { return config_; }
    // The ATA commands written to it, in order.
    const std::vector<std::uint8_t>& commandsReceived() const { return commands_; }

private:
    void onCommand(std::uint8_t code, bool busyNow) override;
    std::uint16_t onDataRead() override;
    void onReset() override;

    void putSignature();

    DiskConfig config_;
    std::vector<std::uint8_t> commands_;
    std::vector<std::uint16_t> identify_;
    std::size_t position_ = 0;  // words of IDENTIFY DEVICE data read
    bool dataIn_ = false;
};

}  // namespace tindle::sim
