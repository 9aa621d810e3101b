// The serial route's access on Linux, on a machine of the test's own with a kernel stand-in:
// a refused port access is noted for the user, and a scan takes the drives of a channel it may
// have, probes only that channel with its interrupts off, notes the one it leaves alone and
// gives the drives back at the end. No real port is touched.
#include "platform/linux/linux_port_access.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fake_storage_machine.h"
#include "lowlevel/serial_driver.h"
#include "support/temp_dir.h"
#include "system/virtual_clock.h"

namespace tindle::linux_platform {
namespace {

using test::FakeStorageMachine;

// Grants what the test says and answers every read with 0, as a port nobody drives does here;
// records the ports written.
class QuietKernel final : public PortKernel {
public:
    QuietKernel(int error, std::vector<std::string>& written) : error_(error), written_(written) {}
    int allowPorts(std::uint16_t, std::uint16_t) override { return error_; }
    int allowAllPorts() override { return error_; }
    std::string lockdown() override { return "none"; }
    std::uint8_t in8(std::uint16_t) override { return 0; }
    std::uint16_t in16(std::uint16_t) override { return 0; }
    std::uint32_t in32(std::uint16_t) override { return 0; }
    void out8(std::uint16_t port, std::uint8_t value) override { record(port, value); }
    void out16(std::uint16_t port, std::uint16_t value) override { record(port, value); }
    void out32(std::uint16_t port, std::uint32_t value) override { record(port, value); }

private:
    void record(std::uint16_t port, unsigned value) {
        char text[16];
        std::snprintf(text, sizeof text, "%X=%X", static_cast<unsigned>(port), value);
        written_.emplace_back(text);
    }
    int error_;
    std::vector<std::string>& written_;
};

const std::string kPiix = "0000:00:01.1";

struct Machine {
    Machine() : machine(temp.path()) {
        machine.addController(kPiix, "0x010180", "ata_piix",
                              {{0x1F0, 0x1F7, FakeStorageMachine::kIo},
                               {0x3F6, 0x3F6, FakeStorageMachine::kIo},
                               {0x170, 0x177, FakeStorageMachine::kIo},
                               {0x376, 0x376, FakeStorageMachine::kIo}});
        machine.addAtaPort(kPiix, "ata1", 0);
        machine.addAtaPort(kPiix, "ata2", 1);
        machine.addDevice({"0:0:0:0", 5, "QEMU", "QEMU DVD-ROM", "sr0", "11:0"});
        machine.addDevice({"1:0:0:0", 0, "ATA", "QEMU HARDDISK", "sda", "8:0"});
        machine.addDevice({"1:0:1:0", 5, "QEMU", "QEMU DVD-ROM", "sr1", "11:1"});
    }
    std::unique_ptr<LinuxPortAccess> access(int kernelError) {
        return std::make_unique<LinuxPortAccess>(clock, nullptr, nullptr, notes, temp.path(),
                                                 std::make_unique<QuietKernel>(kernelError, written), machine.writer());
    }
    bool present(const std::string& name) const { return std::filesystem::exists(temp.path() / "dev" / name); }

    tindle::test::TempDir temp;
    FakeStorageMachine machine;
    VirtualClock clock;
    std::ostringstream notes;
    std::vector<std::string> written;
};

TEST(LinuxPortAccess, ARefusedPortAccessIsNotedForTheUser) {
    Machine m;
    TSerialDriver driver(m.clock, m.access(EPERM));
    EXPECT_TRUE(driver.CreatePortAccess());
    EXPECT_FALSE(driver.PortAccessReady());
    EXPECT_EQ(m.notes.str(),
              "tindle: port access refused by the kernel: Operation not permitted (it needs root or CAP_SYS_RAWIO)\n");
    EXPECT_TRUE(m.written.empty());
}

TEST(LinuxPortAccess, TheScanTakesAndProbesOnlyAChannelItMayHave) {
    Machine m;
    {
        TSerialDriver driver(m.clock, m.access(0));
        ASSERT_TRUE(driver.CreatePortAccess());
        ASSERT_TRUE(driver.PortAccessReady());
        driver.ScanPorts(true);
        EXPECT_EQ(driver.DeviceCount(), 0) << "nobody answers on this machine's ports";
        EXPECT_FALSE(m.present("sr0")) << "taken: its channel carries nothing else";
        EXPECT_TRUE(m.present("sr1")) << "kept: its channel carries the disk";
        EXPECT_EQ(m.notes.str(),
                  "tindle: sr1 stays with the system: channel 0x170 of 0000:00:01.1 also carries sda (ATA QEMU HARDDISK)\n"
                  "tindle: channel 0x170 skipped: channel 0x170 of 0000:00:01.1 still carries sda (ATA QEMU HARDDISK)\n");
        ASSERT_FALSE(m.written.empty());
        EXPECT_EQ(m.written.front(), "3F6=A") << "nIEN before the channel is used";
        EXPECT_EQ(m.written.back(), "3F6=8") << "and cleared after";
        for (const std::string& write : m.written) {
            EXPECT_FALSE(write.starts_with("17") || write.starts_with("376")) << write;
        }
    }
    EXPECT_TRUE(m.present("sr0")) << "given back when the driver ended";
}

}  // namespace
}  // namespace tindle::linux_platform
