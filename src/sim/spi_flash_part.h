// Serial (SPI) NOR flash parts as their datasheets describe them: the identification answers,
// the command set with each command's busy time, the status register and the areas its
// block-protect bits lock. Data only; SpiFlashChip gives it behaviour.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tindle::sim {

// What a command byte does on a part. One switch in SpiFlashChip maps each to its behaviour.
enum class SpiOperation : std::uint8_t {
    WriteEnable,        // sets WEL
    WriteDisable,       // clears WEL, ends SST auto-address increment
    ReadStatus,         // the status register, repeated for as long as it is clocked
    WriteStatus,        // one data byte into the writable status bits
    EnableWriteStatus,  // SST EWSR: lets the very next cycle be a status write
    Read,               // three address bytes, then data
    FastRead,           // three address bytes and a dummy byte, then data
    PageProgram,        // three address bytes and 1..256 data bytes wrapping inside their page
    ByteProgram,        // SST: three address bytes and exactly one data byte
    AaiByteProgram,     // SST auto-address increment, one data byte per cycle
    AaiWordProgram,     // SST auto-address increment, two data bytes per cycle
    Erase,              // three address bytes; the aligned region of `eraseBytes`
    ChipErase,          // the whole array, refused while any area is protected
    ReadIdPair,         // three address bytes; manufacturer and device id in turn, address
                        // bit 0 choosing which comes first (SST RDID, Macronix REMS, ...)
    ReadSignature,      // three dummy bytes; the one-byte electronic signature, repeated
    ReadIdBytes,        // the part's id bytes right after the command (JEDEC 9Fh, Atmel 15h)
};

// One command of a part. `seconds` is the typical busy time the datasheet gives for it
// (unit: seconds; 0 for commands that leave the part ready at once).
struct SpiCommand {
    std::uint8_t opcode = 0;
    SpiOperation operation = SpiOperation::ReadStatus;
    std::uint32_t eraseBytes = 0;  // Erase only; unit: bytes
    double seconds = 0.0;
};

// The addresses that a value of the block-protect bits locks: [first, end). Empty when equal.
struct ProtectedArea {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
};

// Status register bits the parts share (bits 2.. are the part's own, see `statusWritable`).
namespace spi_status {
inline constexpr std::uint8_t kBusy = 1u << 0;        // BUSY / WIP / RDY# (1: an operation runs)
inline constexpr std::uint8_t kWriteEnable = 1u << 1;  // WEL / WEN
inline constexpr std::uint8_t kAai = 1u << 6;          // SST: auto-address increment mode
}  // namespace spi_status

// Who may write the status register.
enum class StatusWriteGate : std::uint8_t {
    WriteEnable,         // WREN first (WEL set)
    EnableWriteStatus,   // SST EWSR immediately before
    Either,              // SST parts that take WREN or EWSR
};

struct SpiFlashPart {
    std::string_view name;          // as the bench file names it, e.g. "W25X40"
    std::string_view datasheet;     // the document the data comes from
    std::uint32_t capacity = 0;     // unit: bytes; a power of two (higher address bits are ignored)
    std::uint8_t manufacturerId = 0xFF;
    std::uint8_t deviceId = 0xFF;   // the ReadIdPair answer's second byte
    std::uint8_t signature = 0xFF;  // the ReadSignature answer
    std::array<std::uint8_t, 3> idBytes{};  // the ReadIdBytes answer; FFh after `idByteCount`
    std::uint8_t idByteCount = 0;
    // Bits of the opcode a part does not decode (Atmel AT25F: bit 3 is "don't care").
    std::uint8_t opcodeIgnored = 0x00;
    std::span<const SpiCommand> commands;
    std::uint8_t statusAtPowerUp = 0x00;
    std::uint8_t statusWritable = 0x00;  // the bits a status write changes
    StatusWriteGate statusWriteGate = StatusWriteGate::WriteEnable;
    // Indexed by status bits 2..5 (BP0, BP1, BP2 and BP3 or TB, as the part has them).
    std::array<ProtectedArea, 16> protection{};
};

// The parts the bench knows, by name; null for an unknown name.
const SpiFlashPart* findSpiFlashPart(std::string_view name);
std::span<const SpiFlashPart> spiFlashParts();

}  // namespace tindle::sim
