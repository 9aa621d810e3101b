// Port access on Linux: which grant each access needs, the refusal text, and the real kernel.
#include "platform/linux/linux_port_io.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>

#include <bitset>
#define TINDLE_HAS_PORT_INSTRUCTIONS 1
#endif

namespace tindle::linux_platform {
namespace {

// ioperm reaches the ports below this; iopl every port.
constexpr unsigned kIopermLimit = 0x400;
constexpr std::uint16_t kPrimaryCommandBlock = 0x1F0;
constexpr std::uint16_t kCommandBlockPorts = 8;

#ifdef TINDLE_HAS_PORT_INSTRUCTIONS

// What the kernel has granted the calling thread so far.
struct ThreadGrants {
    std::bitset<kIopermLimit> ports;
    bool all = false;
};

bool covers(const ThreadGrants& grants, unsigned first, unsigned count) {
    if (grants.all) {
        return true;
    }
    for (unsigned port = first; port < first + count; ++port) {
        if (port >= kIopermLimit || !grants.ports.test(port)) {
            return false;
        }
    }
    return true;
}

ThreadGrants& grantsOfThisThread() {
    // The kernel keeps port permissions per thread: so does this record.
    thread_local ThreadGrants grants;
    return grants;
}

class SystemPortKernel final : public PortKernel {
public:
    explicit SystemPortKernel(std::string lockdownFile) : lockdownFile_(std::move(lockdownFile)) {}

    int allowPorts(std::uint16_t first, std::uint16_t count) override {
        ThreadGrants& grants = grantsOfThisThread();
        if (covers(grants, first, count)) {
            return 0;
        }
        if (::ioperm(first, count, 1) != 0) {
            return errno;
        }
        for (unsigned port = first; port < unsigned{first} + count && port < kIopermLimit; ++port) {
            grants.ports.set(port);
        }
        return 0;
    }

    int allowAllPorts() override {
        ThreadGrants& grants = grantsOfThisThread();
        if (grants.all) {
            return 0;
        }
        if (::iopl(3) != 0) {
            return errno;
        }
        grants.all = true;
        return 0;
    }

    std::string lockdown() override { return readLockdown(lockdownFile_); }

    std::uint8_t in8(std::uint16_t port) override { return ::inb(port); }
    std::uint16_t in16(std::uint16_t port) override { return ::inw(port); }
    std::uint32_t in32(std::uint16_t port) override { return ::inl(port); }
    void out8(std::uint16_t port, std::uint8_t value) override { ::outb(value, port); }
    void out16(std::uint16_t port, std::uint16_t value) override { ::outw(value, port); }
    void out32(std::uint16_t port, std::uint32_t value) override { ::outl(value, port); }

private:
    static std::string readLockdown(const std::string& file) {
        // "none [integrity] confidentiality": the mode in force is the bracketed one.
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        const std::size_t open = line.find('[');
        const std::size_t close = line.find(']', open);
        if (open == std::string::npos || close == std::string::npos) {
            return {};
        }
        return line.substr(open + 1, close - open - 1);
    }

    std::string lockdownFile_;
};

#else

// Processors without I/O port instructions: nothing is ever granted.
class SystemPortKernel final : public PortKernel {
public:
    explicit SystemPortKernel(std::string) {}
    int allowPorts(std::uint16_t, std::uint16_t) override { return ENOSYS; }
    int allowAllPorts() override { return ENOSYS; }
    std::string lockdown() override { return {}; }
    std::uint8_t in8(std::uint16_t) override { return 0; }
    std::uint16_t in16(std::uint16_t) override { return 0; }
    std::uint32_t in32(std::uint16_t) override { return 0; }
    void out8(std::uint16_t, std::uint8_t) override {}
    void out16(std::uint16_t, std::uint16_t) override {}
    void out32(std::uint16_t, std::uint32_t) override {}
};

#endif

}  // namespace

std::unique_ptr<PortKernel> makeSystemPortKernel(const std::string& lockdownFile) {
    return std::make_unique<SystemPortKernel>(lockdownFile);
}

std::string portRefusal(int error, const std::string& lockdown) {
    std::string text = "port access refused by the kernel: ";
    if (error == ENOSYS) {
        return text + "this processor has no I/O port instructions";
    }
    text += std::strerror(error);
    if (error == EPERM) {
        if (!lockdown.empty() && lockdown != "none") {
            text += " (the kernel is locked down: " + lockdown + ")";
        } else {
            text += " (it needs root or CAP_SYS_RAWIO)";
        }
    }
    return text;
}

LinuxPortIo::LinuxPortIo(std::unique_ptr<PortKernel> kernel) : kernel_(std::move(kernel)) {
    if (const int error = kernel_->allowPorts(kPrimaryCommandBlock, kCommandBlockPorts); error != 0) {
        refuse(error);
    } else {
        ready_ = true;
    }
}

bool LinuxPortIo::ready() const { return ready_; }

std::string LinuxPortIo::refusal() const {
    std::lock_guard lock(mutex_);
    return refusal_;
}

void LinuxPortIo::refuse(int error) {
    std::string text = portRefusal(error, kernel_->lockdown());
    std::lock_guard lock(mutex_);
    ready_ = false;
    if (refusal_.empty()) {
        refusal_ = std::move(text);
    }
}

bool LinuxPortIo::grant(std::uint16_t port, unsigned width) {
    if (!ready_) {
        return false;
    }
    const unsigned last = unsigned{port} + width - 1;
    const int error = last < kIopermLimit ? kernel_->allowPorts(port, static_cast<std::uint16_t>(width))
                                          : kernel_->allowAllPorts();
    if (error != 0) {
        refuse(error);
        return false;
    }
    return true;
}

std::uint8_t LinuxPortIo::readByte(std::uint16_t port) { return grant(port, 1) ? kernel_->in8(port) : 0; }

std::uint16_t LinuxPortIo::readWord(std::uint16_t port) { return grant(port, 2) ? kernel_->in16(port) : 0; }

std::uint32_t LinuxPortIo::readDword(std::uint16_t port) { return grant(port, 4) ? kernel_->in32(port) : 0; }

void LinuxPortIo::writeByte(std::uint16_t port, std::uint8_t value) {
    if (grant(port, 1)) {
        kernel_->out8(port, value);
    }
}

void LinuxPortIo::writeWord(std::uint16_t port, std::uint16_t value) {
    if (grant(port, 2)) {
        kernel_->out16(port, value);
    }
}

void LinuxPortIo::writeDword(std::uint16_t port, std::uint32_t value) {
    if (grant(port, 4)) {
        kernel_->out32(port, value);
    }
}

}  // namespace tindle::linux_platform
