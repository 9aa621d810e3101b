// The chipset controller preset.
#include "sim/controller_config.h"

namespace tindle::sim {

ControllerConfig chipsetIdeController() {
    return {ControllerClass::IdeController, "0000:00:01.1", "ata_piix", {{0x1F0, 0x3F6}, {0x170, 0x376}}};
}

}  // namespace tindle::sim
