// Finding drives by probing IDE positions through their ports: the standard channels, then the
// 8-port ranges of the system's IDE controllers and SCSI adapters. Only channels the device
// manager says are free are touched, and only with their interrupts kept off; each channel
// left alone gets a message naming it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lowlevel/device_manager.h"
#include "lowlevel/port_atapi.h"

namespace tindle {

struct AtaChannel {
    std::uint16_t commandBase = 0;
    std::optional<std::uint16_t> controlPort;  // its device control register; none: not known
};

// The device control register of a legacy channel (command base + 206h: 3F6h, 376h); none for
// any other command base.
std::optional<std::uint16_t> legacyControlPort(std::uint16_t commandBase);

struct FoundPortDevice {
    AtaChannel channel;
    std::uint8_t select = kSelectMaster;
    std::string idText;  // IdentifyPortDevice's text
};

struct PortScanResult {
    std::vector<FoundPortDevice> devices;  // in probe order
    int ideControllers = 0;                // controllers listed, probed or not
    int scsiAdapters = 0;
    std::vector<std::string> skipped;      // one line per channel left alone
};

// Probes the slave and then the master of one channel, when the channel is free and its
// control port known; otherwise adds a line to `result.skipped`.
void probeChannel(PortAtapi& port, DeviceManager& manager, const AtaChannel& channel, PortScanResult& result);

// 1F0h and then 170h; then each IDE controller's 8-port ranges in order, except those at 1F0h
// and 170h (the standard channels were probed already); then each SCSI adapter's, none
// excepted.
PortScanResult scanPortDevices(PortAtapi& port, DeviceManager& manager);

}  // namespace tindle
