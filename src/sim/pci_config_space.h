// The PCI configuration space of bus 0 and configuration mechanism #1 (PCI Local Bus
// 3.0, section 3.2.2.3.2): a dword written to CF8h with bit 31 set selects a function's
// register, CFCh..CFFh read and write it. Every write that reaches a function is recorded, so a
// test can read what was written where.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/port_device.h"

namespace tindle::sim {

// One function on bus 0 and the dwords it starts with (the identification dwords included).
struct PciFunctionConfig {
    std::uint8_t device = 0;    // 0..31
    std::uint8_t function = 0;  // 0..7
    std::uint16_t vendorId = 0xFFFF;
    std::uint16_t deviceId = 0xFFFF;
    std::uint32_t classRevision = 0;  // register 08h: class, subclass, programming interface, revision
    std::uint8_t headerType = 0x00;   // register 0Eh; bit 7: a multi-function device
    // Further registers at power-on: (register, dword) with the register a multiple of 4.
    std::vector<std::pair<std::uint8_t, std::uint32_t>> registers;
};

// One write that reached a function.
struct PciWrite {
    std::uint8_t device = 0;
    std::uint8_t function = 0;
    std::uint8_t reg = 0;    // the first byte written
    unsigned bytes = 0;      // unit: bytes
    std::uint32_t value = 0;  // the bytes written, little-endian from `reg`
};

inline constexpr std::uint16_t kPciConfigAddressPort = 0xCF8;
inline constexpr std::uint16_t kPciConfigDataPort = 0xCFC;

class PciConfigSpace final : public PortDevice {
public:
    PciConfigSpace() = default;
    explicit PciConfigSpace(const std::vector<PciFunctionConfig>& functions);

    // Replaces every function (and forgets the writes).
    void setFunctions(const std::vector<PciFunctionConfig>& functions);

    // CF8h decodes dword accesses only (a byte or word there is ordinary I/O); CFCh..CFFh decode
    // while the address register's enable bit (31) is set.
    bool decodes(std::uint16_t port, unsigned bytes) const override;
    std::uint32_t read(std::uint16_t port, unsigned bytes) override;
    void write(std::uint16_t port, unsigned bytes, std::uint32_t value) override;

    // Inspection, without going through the ports: a function's dword (FFFFFFFFh where there
    // is no function) and the writes so far, in order.
    std::uint32_t registerAt(std::uint8_t device, std::uint8_t function, std::uint8_t reg) const;
    std::vector<PciWrite> writes() const;

private:
    struct Function {
        std::uint8_t device = 0;
        std::uint8_t function = 0;
        std::array<std::uint8_t, 256> bytes{};
    };

    Function* selected();
    const Function* find(std::uint8_t device, std::uint8_t function) const;

    mutable std::mutex mutex_;
    std::vector<Function> functions_;
    std::uint32_t address_ = 0;  // CONFIG_ADDRESS
    std::vector<PciWrite> writes_;
};

}  // namespace tindle::sim
