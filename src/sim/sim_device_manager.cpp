// Controllers, removal and return of the drives, and channel access on the bench.
#include "sim/sim_device_manager.h"

#include <cstdio>

#include "sim/bench.h"

namespace tindle::sim {
namespace {

constexpr std::size_t kMostRanges = 8;

std::string hexPort(std::uint16_t port) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(port));
    return text;
}

std::string positionName(bool slave) {
    return slave ? "device 1" : "device 0";
}

}  // namespace

std::vector<StorageController> SimDeviceManager::controllers(ControllerClass kind) {
    std::vector<StorageController> listed;
    for (const ControllerConfig& c : bench_.controllerList()) {
        if (c.kind != kind) {
            continue;
        }
        StorageController controller{c.instanceId, c.driverKey, {}, {}};
        for (const ChannelPorts& ports : c.channels) {
            if (controller.ranges.size() == kMostRanges) {
                break;
            }
            controller.ranges.push_back({ports.command, static_cast<std::uint16_t>(ports.command + 7)});
            controller.controlPorts.push_back(ports.control);
        }
        listed.push_back(std::move(controller));
    }
    return listed;
}

bool SimDeviceManager::removeCdromDevices(std::vector<std::string>& messages) {
    bool all = true;
    for (std::size_t i = 0; i < bench_.driveCount(); ++i) {
        if (bench_.takenAway(i)) {
            continue;
        }
        const DriveConfig& config = bench_.drive(i).config();
        if (config.removalRefused) {
            messages.push_back(config.driveRoot + ": the system did not give the device up");
            all = false;
            continue;
        }
        const auto& seat = config.ata.seat;
        bool mountedBeside = false;
        for (std::size_t d = 0; seat && d < bench_.diskCount(); ++d) {
            const DiskConfig& disk = bench_.disk(d).config();
            if (disk.seat.commandBase == seat->commandBase && !disk.mountedAt.empty()) {
                messages.push_back(config.driveRoot + " is left with the system: the channel at " +
                                   hexPort(seat->commandBase) + " also carries " + disk.name +
                                   ", which holds the mounted filesystem " + disk.mountedAt);
                mountedBeside = true;
            }
        }
        if (mountedBeside) {
            all = false;
            continue;
        }
        bench_.setTakenAway(i, true);
        takenAway_.push_back(i);
    }
    return all;
}

bool SimDeviceManager::restoreCdromDevices() {
    for (const std::size_t i : takenAway_) {
        bench_.setTakenAway(i, false);
    }
    takenAway_.clear();
    return true;
}

ChannelAccess SimDeviceManager::channelAccess(std::uint16_t commandBase) {
    std::vector<std::string> holders;
    for (std::size_t i = 0; i < bench_.driveCount(); ++i) {
        const DriveConfig& config = bench_.drive(i).config();
        if (config.ata.seat && config.ata.seat->commandBase == commandBase && !bench_.takenAway(i)) {
            holders.push_back(config.driveRoot + " (" + positionName(config.ata.seat->slave) +
                              ") is still in the system's use");
        }
    }
    for (std::size_t d = 0; d < bench_.diskCount(); ++d) {
        const DiskConfig& disk = bench_.disk(d).config();
        if (disk.seat.commandBase == commandBase) {
            holders.push_back(disk.name + " (" + positionName(disk.seat.slave) + ") is a disk the system uses");
        }
    }
    if (holders.empty()) {
        return {true, {}};
    }
    std::string reason = "channel " + hexPort(commandBase) + ": ";
    for (std::size_t k = 0; k < holders.size(); ++k) {
        reason += (k == 0 ? "" : "; ") + holders[k];
    }
    return {false, reason};
}

}  // namespace tindle::sim
