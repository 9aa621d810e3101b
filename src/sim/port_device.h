// A device on the bench's I/O port space beside the IDE channels (the PCI configuration
// mechanism at CF8h/CFCh): it says which accesses it decodes and answers them.
#pragma once

#include <cstdint>

namespace tindle::sim {

class PortDevice {
public:
    virtual ~PortDevice() = default;

    // Whether an access of `bytes` (1, 2 or 4) at `port` reaches this device now.
    virtual bool decodes(std::uint16_t port, unsigned bytes) const = 0;
    // Called only for accesses the device decodes. A read answers `bytes` bytes, little-endian.
    virtual std::uint32_t read(std::uint16_t port, unsigned bytes) = 0;
    virtual void write(std::uint16_t port, unsigned bytes, std::uint32_t value) = 0;
};

}  // namespace tindle::sim
