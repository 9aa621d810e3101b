// A storage controller of the bench: its class, the system's names for it and its channels'
// ports. The device manager lists it; the IDE bus decodes its channels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lowlevel/device_manager.h"

namespace tindle::sim {

struct ChannelPorts {
    std::uint16_t command = 0;             // first of the 8 command-block ports
    std::optional<std::uint16_t> control;  // device control / alternate status; none: not decoded
};

struct ControllerConfig {
    ControllerClass kind = ControllerClass::IdeController;
    std::string instanceId;  // "0000:00:01.1"
    std::string driverKey;   // "ata_piix"; empty: no driver bound
    std::vector<ChannelPorts> channels;
};

// The chipset's own IDE controller in legacy mode: 1F0h/3F6h and 170h/376h.
ControllerConfig chipsetIdeController();

}  // namespace tindle::sim
