// The Linux device manager: which channels carry what, taking CD-ROM devices from the kernel
// and giving them back, and whether a channel's ports are free.
#include "platform/linux/linux_device_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/linux/storage_topology.h"

namespace tindle::linux_platform {
namespace {

namespace fs = std::filesystem;

constexpr double kPollSeconds = 0.02;

constexpr std::uint32_t kSubclassMask = 0xFFFF00;
constexpr std::uint32_t kIdeController = 0x010100;
constexpr std::uint32_t kScsiController = 0x010000;
constexpr std::uint32_t kRaidController = 0x010400;
constexpr std::uint32_t kSasController = 0x010700;

std::string readLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string hexPort(unsigned port) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", port);
    return text;
}

bool isListed(const PciStorageDevice& device, ControllerClass kind) {
    const std::uint32_t subclass = device.classCode & kSubclassMask;
    switch (kind) {
        case ControllerClass::IdeController:
            return subclass == kIdeController;
        case ControllerClass::ScsiAdapter:
            return (subclass == kScsiController || subclass == kRaidController || subclass == kSasController) &&
                   !device.scsiHosts.empty();
    }
    return false;
}

bool isListedAtAll(const PciStorageDevice& device) {
    return isListed(device, ControllerClass::IdeController) || isListed(device, ControllerClass::ScsiAdapter);
}

// Channel `index` of the device, as the user reads it: its command block when the ranges and
// the ATA ports pair up one to one, else its port name.
std::string channelName(const PciStorageDevice& device, std::size_t index) {
    const std::string where = device.ataPorts.size() == device.ranges.size()
                                  ? hexPort(device.ranges[index].first)
                                  : device.ataPorts[index].name;
    return "channel " + where + " of " + device.address;
}

std::string describe(const ScsiDeviceNode& node) {
    const std::string name = node.blockName.empty() ? node.hctl : node.blockName;
    return node.label.empty() ? name : name + " (" + node.label + ")";
}

// "sda (ATA QEMU HARDDISK), which holds the root filesystem".
std::string describeWithUse(const ScsiDeviceNode& node, const BlockUsage& usage) {
    const std::string use = usage.useOf(node.blockName);
    return use.empty() ? describe(node) : describe(node) + ", " + use;
}

bool cameBack(const fs::path& root, unsigned long host, const std::string& hctl) {
    const auto directory = scsiHostDirectory(root, host);
    if (!directory) {
        return false;
    }
    for (const ScsiDeviceNode& node : readHostDevices(*directory)) {
        if (node.hctl == hctl && !node.blockName.empty()) {
            std::error_code error;
            // udev makes the node a moment after the sysfs entry.
            return fs::exists(root / "dev" / node.blockName, error);
        }
    }
    return false;
}

bool isGone(const fs::path& root, unsigned long host, const fs::path& directory) {
    std::error_code error;
    const std::string state = readLine(root / "sys" / "class" / "scsi_host" / ("host" + std::to_string(host)) / "state");
    // libata detaches the ATA device in its error handler; the host runs again once that ended.
    return !fs::exists(directory, error) && (state.empty() || state == "running");
}

bool waitFor(Clock& clock, double seconds, const std::function<bool()>& done) {
    const Ticks deadline = clock.now() + clock.ticksFromSeconds(seconds);
    while (!done()) {
        if (clock.now() >= deadline) {
            return false;
        }
        clock.sleepSeconds(kPollSeconds);
    }
    return true;
}

// Scans exactly the address of a device taken before and waits for it; "" when it is back.
std::string scanBack(const fs::path& root, Clock& clock, const SysfsWriter& writer, unsigned long host,
                     const ScsiDeviceNode& address) {
    const fs::path scan = root / "sys" / "class" / "scsi_host" / ("host" + std::to_string(host)) / "scan";
    const std::string text =
        std::to_string(address.channel) + " " + std::to_string(address.target) + " " + std::to_string(address.lun);
    if (const int error = writer(scan, text); error != 0) {
        return "the scan of host" + std::to_string(host) + " failed: " + std::strerror(error);
    }
    if (!waitFor(clock, LinuxDeviceManager::kReturnSeconds, [&] { return cameBack(root, host, address.hctl); })) {
        return address.hctl + " did not come back within " +
               std::to_string(static_cast<int>(LinuxDeviceManager::kReturnSeconds)) + " s";
    }
    return {};
}

}  // namespace

int writeSysfsAttribute(const fs::path& attribute, const std::string& text) {
    const int fd = ::open(attribute.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    // A sysfs store takes the whole text in one write, and its errno is the kernel's answer.
    const ssize_t written = ::write(fd, text.data(), text.size());
    const int error = written == static_cast<ssize_t>(text.size()) ? 0 : (written < 0 ? errno : EIO);
    ::close(fd);
    return error;
}

LinuxDeviceManager::LinuxDeviceManager(fs::path root, Clock& clock, ChangeJournal* journal, SysfsWriter writer)
    : root_(std::move(root)), clock_(clock), journal_(journal), writer_(std::move(writer)) {}

LinuxDeviceManager::~LinuxDeviceManager() {
    if (!taken_.empty()) {
        restoreCdromDevices();
    }
}

std::vector<StorageController> LinuxDeviceManager::controllers(ControllerClass kind) {
    std::vector<StorageController> listed;
    for (const PciStorageDevice& device : readStorageDevices(root_)) {
        if (isListed(device, kind)) {
            listed.push_back({device.address, device.driver, device.ranges, device.controlPorts});
        }
    }
    return listed;
}

bool LinuxDeviceManager::removeCdromDevices(std::vector<std::string>& messages) {
    bool all = true;
    struct Candidate {
        std::string name;
        std::string hctl;
        unsigned long host;
        fs::path directory;
    };
    std::vector<Candidate> candidates;
    const BlockUsage usage = BlockUsage::read(root_);
    for (const PciStorageDevice& device : readStorageDevices(root_)) {
        if (!isListedAtAll(device) || device.driver.empty()) {
            continue;
        }
        for (std::size_t index = 0; index < device.ataPorts.size(); ++index) {
            const AtaPort& port = device.ataPorts[index];
            std::vector<const ScsiDeviceNode*> drives;
            std::vector<std::string> holders;
            for (const ScsiDeviceNode& node : port.devices) {
                if (node.type != kScsiTypeCdrom) {
                    holders.push_back(channelName(device, index) + " also carries " + describeWithUse(node, usage));
                    continue;
                }
                drives.push_back(&node);
                if (const std::string use = usage.useOf(node.blockName); !use.empty()) {
                    holders.push_back(describe(node) + " " + use.substr(use.find(' ') + 1));
                }
            }
            if (drives.empty() || !port.host) {
                continue;
            }
            if (!holders.empty()) {
                // Taking some drives of a channel frees nothing: its ports stay the system's.
                std::string names;
                for (const ScsiDeviceNode* drive : drives) {
                    names += (names.empty() ? "" : " and ") + (drive->blockName.empty() ? drive->hctl : drive->blockName);
                }
                std::string reasons;
                for (const std::string& holder : holders) {
                    reasons += (reasons.empty() ? "" : "; ") + holder;
                }
                messages.push_back(names + (drives.size() == 1 ? " stays" : " stay") + " with the system: " + reasons);
                all = false;
                continue;
            }
            for (const ScsiDeviceNode* drive : drives) {
                const std::string name = drive->blockName.empty() ? drive->hctl : drive->blockName;
                candidates.push_back({name, drive->hctl, *port.host, drive->directory});
            }
        }
    }
    // Last first: giving back goes newest first, so the drives come back in listing order and
    // the kernel, which hands out the lowest free srN, gives each its old name again.
    for (auto candidate = candidates.rbegin(); candidate != candidates.rend(); ++candidate) {
        all = take(candidate->name, candidate->hctl, candidate->host, candidate->directory, messages) && all;
    }
    return all;
}

bool LinuxDeviceManager::take(const std::string& name, const std::string& hctl, unsigned long host,
                              const fs::path& directory, std::vector<std::string>& messages) {
    Taken taken{hctl, host, name, std::nullopt};
    if (journal_ != nullptr) {
        RecordResult recorded = journal_->record({kCdromDeviceChange, "the CD-ROM device " + name + " (" + hctl + ")", hctl});
        if (!recorded.id) {
            messages.push_back(name + " stays with the system: " + recorded.reason);
            return false;
        }
        taken.record = std::move(recorded.id);
    }
    if (const int error = writer_(directory / "delete", "1"); error != 0) {
        if (taken.record) {
            journal_->erase(*taken.record);
        }
        messages.push_back(name + " stays with the system: its removal failed: " + std::strerror(error));
        return false;
    }
    // From here on it is ours to give back, whether or not it is gone yet.
    taken_.push_back(std::move(taken));
    if (!waitFor(clock_, kRemoveSeconds, [&] { return isGone(root_, host, directory); })) {
        messages.push_back(name + " was not gone within " + std::to_string(static_cast<int>(kRemoveSeconds)) + " s");
        return false;
    }
    return true;
}

bool LinuxDeviceManager::restoreCdromDevices() {
    bool all = true;
    // Newest first, the reverse of taking.
    for (auto taken = taken_.rbegin(); taken != taken_.rend(); ++taken) {
        const auto address = parseHctlName(taken->hctl);
        if (!address || !scanBack(root_, clock_, writer_, taken->host, *address).empty()) {
            // The record stays: the next start tries again.
            all = false;
            continue;
        }
        if (journal_ != nullptr && taken->record) {
            journal_->erase(*taken->record);
        }
    }
    taken_.clear();
    return all;
}

ChannelAccess LinuxDeviceManager::channelAccess(std::uint16_t commandBase) {
    const std::vector<PciStorageDevice> devices = readStorageDevices(root_);
    for (const PciStorageDevice& device : devices) {
        const auto range = std::find_if(device.ranges.begin(), device.ranges.end(),
                                        [&](const PortRange& r) { return r.first == commandBase; });
        if (range == device.ranges.end()) {
            continue;
        }
        const auto last = static_cast<std::uint16_t>(commandBase + 7);
        if (device.driver.empty()) {
            // No driver of the controller, but a legacy driver may have claimed the ports.
            if (const std::string claim = ioportClaim(root_, commandBase, last); !claim.empty() && claim != device.address) {
                return {false, "ports " + hexPort(commandBase) + "-" + hexPort(last) + " are claimed by " + claim};
            }
            return {true, {}};
        }
        if (device.ataPorts.empty()) {
            return {false, hexPort(commandBase) + " belongs to " + device.address + ", which the " + device.driver +
                               " driver still drives"};
        }
        // One ATA port per 8-port range, in order; when they do not pair up, any port of the
        // controller may be this channel.
        std::vector<std::size_t> ports;
        if (device.ataPorts.size() == device.ranges.size()) {
            ports.push_back(static_cast<std::size_t>(range - device.ranges.begin()));
        } else {
            for (std::size_t index = 0; index < device.ataPorts.size(); ++index) {
                ports.push_back(index);
            }
        }
        const BlockUsage usage = BlockUsage::read(root_);
        for (const std::size_t index : ports) {
            const AtaPort& port = device.ataPorts[index];
            if (!port.devices.empty()) {
                // A disk beside the drive is what the user must hear of first.
                const auto named = std::find_if(port.devices.begin(), port.devices.end(),
                                                [](const ScsiDeviceNode& node) { return node.type != kScsiTypeCdrom; });
                const ScsiDeviceNode& node = named != port.devices.end() ? *named : port.devices.front();
                return {false, channelName(device, index) + " still carries " + describeWithUse(node, usage)};
            }
            const std::string state =
                port.host ? readLine(root_ / "sys" / "class" / "scsi_host" / ("host" + std::to_string(*port.host)) / "state")
                          : std::string();
            if (!state.empty() && state != "running") {
                return {false, "the kernel's error handling still runs on " + channelName(device, index)};
            }
        }
        return {true, {}};
    }
    const auto last = static_cast<std::uint16_t>(commandBase + 7);
    if (const std::string claim = ioportClaim(root_, commandBase, last); !claim.empty()) {
        return {false, "ports " + hexPort(commandBase) + "-" + hexPort(last) + " are claimed by " + claim};
    }
    return {true, {}};
}

RestoreOutcome restoreCdromDevice(const fs::path& root, Clock& clock, const SysfsWriter& writer,
                                  const ChangeRecord& change) {
    const auto address = parseHctlName(change.undo);
    if (!address || address->hctl != change.undo) {
        return {RestoreResult::Failed, "the record does not name a SCSI device"};
    }
    const auto hostDirectory = scsiHostDirectory(root, address->host);
    if (!hostDirectory) {
        return {RestoreResult::NothingLeft, "host" + std::to_string(address->host) + " is no longer present"};
    }
    for (const ScsiDeviceNode& node : readHostDevices(*hostDirectory)) {
        if (node.hctl == address->hctl) {
            return {RestoreResult::NothingLeft, address->hctl + " is back already"};
        }
    }
    if (std::string failure = scanBack(root, clock, writer, address->host, *address); !failure.empty()) {
        return {RestoreResult::Failed, std::move(failure)};
    }
    return {RestoreResult::Restored, {}};
}

}  // namespace tindle::linux_platform
