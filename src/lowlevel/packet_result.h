// The outcome of one packet command sent through the task-file registers, and which way its
// data moves.
#pragma once

#include <array>
#include <cstdint>

namespace tindle {

using PacketCommand = std::array<std::uint8_t, 12>;

enum class PacketDirection : std::uint8_t {
    ToDevice = 0,  // data from the buffer to the drive
    ToHost = 1,    // data from the drive into the buffer
    NoData = 2,
};

enum class PacketStatus : std::uint8_t {
    Failed = 0,          // failed or timed out; no sense was read
    Completed = 1,
    CheckCondition = 2,  // ended in error; the sense triple was read
};

struct PacketResult {
    PacketStatus status = PacketStatus::Failed;
    std::uint8_t senseKey = 0;                  // low 4 bits of sense byte 2
    std::uint8_t additionalSenseCode = 0;       // sense byte 12
    std::uint8_t additionalSenseQualifier = 0;  // sense byte 13
    double elapsedSeconds = 0.0;                // unit: seconds
    std::uint32_t bytesTransferred = 0;         // kept in (or sent from) the buffer; unit: bytes
    bool timedOut = false;
    PacketCommand command{};
};

}  // namespace tindle
