// The bench's mainboards as data: each chipset's functions with their identification dwords.
#include "sim/pci_chipsets.h"

#include <array>

namespace tindle::sim {
namespace {

struct ChipsetName {
    PciChipset chipset;
    std::string_view name;
};
// Both name lookups below walk this one table, so a chipset missing from it prints as "none" and
// cannot be parsed.
constexpr std::array kNames{
    ChipsetName{PciChipset::None, "none"},
    ChipsetName{PciChipset::Intel, "intel"},
    ChipsetName{PciChipset::Sis, "sis"},
    ChipsetName{PciChipset::SisWithoutIde, "sis-without-ide"},
};

constexpr std::uint32_t kHostBridgeClass = 0x06000000;
constexpr std::uint32_t kIsaBridgeClass = 0x06010000;
constexpr std::uint8_t kMultiFunction = 0x80;

}  // namespace

std::string_view pciChipsetName(PciChipset chipset) {
    for (const ChipsetName& n : kNames) {
        if (n.chipset == chipset) {
            return n.name;
        }
    }
    return "none";
}

// The match is exact, with no case folding; an unknown name gives nullopt.
std::optional<PciChipset> pciChipsetFromName(std::string_view name) {
    for (const ChipsetName& n : kNames) {
        if (n.name == name) {
            return n.chipset;
        }
    }
    return std::nullopt;
}

std::vector<PciFunctionConfig> pciChipsetFunctions(PciChipset chipset, SisIdeTiming timing) {
    switch (chipset) {
        case PciChipset::None:
            return {};
        case PciChipset::Intel:
            // Each entry lists device, function, vendor id, device id, class/revision dword,
            // header type, then extra registers.
            return {
                {0, 0, 0x8086, 0x1237, kHostBridgeClass | 0x02, 0x00, {}},
                {1, 0, 0x8086, 0x7000, kIsaBridgeClass, kMultiFunction, {}},
                // Legacy-mode IDE, bus master: programming interface 80h.
                {1, 1, 0x8086, 0x7010, 0x01018000, 0x00, {}},
            };
        case PciChipset::Sis:
        case PciChipset::SisWithoutIde: {
            std::vector<PciFunctionConfig> functions{
                {0, 0, 0x1039, 0x5597, kHostBridgeClass, 0x00, {}},
                {kSisIdeDevice, 0, 0x1039, 0x0008, kIsaBridgeClass, kMultiFunction, {}},
            };
            // SisWithoutIde keeps the multi-function bit on device 1, but function 1 is absent and
            // reads back all ones.
            if (chipset == PciChipset::Sis) {
                // The timing dwords start at 40h and 44h, the registers SisIdeTiming describes.
                functions.push_back({kSisIdeDevice, kSisIdeFunction, 0x1039, 0x5513, 0x01018AD0, 0x00,
                                     {{0x40, timing.primary}, {0x44, timing.secondary}}});
            }
            return functions;
        }
    }
    // Reached only for a value outside the enumerators; it returns no functions.
    return {};
}

}  // namespace tindle::sim
