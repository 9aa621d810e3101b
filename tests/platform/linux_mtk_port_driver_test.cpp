// The Linux MTK port driver over port I/O and device-manager stand-ins: opening, PCI
// configuration cycles through CF8h/CFCh and what it refuses to reach, channels the system keeps,
// and the flash requests it cannot serve. No real port is touched.
#include "platform/linux/linux_mtk_port_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/le32.h"
#include "system/virtual_clock.h"

namespace tindle::linux_platform {
namespace {

using test::Bytes;
using test::le32s;

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

// Port I/O with a PCI configuration space behind CF8h/CFCh; every access is logged.
struct PciPorts final : PortIo {
    bool isReady = true;
    std::vector<std::string> log;
    std::map<std::uint32_t, std::uint32_t> config;  // by dword address; absent: FFFFFFFFh
    std::uint32_t address = 0;

    bool ready() const override { return isReady; }
    std::string refusal() const override {
        return isReady ? "" : "port access refused by the kernel: it needs root or CAP_SYS_RAWIO";
    }
    std::uint8_t readByte(std::uint16_t port) override {
        log.push_back("inb " + hex(port));
        return 0xFF;
    }
    std::uint16_t readWord(std::uint16_t port) override {
        log.push_back("inw " + hex(port));
        return 0xFFFF;
    }
    std::uint32_t readDword(std::uint16_t port) override {
        log.push_back("inl " + hex(port));
        if (port == 0xCFC) {
            auto it = config.find(address);
            return it == config.end() ? 0xFFFFFFFFu : it->second;
        }
        return port == 0xCF8 ? address : 0xFFFFFFFFu;
    }
    void writeByte(std::uint16_t port, std::uint8_t value) override { log.push_back("outb " + hex(port) + " " + hex(value)); }
    void writeWord(std::uint16_t port, std::uint16_t value) override { log.push_back("outw " + hex(port) + " " + hex(value)); }
    void writeDword(std::uint16_t port, std::uint32_t value) override {
        log.push_back("outl " + hex(port) + " " + hex(value));
        if (port == 0xCF8) {
            address = value;
        } else if (port == 0xCFC) {
            config[address] = value;
        }
    }
};

struct Channels final : DeviceManager {
    std::map<std::uint16_t, bool> freeChannels;  // absent: free
    std::vector<std::uint16_t> asked;
    int removals = 0;
    std::vector<StorageController> controllers(ControllerClass) override { return {}; }
    bool removeCdromDevices(std::vector<std::string>&) override {
        ++removals;
        return true;
    }
    bool restoreCdromDevices() override { return true; }
    ChannelAccess channelAccess(std::uint16_t base) override {
        asked.push_back(base);
        auto it = freeChannels.find(base);
        const bool isFree = it == freeChannels.end() || it->second;
        return {isFree, isFree ? "" : "channel 0x" + hex(base) + " still carries sda"};
    }
};

struct Rig {
    Rig() {
        ports.config[0x80000000] = 0x06301039;  // host bridge
        ports.config[0x80000008] = 0x06000000;  // its class: bridge
        ports.config[0x80000900] = 0x55131039;  // IDE function
        ports.config[0x80000908] = 0x01018A00;  // its class: IDE controller
        ports.config[0x80000940] = 0x11223344;
    }
    // Sends a request; the answer as it came back and whether the request was taken.
    std::pair<bool, Bytes> send(MtkRequest request, const Bytes& input) {
        Bytes answer(shapeOf(request).outputSize, 0xEE);
        const bool taken = driver.request(request, input, answer);
        return {taken, answer};
    }
    VirtualClock clock;
    PciPorts ports;
    Channels channels;
    LinuxMtkPortDriver driver{ports, clock, channels};
};

TEST(LinuxMtkPortDriver, OpenMeansPortAccessIsReady) {
    struct Case {
        const char* name;
        bool ready;
        std::uint32_t error;
        const char* refusal;
    };
    const Case cases[] = {
        {"granted", true, 0, ""},
        {"refused: access denied with the reason", false, 5,
         "port access refused by the kernel: it needs root or CAP_SYS_RAWIO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.ports.isReady = c.ready;
        EXPECT_EQ(rig.driver.open(), c.error);
        EXPECT_EQ(rig.driver.refusal(), c.refusal);
        const auto [taken, answer] = rig.send(MtkRequest::IOCTL_MTK_READ_PORT, le32s({0xCF8, 0, 3, 0}));
        EXPECT_EQ(taken, c.ready);
        if (!c.ready) {
            EXPECT_TRUE(rig.ports.log.empty()) << "nothing is sent before it is open";
        }
    }
}

TEST(LinuxMtkPortDriver, ConfigurationCycles) {
    struct Step {
        MtkRequest request;
        Bytes input;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool lastTaken;
        Bytes lastAnswer;  // empty: not checked
        std::vector<std::string> ports;
    };
    using R = MtkRequest;
    const Case cases[] = {
        {"a read: address and data back to back",
         {{R::IOCTL_MTK_WRITE_PORT, le32s({0xCF8, 0x80000900, 3, 0})}, {R::IOCTL_MTK_READ_PORT, le32s({0xCFC, 0, 3, 0})}},
         true, le32s({0x55131039}), {"outl CF8 80000900", "inl CFC"}},
        {"CF8h reads back what was written, without a port access",
         {{R::IOCTL_MTK_WRITE_PORT, le32s({0xCF8, 0x80000940, 3, 0})}, {R::IOCTL_MTK_READ_PORT, le32s({0xCF8, 0, 3, 0})}},
         true, le32s({0x80000940}), {}},
        {"a timing register of the IDE function is written",
         {{R::IOCTL_MTK_WRITE_PORT, le32s({0xCF8, 0x80000940, 3, 0})},
          {R::IOCTL_MTK_WRITE_PORT, le32s({0xCFC, 0x11220503, 3, 0})}},
         true, {}, {"outl CF8 80000908", "inl CFC", "outl CF8 80000940", "outl CFC 11220503"}},
        {"the 9x write request reaches the same register",
         {{R::IOCTL_MTK_WRITE_PCI_CONFIG, le32s({0x80000944, 0x05037788})}},
         true, {}, {"outl CF8 80000908", "inl CFC", "outl CF8 80000944", "outl CFC 5037788"}},
        {"the 9x read request answers in word 1",
         {{R::IOCTL_MTK_READ_PCI_CONFIG, le32s({0x80000940, 0})}},
         true, le32s({0x80000940, 0x11223344}), {"outl CF8 80000940", "inl CFC"}},
        {"the command register of the IDE function is not written",
         {{R::IOCTL_MTK_WRITE_PORT, le32s({0xCF8, 0x80000904, 3, 0})},
          {R::IOCTL_MTK_WRITE_PORT, le32s({0xCFC, 0x00000000, 3, 0})}},
         false, {}, {"outl CF8 80000908", "inl CFC"}},
        {"register 40h of a bridge is not written",
         {{R::IOCTL_MTK_WRITE_PCI_CONFIG, le32s({0x80000040, 0x0503})}}, false, {}, {"outl CF8 80000008", "inl CFC"}},
        {"nothing is written to an absent function",
         {{R::IOCTL_MTK_WRITE_PCI_CONFIG, le32s({0x8000F940, 0x0503})}}, false, {}, {"outl CF8 8000F908", "inl CFC"}},
        {"a data access without the enable bit",
         {{R::IOCTL_MTK_WRITE_PORT, le32s({0xCF8, 0x00000940, 3, 0})}, {R::IOCTL_MTK_READ_PORT, le32s({0xCFC, 0, 3, 0})}},
         false, le32s({0xEEEEEEEE}), {}},
        {"any other port is refused",
         {{R::IOCTL_MTK_WRITE_PORT, le32s({0x1F7, 0xEC, 3, 0})}, {R::IOCTL_MTK_READ_PORT, le32s({0x80, 0, 3, 0})}}, false,
         le32s({0xEEEEEEEE}), {}},
        {"a byte-wide access is refused",
         {{R::IOCTL_MTK_WRITE_PORT, le32s({0xCF8, 0x80000900, 3, 0})}, {R::IOCTL_MTK_READ_PORT, le32s({0xCFC, 0, 1, 0})}},
         false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_EQ(rig.driver.open(), 0u);
        rig.ports.log.clear();
        std::pair<bool, Bytes> last;
        for (const Step& step : c.steps) {
            last = rig.send(step.request, step.input);
        }
        EXPECT_EQ(last.first, c.lastTaken);
        if (!c.lastAnswer.empty()) {
            EXPECT_EQ(last.second, c.lastAnswer);
        }
        EXPECT_EQ(rig.ports.log, c.ports);
    }
}

TEST(LinuxMtkPortDriver, AChannelTheSystemKeepsIsNeverTouched) {
    Rig rig;
    rig.channels.freeChannels[0x1F0] = false;
    ASSERT_EQ(rig.driver.open(), 0u);
    rig.ports.log.clear();
    const auto [taken, ok] = rig.send(MtkRequest::IOCTL_MTK_CHANGE_DEVICE, le32s({0x1F0, 0xB0, 1, 0}));
    EXPECT_TRUE(taken);
    EXPECT_EQ(ok, le32s({0}));
    EXPECT_EQ(rig.channels.asked, std::vector<std::uint16_t>{0x1F0});
    Bytes probe(520, 0);
    const auto [probeTaken, answer] = rig.send(MtkRequest::IOCTL_MTK_PROBE_DEVICE, probe);
    EXPECT_TRUE(probeTaken);
    Bytes expected(520, 0);
    expected[512] = 1;  // finished, no device (kind 0)
    EXPECT_EQ(answer, expected);
    for (MtkRequest request : {MtkRequest::IOCTL_MTK_START_UNIT, MtkRequest::IOCTL_MTK_ATA_SOFTRESET}) {
        const auto [t, a] = rig.send(request, {});
        EXPECT_EQ(a, (Bytes{0xEE, 0xEE, 0xEE, 0xEE})) << "no answer for an unreachable position";
        EXPECT_FALSE(t);
    }
    EXPECT_TRUE(rig.ports.log.empty()) << "not one port access";
}

TEST(LinuxMtkPortDriver, PositionsOutsideTheChannelTableAreNotAddressed) {
    struct Case {
        const char* name;
        Bytes input;
    };
    const Case cases[] = {
        {"select byte E0h", le32s({0x1F0, 0xE0, 1, 0})},
        {"base 0", le32s({0, 0xA0, 1, 0})},
        {"base beyond the port space", le32s({0x10000, 0xA0, 1, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        ASSERT_EQ(rig.driver.open(), 0u);
        const auto [taken, ok] = rig.send(MtkRequest::IOCTL_MTK_CHANGE_DEVICE, c.input);
        EXPECT_TRUE(taken);
        EXPECT_EQ(ok, le32s({0}));
        EXPECT_TRUE(rig.channels.asked.empty());
    }
}

TEST(LinuxMtkPortDriver, FlashRequestsAnswerNotOkWithoutAPortAccess) {
    struct Case {
        MtkRequest request;
        Bytes input;
        Bytes answer;
    };
    Bytes block(140, 0);
    block[8] = 0x5A;
    const Case cases[] = {
        {MtkRequest::IOCTL_MTK_IDENTIFY_FLASHMEM, le32s({0, 0, 0, 0}), le32s({0, 0, 0, 0})},
        {MtkRequest::IOCTL_MTK_IDENTIFY_FLASHMEM, le32s({0, 0, 1, 0}), le32s({0, 0, 1, 0})},
        {MtkRequest::IOCTL_MTK_READ_FLASHMEM, le32s({0x100, 0, 1, 0}), le32s({0x100, 0, 1, 0})},
        {MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM, Bytes(140, 0), Bytes(260, 0)},
        {MtkRequest::IOCTL_MTK_WRITE_FLASHMEM, block, le32s({0})},
        {MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK, block, le32s({0})},
        {MtkRequest::IOCTL_MTK_ERASE_FLASHMEM, le32s({0, 0, 1, 0}), le32s({0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.request));
        Rig rig;
        ASSERT_EQ(rig.driver.open(), 0u);
        rig.send(MtkRequest::IOCTL_MTK_CHANGE_DEVICE, le32s({0x170, 0xA0, 1, 0}));
        rig.ports.log.clear();
        const auto [taken, answer] = rig.send(c.request, c.input);
        EXPECT_TRUE(taken);
        EXPECT_EQ(answer, c.answer);
        EXPECT_TRUE(rig.ports.log.empty());
    }
}

TEST(LinuxMtkPortDriver, RecordsOfTheWrongSizeAreRefused) {
    Rig rig;
    ASSERT_EQ(rig.driver.open(), 0u);
    Bytes shortAnswer(3, 0);
    EXPECT_FALSE(rig.driver.request(MtkRequest::IOCTL_MTK_CHANGE_DEVICE, le32s({0x1F0, 0xA0, 1, 0}), shortAnswer));
    Bytes answer(4, 0);
    EXPECT_FALSE(rig.driver.request(MtkRequest::IOCTL_MTK_CHANGE_DEVICE, le32s({0x1F0, 0xA0, 1}), answer));
    EXPECT_TRUE(rig.channels.asked.empty());
}

}  // namespace
}  // namespace tindle::linux_platform
