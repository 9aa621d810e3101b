// The ATA task file as the port-level layer drives it: register offsets from a channel's
// command block, the status and interrupt-reason bits it tests, the device-control values it
// writes and the ATA command bytes it sends (ATA/ATAPI-6, PACKET feature set).
#pragma once

#include <cstdint>

namespace tindle {

// Command-block registers by offset. Reads and writes of one offset reach different registers;
// both names are listed.
enum class TaskRegister : std::uint16_t {
    Data = 0,             // 16-bit
    Error = 1,            // read
    Features = 1,         // write
    InterruptReason = 2,  // read, packet device
    SectorCount = 2,      // write
    SectorNumber = 3,
    ByteCountLow = 4,
    ByteCountHigh = 5,
    DeviceSelect = 6,
    Status = 7,   // read
    Command = 7,  // write
};

// The port of a command-block register on the channel at `base`.
constexpr std::uint16_t taskFilePort(std::uint16_t base, TaskRegister reg) {
    return static_cast<std::uint16_t>(base + static_cast<std::uint16_t>(reg));
}

namespace ata_status {
inline constexpr std::uint8_t kBusy = 1u << 7;         // BSY
inline constexpr std::uint8_t kDataRequest = 1u << 3;  // DRQ
inline constexpr std::uint8_t kError = 1u << 0;        // ERR; CHK on a packet device
}  // namespace ata_status

namespace ata_reason {
inline constexpr std::uint8_t kToHost = 1u << 1;  // IO: the data moves to the host
}  // namespace ata_reason

// The device control register (control block). Its obsolete bit 3 is written as 1, as the
// first AT controllers wanted it and hosts still do.
namespace device_control {
inline constexpr std::uint8_t kInterruptsOff = 0x0A;  // nIEN set
inline constexpr std::uint8_t kInterruptsOn = 0x08;   // nIEN clear
}  // namespace device_control

enum class AtaCommand : std::uint8_t {
    DeviceReset = 0x08,
    Packet = 0xA0,
    IdentifyPacketDevice = 0xA1,
    SetFeatures = 0xEF,
};

// The device-select byte of each position on a channel.
inline constexpr std::uint8_t kSelectMaster = 0xA0;
inline constexpr std::uint8_t kSelectSlave = 0xB0;

// The packet-device signature that a reset leaves in byte count low and high.
inline constexpr std::uint8_t kPacketSignatureLow = 0x14;
inline constexpr std::uint8_t kPacketSignatureHigh = 0xEB;

}  // namespace tindle
