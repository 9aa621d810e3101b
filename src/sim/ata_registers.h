// The ATA/ATAPI task file as a device on the bus sees it: register offsets, status, error,
// interrupt-reason and device-control bits, and the ATA command codes the bench answers.
#pragma once

#include <cstdint>

namespace tindle::sim {

// Command-block registers, by offset from a channel's command-block base. Reads and writes of
// one offset reach different registers; both names are listed.
enum class TaskRegister : std::uint8_t {
    Data = 0,            // 16-bit
    ErrorOrFeatures = 1,  // read: error; write: features
    SectorCount = 2,     // read by a packet device: interrupt reason
    LbaLow = 3,          // sector number
    LbaMid = 4,          // byte count low on a packet device
    LbaHigh = 5,         // byte count high on a packet device
    Device = 6,          // device select
    StatusOrCommand = 7,  // read: status; write: command
};

inline constexpr std::uint16_t kCommandBlockPorts = 8;

// Aliases of the packet protocol (ATA/ATAPI-6, PACKET feature set).
inline constexpr TaskRegister kInterruptReason = TaskRegister::SectorCount;
inline constexpr TaskRegister kByteCountLow = TaskRegister::LbaMid;
inline constexpr TaskRegister kByteCountHigh = TaskRegister::LbaHigh;

namespace status_bit {
inline constexpr std::uint8_t kBusy = 1u << 7;          // BSY
inline constexpr std::uint8_t kDeviceReady = 1u << 6;   // DRDY
inline constexpr std::uint8_t kSeekComplete = 1u << 4;  // DSC (ATA devices)
inline constexpr std::uint8_t kDataRequest = 1u << 3;   // DRQ
inline constexpr std::uint8_t kError = 1u << 0;         // ERR, CHK on a packet device
}  // namespace status_bit

namespace error_bit {
inline constexpr std::uint8_t kAborted = 1u << 2;  // ABRT
inline constexpr unsigned kSenseKeyShift = 4;      // packet devices: sense key in bits 7..4
inline constexpr std::uint8_t kDiagnosticPassed = 0x01;  // after a reset or diagnostics
}  // namespace error_bit

namespace reason_bit {
inline constexpr std::uint8_t kCommand = 1u << 0;  // CoD: the transfer is the command packet
inline constexpr std::uint8_t kToHost = 1u << 1;   // IO: data moves to the host
}  // namespace reason_bit

namespace control_bit {
inline constexpr std::uint8_t kNoInterrupts = 1u << 1;  // nIEN
inline constexpr std::uint8_t kSoftReset = 1u << 2;     // SRST
}  // namespace control_bit

namespace select_bit {
inline constexpr std::uint8_t kDevice1 = 1u << 4;  // DEV
}  // namespace select_bit

// PACKET features bits the bench does not offer.
namespace features_bit {
inline constexpr std::uint8_t kDma = 1u << 0;
inline constexpr std::uint8_t kOverlap = 1u << 1;
}  // namespace features_bit

enum class AtaCommand : std::uint8_t {
    Nop = 0x00,
    DeviceReset = 0x08,
    ReadSectors = 0x20,
    ExecuteDeviceDiagnostic = 0x90,
    Packet = 0xA0,
    IdentifyPacketDevice = 0xA1,
    IdentifyDevice = 0xEC,
    SetFeatures = 0xEF,
};

}  // namespace tindle::sim
