// A bench file for the MTK route: the mainboard's PCI chipset with the SiS timing dwords, the
// port driver's open result and request faults, a drive's parallel chip with a worn cell, and
// its DMA modes; and the refusals of each field, with the field named.
#include <gtest/gtest.h>

#include <string>

#include "sim/bench.h"
#include "sim/mtk_requests.h"
#include "sim/sim_mtk_port_driver.h"
#include "system/virtual_clock.h"

namespace tindle::sim {
namespace {

using test::le32s;

constexpr const char* kText = R"({
  "pci": {"chipset": "sis", "timing40": "11223344", "timing44": "55667788"},
  "mtkDriver": {"faults": [{"request": "IOCTL_MTK_ERASE_FLASHMEM", "nth": 1, "times": 2}]},
  "drives": [
    {"ide": {"channel": "0x170", "device": "slave", "multiwordDmaSelected": "02", "ultraDmaSelected": "00"},
     "flash": {"size": 131072},
     "parallelFlash": {"chip": "SST39SF010A", "stuckBits": [{"address": 4096, "mask": "80"}]}}
  ]
})";

TEST(MtkBenchFile, LoadsTheBoardTheDriverAndTheChip) {
    VirtualClock clock;
    const BenchLoad load = Bench::fromJson(kText, ".", clock);
    ASSERT_NE(load.bench, nullptr) << load.error;
    Bench& bench = *load.bench;
    EXPECT_EQ(bench.pci().registerAt(1, 1, 0x00), 0x55131039u);
    EXPECT_EQ(bench.pci().registerAt(1, 1, 0x40), 0x11223344u);
    EXPECT_EQ(bench.pci().registerAt(1, 1, 0x44), 0x55667788u);

    SimMtkPortDriver& driver = bench.mtkPortDriver();
    ASSERT_EQ(driver.open(), 0u);
    test::changeDevice(driver, 0x170, 0xB0);
    EXPECT_EQ(test::identifyFlash(driver, 0).out, le32s({0xBF, 0xB5, 0, 1}));
    EXPECT_EQ(test::readFlash(driver, 4096).out, le32s({4096, 0xFF, 1, 1}));
    EXPECT_EQ(test::erase(driver, 0).out, le32s({0}));  // the two faults
    EXPECT_EQ(test::erase(driver, 0).out, le32s({0}));
    EXPECT_EQ(test::erase(driver, 0).out, le32s({1}));
    const std::vector<std::uint8_t> zeros(128, 0);
    EXPECT_EQ(test::writeBlock(driver, MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK, 4096, zeros).out, le32s({1}));
    EXPECT_EQ(test::readFlash(driver, 4096).out, le32s({4096, 0x80, 1, 1}));  // bit 7 is worn
    const test::Answer id = test::atapiIdentify(driver);
    EXPECT_EQ(id.out[127], 0x02);
    EXPECT_EQ(id.out[177], 0x00);
}

TEST(MtkBenchFile, TheDriverRefusesToOpenWhenTheFileSaysSo) {
    VirtualClock clock;
    const BenchLoad load = Bench::fromJson(
        R"({"mtkDriver": {"open": "denied", "reason": "the port driver needs root"}, "drives": []})", ".", clock);
    ASSERT_NE(load.bench, nullptr) << load.error;
    EXPECT_EQ(load.bench->mtkPortDriver().open(), 5u);
    EXPECT_EQ(load.bench->mtkPortDriver().refusal(), "the port driver needs root");
}

TEST(MtkBenchFile, BoardsByName) {
    struct Case {
        const char* name;
        const char* pci;
        std::uint32_t hostBridge;
        std::uint32_t ide;
    };
    const Case cases[] = {
        {"no pci key: the Intel board", "", 0x12378086, 0x70108086},
        {"intel", R"("pci": {"chipset": "intel"},)", 0x12378086, 0x70108086},
        {"sis", R"("pci": {"chipset": "sis"},)", 0x55971039, 0x55131039},
        {"sis without its IDE function", R"("pci": {"chipset": "sis-without-ide"},)", 0x55971039, 0xFFFFFFFF},
        {"none", R"("pci": {"chipset": "none"},)", 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        VirtualClock clock;
        const BenchLoad load = Bench::fromJson(std::string("{") + k.pci + R"("drives": []})", ".", clock);
        ASSERT_NE(load.bench, nullptr) << load.error;
        EXPECT_EQ(load.bench->pci().registerAt(0, 0, 0), k.hostBridge);
        EXPECT_EQ(load.bench->pci().registerAt(1, 1, 0), k.ide);
    }
}

TEST(MtkBenchFile, RefusesWhatDoesNotFit) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const auto drive = [](const std::string& members) { return R"({"drives": [{)" + members + "}]}"; };
    const Case cases[] = {
        {"unknown chipset", R"({"pci": {"chipset": "via"}, "drives": []})",
         "bench file: pci.chipset: unknown chipset \"via\" (known: none, intel, sis, sis-without-ide)"},
        {"timing on the Intel board", R"({"pci": {"timing40": "00000000"}, "drives": []})",
         "bench file: pci.timing40: only the sis chipset has IDE timing registers"},
        {"timing of 3 bytes", R"({"pci": {"chipset": "sis", "timing44": "112233"}, "drives": []})",
         "bench file: pci.timing44: expected a dword in 8 hex digits"},
        {"open neither ok nor denied", R"({"mtkDriver": {"open": "maybe"}, "drives": []})",
         "bench file: mtkDriver.open: \"ok\" or \"denied\""},
        {"a reason without a refusal", R"({"mtkDriver": {"reason": "x"}, "drives": []})",
         "bench file: mtkDriver.reason: only for \"denied\""},
        {"unknown request", R"({"mtkDriver": {"faults": [{"request": "IOCTL_MTK_FLY"}]}, "drives": []})",
         "bench file: mtkDriver.faults[0].request: unknown request \"IOCTL_MTK_FLY\""},
        {"fault counted from 0",
         R"({"mtkDriver": {"faults": [{"request": "IOCTL_MTK_START_UNIT", "nth": 0}]}, "drives": []})",
         "bench file: mtkDriver.faults[0].nth: must be a whole number within 1..4294967295"},
        {"unknown parallel chip", drive(R"("parallelFlash": {"chip": "28F512"})"),
         "bench file: drives[0].parallelFlash.chip: unknown chip \"28F512\" (known: SST39SF010A, SST39SF512, "
         "SST39VF040, M29W400BB, Am29F040B, W29C020, AT29C010A)"},
        {"chip larger than the flash", drive(R"("flash": {"size": 65536}, "parallelFlash": {"chip": "W29C020"})"),
         "bench file: drives[0].parallelFlash.chip: the W29C020 holds 262144 bytes, the drive's flash 65536"},
        {"worn cell beyond the chip",
         drive(R"("flash": {"size": 65536}, "parallelFlash": {"chip": "SST39SF512", "stuckBits": [{"address": 65536, "mask": "01"}]})"),
         "bench file: drives[0].parallelFlash.stuckBits[0].address: must be a whole number within 0..65535"},
        {"a DMA mode that does not exist", drive(R"("ide": {"multiwordDmaSupported": "0F"})"),
         "bench file: drives[0].ide.multiwordDmaSupported: modes 0..2 only"},
        {"a selected mode not offered", drive(R"("ide": {"ultraDmaSupported": "03", "ultraDmaSelected": "04"})"),
         "bench file: drives[0].ide.ultraDmaSelected: selects a mode the drive does not offer"},
    };
    VirtualClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BenchLoad load = Bench::fromJson(c.text, ".", clock);
        EXPECT_EQ(load.bench, nullptr);
        EXPECT_EQ(load.error, c.error);
    }
}

}  // namespace
}  // namespace tindle::sim
