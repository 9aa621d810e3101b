// The PCI configuration space on the bench's ports, by configuration mechanism #1: the
// address register at CF8h (dword accesses only, enable bit 31), the data window at CFCh..CFFh,
// all ones where no function answers, the read-only identification bytes, the boards with and
// without the SiS 5513, and the record of what was written to its timing registers.
#include "sim/pci_config_space.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/bench.h"
#include "sim/pci_chipsets.h"
#include "system/virtual_clock.h"

namespace tindle::sim {
namespace {

constexpr std::uint16_t kAddressPort = 0xCF8;
constexpr std::uint16_t kDataPort = 0xCFC;

constexpr std::uint32_t configAddress(std::uint32_t device, std::uint32_t function, std::uint32_t reg) {
    return 0x80000000u | (device << 11) | (function << 8) | reg;
}

std::uint32_t readConfig(PortIo& ports, std::uint32_t address) {
    ports.writeDword(kAddressPort, address);
    return ports.readDword(kDataPort);
}

TEST(PciConfigSpace, BoardsAnswerTheirIdentificationDwords) {
    struct Case {
        const char* name;
        PciChipset chipset;
        std::uint32_t hostBridge;  // 00:00.0 register 0
        std::uint32_t ideFunction;  // 00:01.1 register 0
        std::uint32_t sisTiming40;  // 00:01.1 register 40h
    };
    const Case cases[] = {
        {"Intel board", PciChipset::Intel, 0x12378086, 0x70108086, 0x00000000},
        {"SiS board", PciChipset::Sis, 0x55971039, 0x55131039, 0x0B020A01},
        {"SiS board without the IDE function", PciChipset::SisWithoutIde, 0x55971039, 0xFFFFFFFF, 0xFFFFFFFF},
        {"no board", PciChipset::None, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        VirtualClock clock;
        Bench bench(clock);
        bench.pci().setFunctions(pciChipsetFunctions(k.chipset));
        PortIo& ports = bench.ports();
        EXPECT_EQ(readConfig(ports, configAddress(0, 0, 0x00)), k.hostBridge);
        EXPECT_EQ(readConfig(ports, configAddress(1, 1, 0x00)), k.ideFunction);
        EXPECT_EQ(readConfig(ports, configAddress(1, 1, 0x40)), k.sisTiming40);
        EXPECT_EQ(readConfig(ports, configAddress(7, 1, 0x00)), 0xFFFFFFFFu);  // nothing at device 7
        EXPECT_EQ(readConfig(ports, 0x80010000u), 0xFFFFFFFFu);                // nothing on bus 1
    }
}

TEST(PciConfigSpace, MechanismOneDecodesAsTheStandardSays) {
    VirtualClock clock;
    Bench bench(clock);
    bench.pci().setFunctions(pciChipsetFunctions(PciChipset::Sis, {0x44332211, 0x88776655}));
    PortIo& ports = bench.ports();

    // Disabled (bit 31 clear): the data window is ordinary I/O and nothing answers.
    ports.writeDword(kAddressPort, 0x00000840);
    EXPECT_EQ(ports.readDword(kAddressPort), 0x00000840u);
    EXPECT_EQ(ports.readDword(kDataPort), 0xFFFFFFFFu);

    // The address register keeps bits 31 and 23..2; bits 30..24 and 1..0 read 0.
    ports.writeDword(kAddressPort, 0xFF000943);
    EXPECT_EQ(ports.readDword(kAddressPort), 0x80000940u);
    // Bytes and words of the selected dword through CFCh..CFFh (register 40h of 00:01.1).
    EXPECT_EQ(ports.readByte(0xCFC), 0x11);
    EXPECT_EQ(ports.readByte(0xCFF), 0x44);
    EXPECT_EQ(ports.readWord(0xCFE), 0x4433);
    // A byte or word at CF8h is not the address register.
    ports.writeByte(kAddressPort, 0x00);
    ports.writeWord(kAddressPort, 0x0000);
    EXPECT_EQ(ports.readDword(kAddressPort), 0x80000940u);
    EXPECT_EQ(ports.readByte(kAddressPort), 0xFF);

    // The identification dword is read-only; the timing registers take what is written.
    ports.writeDword(kAddressPort, configAddress(1, 1, 0x00));
    ports.writeDword(kDataPort, 0x12345678);
    EXPECT_EQ(readConfig(ports, configAddress(1, 1, 0x00)), 0x55131039u);
    ports.writeDword(kAddressPort, configAddress(1, 1, 0x44));
    ports.writeWord(0xCFE, 0x0503);
    EXPECT_EQ(readConfig(ports, configAddress(1, 1, 0x44)), 0x05036655u);
}

TEST(PciConfigSpace, WritesToTheSisTimingRegistersAreRecorded) {
    VirtualClock clock;
    Bench bench(clock);
    bench.pci().setFunctions(pciChipsetFunctions(PciChipset::Sis));
    PortIo& ports = bench.ports();
    ports.writeDword(kAddressPort, configAddress(1, 1, 0x40));
    ports.writeDword(kDataPort, 0x0B020503);
    ports.writeDword(kAddressPort, configAddress(1, 1, 0x44));
    ports.writeByte(0xCFD, 0x77);
    ports.writeDword(kAddressPort, configAddress(9, 1, 0x40));
    ports.writeDword(kDataPort, 0xDEADBEEF);  // nobody there: not recorded

    const std::vector<PciWrite> writes = bench.pci().writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].device, 1);
    EXPECT_EQ(writes[0].function, 1);
    EXPECT_EQ(writes[0].reg, 0x40);
    EXPECT_EQ(writes[0].bytes, 4u);
    EXPECT_EQ(writes[0].value, 0x0B020503u);
    EXPECT_EQ(writes[1].reg, 0x45);
    EXPECT_EQ(writes[1].bytes, 1u);
    EXPECT_EQ(writes[1].value, 0x77u);
    EXPECT_EQ(bench.pci().registerAt(1, 1, 0x40), 0x0B020503u);
    EXPECT_EQ(bench.pci().registerAt(1, 1, 0x44), 0x0D047703u);
}

TEST(PciConfigSpace, TheIdeChannelsStillAnswerBesideIt) {
    VirtualClock clock;
    Bench bench(clock);
    PortIo& ports = bench.ports();
    ports.writeDword(kAddressPort, configAddress(0, 0, 0));
    EXPECT_EQ(ports.readByte(0x1F7), 0xFF);  // an empty channel floats
    EXPECT_EQ(ports.readDword(kDataPort), 0x12378086u);
}

}  // namespace
}  // namespace tindle::sim
