// Probing positions on the free channels.
#include "lowlevel/port_scan.h"

#include <cstdio>

namespace tindle {
namespace {

constexpr std::uint16_t kPrimary = 0x1F0;
constexpr std::uint16_t kSecondary = 0x170;
constexpr std::uint16_t kLegacyControlOffset = 0x206;
constexpr unsigned kChannelPorts = 8;

std::string hexPort(std::uint16_t port) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(port));
    return text;
}

void scanControllers(PortAtapi& port, DeviceManager& manager, ControllerClass kind, PortScanResult& result,
                     int& listed) {
    const std::vector<StorageController> controllers = manager.controllers(kind);
    listed = static_cast<int>(controllers.size());
    for (const StorageController& controller : controllers) {
        for (std::size_t i = 0; i < controller.ranges.size(); ++i) {
            const PortRange& range = controller.ranges[i];
            if (range.last < range.first || range.last - range.first + 1u != kChannelPorts) {
                continue;
            }
            if (kind == ControllerClass::IdeController && (range.first == kPrimary || range.first == kSecondary)) {
                continue;
            }
            AtaChannel channel{range.first, std::nullopt};
            if (i < controller.controlPorts.size()) {
                channel.controlPort = controller.controlPorts[i];
            }
            if (!channel.controlPort) {
                channel.controlPort = legacyControlPort(range.first);
            }
            probeChannel(port, manager, channel, result);
        }
    }
}

}  // namespace

std::optional<std::uint16_t> legacyControlPort(std::uint16_t commandBase) {
    if (commandBase != kPrimary && commandBase != kSecondary) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(commandBase + kLegacyControlOffset);
}

void probeChannel(PortAtapi& port, DeviceManager& manager, const AtaChannel& channel, PortScanResult& result) {
    const ChannelAccess access = manager.channelAccess(channel.commandBase);
    if (!access.free) {
        result.skipped.push_back("channel " + hexPort(channel.commandBase) + " skipped: " + access.reason);
        return;
    }
    if (!channel.controlPort) {
        result.skipped.push_back("channel " + hexPort(channel.commandBase) +
                                 " skipped: its device control port is not known, so its interrupts could not be "
                                 "kept from the system");
        return;
    }
    const ChannelInterruptsOff quiet(port.ports(), *channel.controlPort);
    for (const std::uint8_t select : {kSelectSlave, kSelectMaster}) {
        std::string text;
        if (port.IdentifyPortDevice(channel.commandBase, select, text)) {
            result.devices.push_back({channel, select, std::move(text)});
        }
    }
}

PortScanResult scanPortDevices(PortAtapi& port, DeviceManager& manager) {
    PortScanResult result;
    for (const std::uint16_t base : {kPrimary, kSecondary}) {
        probeChannel(port, manager, {base, legacyControlPort(base)}, result);
    }
    scanControllers(port, manager, ControllerClass::IdeController, result, result.ideControllers);
    scanControllers(port, manager, ControllerClass::ScsiAdapter, result, result.scsiAdapters);
    return result;
}

}  // namespace tindle
