// Reading the storage topology and the use of block devices from sysfs and proc.
#include "platform/linux/storage_topology.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <system_error>

#include "platform/linux/text_file.h"

namespace tindle::linux_platform {
namespace {

namespace fs = std::filesystem;

constexpr unsigned long kIoResourceFlag = 0x100;  // IORESOURCE_IO
constexpr std::size_t kMaxRanges = 8;
constexpr unsigned long kRangePorts = 8;
constexpr unsigned long kNativeControlPorts = 4;
constexpr unsigned long kNativeControlOffset = 2;
constexpr std::uint32_t kIdeSubclass = 0x0101;

std::string trim(std::string text) {
    const auto notSpace = [](unsigned char c) { return c != ' ' && c != '\n' && c != '\t' && c != '\r' && c != '\0'; };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    return text;
}

bool isDigits(std::string_view text) {
    return !text.empty() && text.size() <= 9 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number after `prefix` in a name such as "ata12" or "host3".
std::optional<unsigned long> numberAfter(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix) || !isDigits(name.substr(prefix.size()))) {
        return std::nullopt;
    }
    unsigned long value = 0;
    std::from_chars(name.data() + prefix.size(), name.data() + name.size(), value);
    return value;
}

std::vector<fs::path> sortedEntries(const fs::path& directory) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        entries.push_back(entry.path());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Octal escapes (\040 for a space) as mountinfo and swaps write them.
std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() &&
            std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 1, text.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                        [](char c) { return c >= '0' && c <= '7'; })) {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> splitSpaces(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (in >> field) {
        fields.push_back(field);
    }
    return fields;
}

ScsiDeviceNode readDevice(const fs::path& directory, ScsiDeviceNode node) {
    node.directory = directory;
    const std::string type = trim(readText(directory / "type"));
    if (isDigits(type)) {
        node.type = std::stoi(type);
    }
    const std::string vendor = trim(readText(directory / "vendor"));
    const std::string model = trim(readText(directory / "model"));
    node.label = trim(vendor + " " + model);
    const std::vector<fs::path> blocks = sortedEntries(directory / "block");
    if (!blocks.empty()) {
        node.blockName = blocks.front().filename().string();
    }
    return node;
}

}  // namespace

std::optional<ScsiDeviceNode> parseHctlName(std::string_view text) {
    unsigned long values[4] = {};
    for (int i = 0; i < 4; ++i) {
        const std::size_t end = i < 3 ? text.find(':') : text.size();
        if (end == std::string_view::npos || !isDigits(text.substr(0, end))) {
            return std::nullopt;
        }
        std::from_chars(text.data(), text.data() + end, values[i]);
        text = i < 3 ? text.substr(end + 1) : std::string_view();
    }
    ScsiDeviceNode node;
    node.host = values[0];
    node.channel = values[1];
    node.target = values[2];
    node.lun = values[3];
    node.hctl = std::to_string(values[0]) + ":" + std::to_string(values[1]) + ":" + std::to_string(values[2]) + ":" +
                std::to_string(values[3]);
    return node;
}

IoChannels parseIoChannels(std::string_view resourceText, bool ideLayout) {
    // One line per resource, BARs first: "start end flags" in hex; a resource that is not
    // there reads as zeros.
    struct Resource {
        bool io = false;
        unsigned long start = 0;
        unsigned long last = 0;
        unsigned long ports() const { return io && last >= start ? last - start + 1 : 0; }
    };
    std::vector<Resource> resources;
    std::istringstream in{std::string(resourceText)};
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = splitSpaces(line);
        Resource resource;
        if (fields.size() >= 3) {
            unsigned long values[3] = {};
            bool ok = true;
            for (int i = 0; i < 3; ++i) {
                std::string_view field = fields[static_cast<std::size_t>(i)];
                if (field.starts_with("0x")) {
                    field.remove_prefix(2);
                }
                const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), values[i], 16);
                ok = ok && error == std::errc() && end == field.data() + field.size();
            }
            if (ok && (values[2] & kIoResourceFlag) != 0 && values[1] <= 0xFFFF) {
                resource = {true, values[0], values[1]};
            }
        }
        resources.push_back(resource);
    }
    IoChannels channels;
    for (std::size_t index = 0; index < resources.size() && channels.ranges.size() < kMaxRanges; ++index) {
        const Resource& resource = resources[index];
        if (resource.ports() != kRangePorts) {
            continue;
        }
        channels.ranges.push_back({static_cast<std::uint16_t>(resource.start), static_cast<std::uint16_t>(resource.last)});
        std::optional<std::uint16_t> control;
        // PCI IDE: BAR0 and BAR2 are the command blocks, BAR1 and BAR3 their control blocks.
        // A native-mode control block is 4 ports with the device control register third; in
        // legacy mode the kernel shows the register itself (3F6h, 376h).
        if (ideLayout && (index == 0 || index == 2) && index + 1 < resources.size()) {
            const Resource& next = resources[index + 1];
            if (next.ports() == kNativeControlPorts) {
                control = static_cast<std::uint16_t>(next.start + kNativeControlOffset);
            } else if (next.ports() == 1) {
                control = static_cast<std::uint16_t>(next.start);
            }
        }
        channels.controlPorts.push_back(control);
    }
    return channels;
}

std::vector<PortRange> parseIoRanges(std::string_view resourceText) {
    return parseIoChannels(resourceText, false).ranges;
}

std::vector<PciStorageDevice> readStorageDevices(const fs::path& root) {
    const fs::path sys = root / "sys";
    std::vector<PciStorageDevice> devices;
    for (const fs::path& entry : sortedEntries(sys / "bus" / "pci" / "devices")) {
        std::string classText = trim(readText(entry / "class"));
        if (classText.starts_with("0x")) {
            classText.erase(0, 2);
        }
        unsigned long code = 0;
        const auto [end, error] = std::from_chars(classText.data(), classText.data() + classText.size(), code, 16);
        if (classText.empty() || error != std::errc() || end != classText.data() + classText.size() || (code >> 16) != 0x01) {
            continue;
        }
        PciStorageDevice device;
        device.address = entry.filename().string();
        device.classCode = static_cast<std::uint32_t>(code);
        std::error_code linkError;
        const fs::path driver = fs::read_symlink(entry / "driver", linkError);
        if (!linkError) {
            device.driver = driver.filename().string();
        }
        IoChannels channels = parseIoChannels(readText(entry / "resource"), (device.classCode >> 8) == kIdeSubclass);
        device.ranges = std::move(channels.ranges);
        device.controlPorts = std::move(channels.controlPorts);
        std::error_code canonicalError;
        const fs::path directory = fs::canonical(entry, canonicalError);
        if (canonicalError) {
            devices.push_back(std::move(device));
            continue;
        }
        for (const fs::path& child : sortedEntries(directory)) {
            if (!numberAfter(child.filename().string(), "ata")) {
                continue;
            }
            AtaPort port;
            port.name = child.filename().string();
            for (const fs::path& hostDir : sortedEntries(child)) {
                const auto host = numberAfter(hostDir.filename().string(), "host");
                if (!host) {
                    continue;
                }
                port.host = host;
                for (const ScsiDeviceNode& node : readHostDevices(hostDir)) {
                    port.devices.push_back(node);
                }
            }
            device.ataPorts.push_back(std::move(port));
        }
        std::sort(device.ataPorts.begin(), device.ataPorts.end(), [](const AtaPort& a, const AtaPort& b) {
            return *numberAfter(a.name, "ata") < *numberAfter(b.name, "ata");
        });
        const std::string prefix = directory.string() + "/";
        for (const fs::path& hostLink : sortedEntries(sys / "class" / "scsi_host")) {
            const auto host = numberAfter(hostLink.filename().string(), "host");
            std::error_code hostError;
            const fs::path hostPath = fs::canonical(hostLink, hostError);
            if (host && !hostError && hostPath.string().starts_with(prefix)) {
                device.scsiHosts.push_back(*host);
            }
        }
        std::sort(device.scsiHosts.begin(), device.scsiHosts.end());
        devices.push_back(std::move(device));
    }
    return devices;
}

std::vector<ScsiDeviceNode> readHostDevices(const fs::path& hostDirectory) {
    std::vector<ScsiDeviceNode> nodes;
    for (const fs::path& target : sortedEntries(hostDirectory)) {
        if (!target.filename().string().starts_with("target")) {
            continue;
        }
        for (const fs::path& device : sortedEntries(target)) {
            if (auto node = parseHctlName(device.filename().string())) {
                nodes.push_back(readDevice(device, std::move(*node)));
            }
        }
    }
    return nodes;
}

std::optional<fs::path> scsiHostDirectory(const fs::path& root, unsigned long host) {
    // /sys/class/scsi_host/hostN leads to .../hostN/scsi_host/hostN; the devices hang below
    // the first hostN.
    std::error_code error;
    const fs::path classEntry = fs::canonical(root / "sys" / "class" / "scsi_host" / ("host" + std::to_string(host)), error);
    if (error) {
        return std::nullopt;
    }
    return classEntry.parent_path().parent_path();
}

BlockUsage BlockUsage::read(const fs::path& root) {
    BlockUsage usage;
    usage.root_ = root;
    std::istringstream mountinfo(readText(root / "proc" / "self" / "mountinfo"));
    std::string line;
    while (std::getline(mountinfo, line)) {
        const std::vector<std::string> fields = splitSpaces(line);
        const auto separator = std::find(fields.begin(), fields.end(), "-");
        const auto at = static_cast<std::size_t>(separator - fields.begin());
        if (fields.size() < 5 || separator == fields.end() || at + 2 >= fields.size()) {
            continue;
        }
        usage.mounts_.push_back({fields[2], unescape(fields[at + 2]), unescape(fields[4])});
    }
    std::istringstream swaps(readText(root / "proc" / "swaps"));
    std::getline(swaps, line);  // the heading
    while (std::getline(swaps, line)) {
        const std::vector<std::string> fields = splitSpaces(line);
        if (!fields.empty()) {
            usage.swaps_.push_back(unescape(fields[0]));
        }
    }
    return usage;
}

std::string BlockUsage::useOfOne(const std::string& name, int depth) const {
    const fs::path block = root_ / "sys" / "class" / "block" / name;
    const std::string device = trim(readText(block / "dev"));
    const std::string node = "/dev/" + name;
    for (const Mount& mount : mounts_) {
        if ((!device.empty() && mount.device == device) || mount.source == node) {
            return mount.mountPoint == "/" ? "holds the root filesystem" : "is mounted on " + mount.mountPoint;
        }
    }
    if (std::find(swaps_.begin(), swaps_.end(), node) != swaps_.end()) {
        return "is in use as swap";
    }
    const std::vector<fs::path> holders = sortedEntries(block / "holders");
    if (!holders.empty()) {
        const std::string holder = holders.front().filename().string();
        const std::string holderUse = depth < 3 ? useOfOne(holder, depth + 1) : std::string();
        return "is part of " + holder + (holderUse.empty() ? "" : ", which " + holderUse);
    }
    return {};
}

std::string BlockUsage::useOf(const std::string& blockName) const {
    if (blockName.empty()) {
        return {};
    }
    if (std::string use = useOfOne(blockName, 0); !use.empty()) {
        return "which " + use;
    }
    for (const fs::path& child : sortedEntries(root_ / "sys" / "class" / "block" / blockName)) {
        std::error_code error;
        if (fs::exists(child / "partition", error)) {
            const std::string partition = child.filename().string();
            if (std::string use = useOfOne(partition, 0); !use.empty()) {
                return "whose partition " + partition + " " + use;
            }
        }
    }
    return {};
}

std::string ioportClaim(const fs::path& root, std::uint16_t first, std::uint16_t last) {
    std::istringstream in(readText(root / "proc" / "ioports"));
    std::string line;
    std::string claim;
    std::size_t claimDepth = 0;
    while (std::getline(in, line)) {
        const std::size_t depth = line.find_first_not_of(' ');
        const std::size_t dash = line.find('-', depth);
        const std::size_t colon = line.find(" : ", depth);
        if (depth == std::string::npos || dash == std::string::npos || colon == std::string::npos || dash > colon) {
            continue;
        }
        unsigned long start = 0;
        unsigned long end = 0;
        const auto [startEnd, startError] = std::from_chars(line.data() + depth, line.data() + dash, start, 16);
        const auto [endEnd, endError] = std::from_chars(line.data() + dash + 1, line.data() + colon, end, 16);
        if (startError != std::errc() || endError != std::errc()) {
            continue;
        }
        const std::string name = trim(line.substr(colon + 3));
        // Bridge windows and the configuration ports span every device behind them.
        if (name.starts_with("PCI Bus") || name.starts_with("PCI conf") || start > last || end < first) {
            continue;
        }
        if (claim.empty() || depth > claimDepth) {
            claim = name;
            claimDepth = depth;
        }
    }
    return claim;
}

}  // namespace tindle::linux_platform
