// The port I/O seam on Linux: ports granted by the kernel (ioperm below 0x400, iopl above) and
// reached with the processor's in and out instructions.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "lowlevel/port_io.h"

namespace tindle::linux_platform {

// The kernel calls and the instructions, apart so that tests never reach real ports.
class PortKernel {
public:
    virtual ~PortKernel() = default;

    // ioperm(first, count, on) for the calling thread: 0 or an errno value.
    virtual int allowPorts(std::uint16_t first, std::uint16_t count) = 0;
    // iopl(3) for the calling thread: 0 or an errno value.
    virtual int allowAllPorts() = 0;
    // The kernel's lockdown mode ("none", "integrity", "confidentiality"); empty when unknown.
    virtual std::string lockdown() = 0;

    virtual std::uint8_t in8(std::uint16_t port) = 0;
    virtual std::uint16_t in16(std::uint16_t port) = 0;
    virtual std::uint32_t in32(std::uint16_t port) = 0;
    virtual void out8(std::uint16_t port, std::uint8_t value) = 0;
    virtual void out16(std::uint16_t port, std::uint16_t value) = 0;
    virtual void out32(std::uint16_t port, std::uint32_t value) = 0;
};

// The running kernel. Port permissions belong to each thread (a new thread starts with its
// creator's), so it remembers per thread what that thread was granted and asks the kernel only
// the first time. On processors without I/O port instructions every grant fails with ENOSYS.
std::unique_ptr<PortKernel> makeSystemPortKernel(const std::string& lockdownFile = "/sys/kernel/security/lockdown");

class LinuxPortIo final : public PortIo {
public:
    // Asks for the primary IDE command block (0x1F0-0x1F7) at once, the first ports every scan
    // reaches, so that ready() reports what the kernel answered.
    explicit LinuxPortIo(std::unique_ptr<PortKernel> kernel = makeSystemPortKernel());

    bool ready() const override;
    std::string refusal() const override;

    // Each access first has its ports granted to the calling thread: ioperm for ports below
    // 0x400, iopl(3) when any of its bytes lies above. Ports are granted as they are first
    // used rather than all at once, so the process never holds the timer, interrupt controller
    // or CMOS ports, and takes iopl only when a controller's ranges lie above 0x3FF. A grant
    // the kernel refuses ends port access for good: the reason is kept, reads give 0.
    std::uint8_t readByte(std::uint16_t port) override;
    std::uint16_t readWord(std::uint16_t port) override;
    std::uint32_t readDword(std::uint16_t port) override;
    void writeByte(std::uint16_t port, std::uint8_t value) override;
    void writeWord(std::uint16_t port, std::uint16_t value) override;
    void writeDword(std::uint16_t port, std::uint32_t value) override;

private:
    // Grants `width` bytes from `port` to the calling thread; false when port access is over.
    bool grant(std::uint16_t port, unsigned width);
    void refuse(int error);

    std::unique_ptr<PortKernel> kernel_;
    std::atomic<bool> ready_{false};
    mutable std::mutex mutex_;
    std::string refusal_;
};

// The user's line for a refused grant: "port access refused by the kernel: " and the reason,
// with what the kernel needs when it is missing.
std::string portRefusal(int error, const std::string& lockdown);

}  // namespace tindle::linux_platform
