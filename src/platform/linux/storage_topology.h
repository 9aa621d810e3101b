// The storage controllers as sysfs and proc show them: PCI mass-storage devices with their
// I/O ranges, their ATA ports (one per IDE channel) and the SCSI devices on each, and what
// the system uses each block device for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lowlevel/device_manager.h"

namespace tindle::linux_platform {

inline constexpr int kScsiTypeDisk = 0;
inline constexpr int kScsiTypeCdrom = 5;

struct ScsiDeviceNode {
    std::string hctl;  // "H:C:T:L", the name sysfs gives it
    unsigned long host = 0;
    unsigned long channel = 0;
    unsigned long target = 0;
    unsigned long lun = 0;
    int type = -1;                     // SCSI peripheral device type
    std::string label;                 // vendor and model, for messages
    std::string blockName;             // "sr0", "sda"; empty without a block device
    std::filesystem::path directory;   // its sysfs directory (holds `delete`)
};

// One ATA port: an IDE channel, carried as one SCSI host.
struct AtaPort {
    std::string name;                   // "ata1"
    std::optional<unsigned long> host;  // its SCSI host number
    std::vector<ScsiDeviceNode> devices;
};

struct PciStorageDevice {
    std::string address;              // "0000:00:01.1"
    std::uint32_t classCode = 0;      // 0x010180: class 01h, subclass 01h, interface 80h
    std::string driver;               // bound driver's name; empty when none
    std::vector<PortRange> ranges;    // I/O ranges of exactly 8 ports, in order, at most 8
    // Per range: its channel's device control register (IDE controllers only); none when the
    // resources name none.
    std::vector<std::optional<std::uint16_t>> controlPorts;
    std::vector<AtaPort> ataPorts;    // by port number
    std::vector<unsigned long> scsiHosts;  // every SCSI host below the device
};

// The PCI devices of class 01h (mass storage) under `root`/sys, in address order.
std::vector<PciStorageDevice> readStorageDevices(const std::filesystem::path& root);

// The I/O ranges of exactly 8 ports in a PCI `resource` text ("start end flags" per line,
// hexadecimal), in order, at most 8.
std::vector<PortRange> parseIoRanges(std::string_view resourceText);

struct IoChannels {
    std::vector<PortRange> ranges;                           // as parseIoRanges gives them
    std::vector<std::optional<std::uint16_t>> controlPorts;  // one per range
};
// The ranges with, for an IDE controller (`ideLayout`), each command block's device control
// register from the BAR after it: the third port of a 4-port control block (native mode), or
// the one port the kernel shows in legacy mode (3F6h, 376h).
IoChannels parseIoChannels(std::string_view resourceText, bool ideLayout);

// The SCSI devices below a host's sysfs directory (targetH:C:T/H:C:T:L), in name order.
std::vector<ScsiDeviceNode> readHostDevices(const std::filesystem::path& hostDirectory);
// The sysfs directory of SCSI host `host`, below which its devices hang; empty when none.
std::optional<std::filesystem::path> scsiHostDirectory(const std::filesystem::path& root, unsigned long host);

// A SCSI device's "H:C:T:L" name; empty when the text is not one.
std::optional<ScsiDeviceNode> parseHctlName(std::string_view text);

// What the system uses block devices for: mounts, swap, the root filesystem, holders.
class BlockUsage {
public:
    // Reads `root`/proc/self/mountinfo, `root`/proc/swaps and `root`/sys/class/block.
    static BlockUsage read(const std::filesystem::path& root);

    // Why the block device (or one of its partitions) is in use, as "is mounted on /data",
    // "holds the root filesystem", "is in use as swap", "is part of dm-0"; empty when unused.
    std::string useOf(const std::string& blockName) const;

private:
    struct Mount {
        std::string device;      // "8:1"
        std::string source;      // "/dev/sda1"
        std::string mountPoint;  // "/boot"
    };
    std::filesystem::path root_;
    std::vector<Mount> mounts_;
    std::vector<std::string> swaps_;  // "/dev/sda3"
    std::string useOfOne(const std::string& name, int depth) const;
};

// The first claim in `root`/proc/ioports on a port of first..last that is not a bus window;
// empty when none.
std::string ioportClaim(const std::filesystem::path& root, std::uint16_t first, std::uint16_t last);

}  // namespace tindle::linux_platform
