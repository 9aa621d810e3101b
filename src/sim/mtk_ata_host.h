// The simulated MTK port driver's side of an IDE channel: the task-file steps its requests take
// on the addressed position (select, DEVICE RESET and the signature, IDENTIFY PACKET DEVICE,
// PACKET in PIO, SET FEATURES, the soft reset), through the bench's ports and on its clock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lowlevel/port_io.h"
#include "system/clock.h"

namespace tindle::sim {

// What probing one position found.
struct ProbeFinding {
    bool finished = false;  // false: the device stayed busy through every wait
    std::uint32_t kind = 0;  // 0 nothing, 1 a non-packet (ATA) device, 2 a packet device
    std::vector<std::uint8_t> inquiry;  // a packet device's INQUIRY data
};

class MtkAtaHost {
public:
    MtkAtaHost(PortIo& ports, Clock& clock) : ports_(ports), clock_(clock) {}

    // The position later steps address: a channel's command block, its device-select byte, and
    // whether the other position of the channel holds a device.
    void address(std::uint16_t base, std::uint8_t select, bool partnerPresent);

    ProbeFinding probe();
    // 256 words of IDENTIFY PACKET DEVICE data, low byte first; false when none came.
    bool identifyPacket(std::span<std::uint8_t, 512> data);
    // SRST through the control block; true when the addressed device (and the partner, when
    // present) left BSY.
    bool softReset();
    bool setFeatures(std::uint8_t feature, std::uint8_t value);
    // START STOP UNIT with LoEj and Start: loads the medium; true when it ended without CHECK.
    bool startUnit();

private:
    std::uint8_t in(std::uint16_t offset);
    void out(std::uint16_t offset, std::uint8_t value);
    void select(std::uint8_t device);
    std::optional<std::uint8_t> waitNotBusy(double seconds);
    bool packet(const std::array<std::uint8_t, 12>& cdb, std::vector<std::uint8_t>* dataIn, double seconds);
    void pause(double seconds);

    PortIo& ports_;
    Clock& clock_;
    std::uint16_t base_ = 0x1F0;
    std::uint8_t select_ = 0xA0;
    bool partner_ = false;
};

}  // namespace tindle::sim
