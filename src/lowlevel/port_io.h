// The port I/O seam: byte, word and dword reads and writes at 16-bit I/O port numbers, for the
// recovery routes that drive an IDE channel's task-file registers themselves. The real backend
// asks the kernel for port access; the bench answers with its simulated IDE bus.
#pragma once

#include <cstdint>
#include <string>

namespace tindle {

class PortIo {
public:
    virtual ~PortIo() = default;

    // True when the ports can be reached. When false, every read answers 0 and every write
    // does nothing: a caller that probes finds no device rather than reaching a wrong one.
    virtual bool ready() const = 0;
    // Why the ports cannot be reached, one line for the user ("port access refused by the
    // kernel: ..."); empty when ready.
    virtual std::string refusal() const = 0;

    // Each access acts at once, in program order (unit of `port`: an I/O port number).
    virtual std::uint8_t readByte(std::uint16_t port) = 0;
    virtual std::uint16_t readWord(std::uint16_t port) = 0;
    virtual std::uint32_t readDword(std::uint16_t port) = 0;
    virtual void writeByte(std::uint16_t port, std::uint8_t value) = 0;
    virtual void writeWord(std::uint16_t port, std::uint16_t value) = 0;
    virtual void writeDword(std::uint16_t port, std::uint32_t value) = 0;
};

}  // namespace tindle
