// A machine of the test's own under a temporary root: PCI storage controllers, their ATA ports
// and SCSI devices in a sysfs-shaped tree, mounts and swap in proc, and a sysfs writer that
// plays the kernel (a device goes on "delete", comes back on a "scan" of its address).
#pragma once

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/linux_device_manager.h"

namespace tindle::test {

class FakeStorageMachine {
public:
    explicit FakeStorageMachine(std::filesystem::path root) : root_(std::move(root)) {
        namespace fs = std::filesystem;
        fs::create_directories(root_ / "sys" / "bus" / "pci" / "devices");
        fs::create_directories(root_ / "sys" / "class" / "scsi_host");
        fs::create_directories(root_ / "sys" / "class" / "block");
        fs::create_directories(root_ / "proc" / "self");
        fs::create_directories(root_ / "dev");
        write(root_ / "proc" / "self" / "mountinfo", "");
        write(root_ / "proc" / "swaps", "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n");
        write(root_ / "proc" / "ioports", "");
    }

    struct Resource {
        unsigned long first;
        unsigned long last;
        unsigned long flags;
    };
    static constexpr unsigned long kIo = 0x110;       // I/O, sized
    static constexpr unsigned long kMemory = 0x40200;  // memory

    // A PCI device; `driver` empty for none.
    void addController(const std::string& address, const std::string& classCode, const std::string& driver,
                       const std::vector<Resource>& resources) {
        namespace fs = std::filesystem;
        const fs::path dir = pciDirectory(address);
        fs::create_directories(dir);
        write(dir / "class", classCode + "\n");
        std::string text;
        for (std::size_t i = 0; i < 13; ++i) {
            const Resource r = i < resources.size() ? resources[i] : Resource{0, 0, 0};
            char line[96];
            std::snprintf(line, sizeof line, "0x%016lx 0x%016lx 0x%016lx\n", r.first, r.last, r.flags);
            text += line;
        }
        write(dir / "resource", text);
        if (!driver.empty()) {
            fs::create_directories(root_ / "sys" / "bus" / "pci" / "drivers" / driver);
            fs::create_directory_symlink(root_ / "sys" / "bus" / "pci" / "drivers" / driver, dir / "driver");
        }
        fs::create_directory_symlink(dir, root_ / "sys" / "bus" / "pci" / "devices" / address);
    }

    // An ATA port (IDE channel) of a controller, carried as SCSI host `host`.
    void addAtaPort(const std::string& address, const std::string& port, unsigned long host) {
        addHost(pciDirectory(address) / port / ("host" + std::to_string(host)), host);
    }
    // A SCSI host right below a controller (a SCSI adapter's own driver).
    void addScsiHost(const std::string& address, unsigned long host) {
        addHost(pciDirectory(address) / ("host" + std::to_string(host)), host);
    }
    // A SCSI host elsewhere (a USB bridge).
    void addUsbHost(unsigned long host) {
        addHost(root_ / "sys" / "devices" / "pci0000:00" / "0000:00:1d.0" / "usb1" / "1-1" / ("host" + std::to_string(host)),
                host);
    }
    void setHostState(unsigned long host, const std::string& state) {
        write(hosts_.at(host) / "scsi_host" / ("host" + std::to_string(host)) / "state", state + "\n");
    }

    struct Device {
        std::string hctl;
        int type;
        std::string vendor;
        std::string model;
        std::string block;   // "" for none
        std::string number;  // "major:minor"
    };
    void addDevice(const Device& device) {
        devices_[device.hctl] = device;
        createDevice(device);
    }
    void addPartition(const std::string& block, const std::string& partition, const std::string& number) {
        namespace fs = std::filesystem;
        const fs::path dir = fs::canonical(root_ / "sys" / "class" / "block" / block) / partition;
        fs::create_directories(dir);
        write(dir / "partition", "1\n");
        write(dir / "dev", number + "\n");
        fs::create_directory_symlink(dir, root_ / "sys" / "class" / "block" / partition);
    }
    void addHolder(const std::string& block, const std::string& holder, const std::string& holderNumber) {
        namespace fs = std::filesystem;
        const fs::path dir = fs::canonical(root_ / "sys" / "class" / "block" / block);
        fs::create_directories(dir / "holders" / holder);
        const fs::path holderDir = root_ / "sys" / "devices" / "virtual" / "block" / holder;
        fs::create_directories(holderDir);
        write(holderDir / "dev", holderNumber + "\n");
        if (!fs::exists(root_ / "sys" / "class" / "block" / holder)) {
            fs::create_directory_symlink(holderDir, root_ / "sys" / "class" / "block" / holder);
        }
    }
    void mount(const std::string& number, const std::string& source, const std::string& mountPoint) {
        append(root_ / "proc" / "self" / "mountinfo",
               std::to_string(++mounts_) + " 1 " + number + " / " + mountPoint + " rw,relatime shared:1 - ext4 " + source +
                   " rw\n");
    }
    void swap(const std::string& path) {
        append(root_ / "proc" / "swaps", path + "                               partition\t2097148\t\t0\t\t-2\n");
    }
    void ioports(const std::string& text) { write(root_ / "proc" / "ioports", text); }

    // What the writer saw, as "PATH TEXT" with PATH below the root.
    std::vector<std::string> writes;
    // The kernel's answer to a delete (0: the device goes), and whether a scan brings it back.
    int deleteError = 0;
    bool scanBringsBack = true;

    linux_platform::SysfsWriter writer() {
        return [this](const std::filesystem::path& attribute, const std::string& text) {
            return play(attribute, text);
        };
    }

    // The block device the SCSI device has now; empty when none or gone.
    std::string blockOf(const std::string& hctl) const {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(
                 hosts_.at(hostOf(hctl)) / targetName(hctl) / hctl / "block", error)) {
            return entry.path().filename().string();
        }
        return {};
    }

    bool present(const std::string& hctl) const {
        return std::filesystem::exists(hosts_.at(hostOf(hctl)) / targetName(hctl) / hctl);
    }

private:
    static void write(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    static void append(const std::filesystem::path& path, const std::string& text) {
        std::ofstream(path, std::ios::app) << text;
    }
    static unsigned long hostOf(const std::string& hctl) { return std::stoul(hctl.substr(0, hctl.find(':'))); }
    static std::string targetName(const std::string& hctl) { return "target" + hctl.substr(0, hctl.rfind(':')); }

    std::filesystem::path pciDirectory(const std::string& address) const {
        return root_ / "sys" / "devices" / "pci0000:00" / address;
    }

    void addHost(const std::filesystem::path& dir, unsigned long host) {
        namespace fs = std::filesystem;
        const fs::path classDir = dir / "scsi_host" / ("host" + std::to_string(host));
        fs::create_directories(classDir);
        write(classDir / "state", "running\n");
        write(classDir / "scan", "");
        fs::create_directory_symlink(classDir, root_ / "sys" / "class" / "scsi_host" / ("host" + std::to_string(host)));
        hosts_[host] = dir;
    }

    void createDevice(const Device& device) {
        namespace fs = std::filesystem;
        const fs::path dir = hosts_.at(hostOf(device.hctl)) / targetName(device.hctl) / device.hctl;
        fs::create_directories(dir);
        write(dir / "type", std::to_string(device.type) + "\n");
        write(dir / "vendor", device.vendor + "\n");
        write(dir / "model", device.model + "\n");
        write(dir / "delete", "");
        if (!device.block.empty()) {
            const fs::path block = dir / "block" / device.block;
            write(block / "dev", device.number + "\n");
            fs::create_directory_symlink(block, root_ / "sys" / "class" / "block" / device.block);
            write(root_ / "dev" / device.block, "");
        }
    }

    void removeDevice(const Device& device) {
        namespace fs = std::filesystem;
        fs::remove_all(hosts_.at(hostOf(device.hctl)) / targetName(device.hctl) / device.hctl);
        if (!device.block.empty()) {
            fs::remove(root_ / "sys" / "class" / "block" / device.block);
            fs::remove(root_ / "dev" / device.block);
        }
    }

    int play(const std::filesystem::path& attribute, const std::string& text) {
        namespace fs = std::filesystem;
        writes.push_back(attribute.lexically_relative(root_).string() + " " + text);
        if (attribute.filename() == "delete") {
            if (deleteError != 0) {
                return deleteError;
            }
            const std::string hctl = attribute.parent_path().filename().string();
            removeDevice(devices_.at(hctl));
            return 0;
        }
        if (attribute.filename() == "scan") {
            const std::string host = attribute.parent_path().filename().string().substr(4);
            std::string channel;
            std::string target;
            std::string lun;
            std::istringstream(text) >> channel >> target >> lun;
            const std::string hctl = host + ":" + channel + ":" + target + ":" + lun;
            const auto found = devices_.find(hctl);
            if (scanBringsBack && found != devices_.end() && !present(hctl)) {
                // The kernel gives a drive that comes back the lowest free srN.
                if (found->second.type == 5 && !found->second.block.empty()) {
                    int number = 0;
                    while (fs::exists(root_ / "sys" / "class" / "block" / ("sr" + std::to_string(number)))) {
                        ++number;
                    }
                    found->second.block = "sr" + std::to_string(number);
                }
                createDevice(found->second);
            }
            return 0;
        }
        return EINVAL;
    }

    std::filesystem::path root_;
    std::map<unsigned long, std::filesystem::path> hosts_;
    std::map<std::string, Device> devices_;
    int mounts_ = 20;
};

}  // namespace tindle::test
