// Linux port access with a kernel stand-in: which grant each access asks for, what a refusal
// says, and that nothing reaches a port once access is refused. No real port is touched.
#include "platform/linux/linux_port_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

namespace tindle::linux_platform {
namespace {

// Records every call; grants fail with the errno the test sets.
struct KernelLog {
    std::vector<std::string> calls;
    int rangeError = 0;       // answer of ioperm
    int allError = 0;         // answer of iopl
    std::string lockdown = "none";
    std::map<std::uint16_t, std::uint32_t> ports;  // what an in instruction reads
};

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

class FakeKernel final : public PortKernel {
public:
    explicit FakeKernel(KernelLog& log) : log_(log) {}
    int allowPorts(std::uint16_t first, std::uint16_t count) override {
        log_.calls.push_back("ioperm " + hex(first) + " " + std::to_string(count));
        return log_.rangeError;
    }
    int allowAllPorts() override {
        log_.calls.push_back("iopl 3");
        return log_.allError;
    }
    std::string lockdown() override { return log_.lockdown; }
    std::uint8_t in8(std::uint16_t port) override { return static_cast<std::uint8_t>(read("inb", port)); }
    std::uint16_t in16(std::uint16_t port) override { return static_cast<std::uint16_t>(read("inw", port)); }
    std::uint32_t in32(std::uint16_t port) override { return read("inl", port); }
    void out8(std::uint16_t port, std::uint8_t value) override { write("outb", port, value); }
    void out16(std::uint16_t port, std::uint16_t value) override { write("outw", port, value); }
    void out32(std::uint16_t port, std::uint32_t value) override { write("outl", port, value); }

private:
    std::uint32_t read(const char* what, std::uint16_t port) {
        log_.calls.push_back(std::string(what) + " " + hex(port));
        return log_.ports[port];
    }
    void write(const char* what, std::uint16_t port, std::uint32_t value) {
        log_.calls.push_back(std::string(what) + " " + hex(port) + " " + hex(value));
    }
    KernelLog& log_;
};

TEST(LinuxPortIo, AsksForThePrimaryCommandBlockAtOnce) {
    KernelLog log;
    LinuxPortIo io(std::make_unique<FakeKernel>(log));
    EXPECT_TRUE(io.ready());
    EXPECT_EQ(io.refusal(), "");
    EXPECT_EQ(log.calls, std::vector<std::string>{"ioperm 1F0 8"});
}

TEST(LinuxPortIo, EachAccessHasItsPortsGrantedFirst) {
    struct Case {
        const char* name;
        void (*access)(LinuxPortIo&);
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"status byte of the secondary channel", [](LinuxPortIo& io) { io.readByte(0x177); },
         {"ioperm 177 1", "inb 177"}},
        {"data word of the primary channel", [](LinuxPortIo& io) { io.readWord(0x1F0); }, {"ioperm 1F0 2", "inw 1F0"}},
        {"device control byte", [](LinuxPortIo& io) { io.writeByte(0x3F6, 0x0A); }, {"ioperm 3F6 1", "outb 3F6 A"}},
        {"last dword below 0x400", [](LinuxPortIo& io) { io.writeDword(0x3FC, 0x12345678); },
         {"ioperm 3FC 4", "outl 3FC 12345678"}},
        {"word reaching over 0x3FF", [](LinuxPortIo& io) { io.writeWord(0x3FF, 0xBEEF); }, {"iopl 3", "outw 3FF BEEF"}},
        {"add-in controller above 0x3FF", [](LinuxPortIo& io) { io.readByte(0xC007); }, {"iopl 3", "inb C007"}},
        {"dword at 0x400", [](LinuxPortIo& io) { io.readDword(0x400); }, {"iopl 3", "inl 400"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelLog log;
        LinuxPortIo io(std::make_unique<FakeKernel>(log));
        log.calls.clear();
        c.access(io);
        EXPECT_EQ(log.calls, c.calls);
        EXPECT_TRUE(io.ready());
    }
}

TEST(LinuxPortIo, ReadsReturnWhatThePortHolds) {
    KernelLog log;
    log.ports = {{0x1F7, 0x58}, {0x1F0, 0x85C0}, {0xC000, 0x11223344}};
    LinuxPortIo io(std::make_unique<FakeKernel>(log));
    EXPECT_EQ(io.readByte(0x1F7), 0x58);
    EXPECT_EQ(io.readWord(0x1F0), 0x85C0);
    EXPECT_EQ(io.readDword(0xC000), 0x11223344u);
}

TEST(LinuxPortIo, ARefusalAtTheStartIsKeptAndNoPortIsReached) {
    struct Case {
        const char* name;
        int error;
        std::string lockdown;
        std::string refusal;
    };
    const Case cases[] = {
        {"not privileged", EPERM, "none", "port access refused by the kernel: Operation not permitted (it needs root or CAP_SYS_RAWIO)"},
        {"lockdown unknown", EPERM, "", "port access refused by the kernel: Operation not permitted (it needs root or CAP_SYS_RAWIO)"},
        {"locked down", EPERM, "integrity",
         "port access refused by the kernel: Operation not permitted (the kernel is locked down: integrity)"},
        {"locked down for confidentiality", EPERM, "confidentiality",
         "port access refused by the kernel: Operation not permitted (the kernel is locked down: confidentiality)"},
        {"no port instructions", ENOSYS, "none", "port access refused by the kernel: this processor has no I/O port instructions"},
        {"out of memory", ENOMEM, "none", "port access refused by the kernel: Cannot allocate memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelLog log;
        log.rangeError = c.error;
        log.allError = c.error;
        log.lockdown = c.lockdown;
        log.ports = {{0x1F7, 0x58}, {0x1F0, 0x85C0}};
        LinuxPortIo io(std::make_unique<FakeKernel>(log));
        EXPECT_FALSE(io.ready());
        EXPECT_EQ(io.refusal(), c.refusal);
        log.calls.clear();
        EXPECT_EQ(io.readByte(0x1F7), 0);
        EXPECT_EQ(io.readWord(0x1F0), 0);
        EXPECT_EQ(io.readDword(0x1F0), 0u);
        io.writeByte(0x1F7, 0x08);
        io.writeWord(0x1F0, 0x1234);
        io.writeDword(0xC000, 1);
        EXPECT_TRUE(log.calls.empty()) << "first call: " << (log.calls.empty() ? "" : log.calls.front());
    }
}

TEST(LinuxPortIo, ARefusedLaterGrantEndsPortAccess) {
    KernelLog log;
    log.allError = EPERM;  // ioperm granted, iopl refused
    log.ports = {{0x1F7, 0x58}, {0xC007, 0x50}};
    LinuxPortIo io(std::make_unique<FakeKernel>(log));
    ASSERT_TRUE(io.ready());
    EXPECT_EQ(io.readByte(0x1F7), 0x58);
    log.calls.clear();
    EXPECT_EQ(io.readByte(0xC007), 0);
    EXPECT_EQ(log.calls, std::vector<std::string>{"iopl 3"});
    EXPECT_FALSE(io.ready());
    EXPECT_EQ(io.refusal(), "port access refused by the kernel: Operation not permitted (it needs root or CAP_SYS_RAWIO)");
    log.calls.clear();
    EXPECT_EQ(io.readByte(0x1F7), 0) << "the ports granted before are not used any more either";
    io.writeByte(0x1F6, 0xA0);
    EXPECT_TRUE(log.calls.empty());
}

}  // namespace
}  // namespace tindle::linux_platform
