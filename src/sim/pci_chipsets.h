// The PCI functions of bus 0 on the bench's mainboards: an Intel chipset (i440FX host bridge,
// PIIX3 with its IDE function at 00:01.1) and a SiS chipset whose IDE function is the SiS 5513
// (vendor 1039h, device 5513h) with its timing registers at 40h (primary channel) and 44h
// (secondary channel), or the same board without that function.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/pci_config_space.h"

namespace tindle::sim {

enum class PciChipset : std::uint8_t {
    None,           // no function answers
    Intel,          // 8086:1237 host bridge, 8086:7000 ISA bridge, 8086:7010 IDE
    Sis,            // 1039:5597 host bridge, 1039:0008 ISA bridge, 1039:5513 IDE at 00:01.1
    SisWithoutIde,  // the SiS host and ISA bridges, the IDE function absent
};

std::string_view pciChipsetName(PciChipset chipset);  // "none", "intel", "sis", "sis-without-ide"
std::optional<PciChipset> pciChipsetFromName(std::string_view name);

// The SiS 5513's IDE timing dwords as the BIOS left them: register 40h (primary master in
// bits 15..0, slave in 31..16) and 44h (secondary).
struct SisIdeTiming {
    std::uint32_t primary = 0x0B020A01;
    std::uint32_t secondary = 0x0D040C03;
};

inline constexpr std::uint8_t kSisIdeDevice = 1;
inline constexpr std::uint8_t kSisIdeFunction = 1;

std::vector<PciFunctionConfig> pciChipsetFunctions(PciChipset chipset, SisIdeTiming timing = {});

}  // namespace tindle::sim
