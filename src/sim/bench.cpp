// The bench's drive list, opening and handles, the drives' and disks' seats on the IDE bus,
// its controllers, and writing the flash back to files.
#include "sim/bench.h"

#include <fstream>
#include <stdexcept>

#include "sim/atapi_interface.h"
#include "sim/pci_chipsets.h"
#include "sim/sim_device_manager.h"
#include "sim/sim_mtk_port_driver.h"

namespace tindle::sim {
namespace {

constexpr std::uint32_t kNotFound = 2;  // ENOENT: the node is gone

bool portsOverlap(const ChannelPorts& a, const ChannelPorts& b) {
    const auto inCommandBlock = [](std::uint32_t port, const ChannelPorts& c) {
        return port >= c.command && port < std::uint32_t{c.command} + kCommandBlockPorts;
    };
    for (std::uint32_t k = 0; k < kCommandBlockPorts; ++k) {
        const std::uint32_t port = std::uint32_t{a.command} + k;
        if (inCommandBlock(port, b) || (b.control && port == *b.control)) {
            return true;
        }
    }
    return a.control && (inCommandBlock(*a.control, b) || (b.control && *a.control == *b.control));
}

class BenchHandle final : public DriveHandle {
public:
    BenchHandle(std::shared_ptr<SimDrive> drive, std::shared_ptr<std::atomic<bool>> takenAway)
        : drive_(std::move(drive)), takenAway_(std::move(takenAway)) {}

    AddressQuery address(ScsiAddress& out) override {
        const DriveConfig& config = drive_->config();
        if (config.addressQuery == AddressQuery::Answered && config.address) {
            out = *config.address;
        }
        return config.addressQuery;
    }

    bool execute(const PassThroughRequest& request, PassThroughReply& reply) override {
        if (takenAway_->load()) {
            return false;  // the node is gone while the system has given the drive up
        }
        return drive_->execute(request, reply);
    }

private:
    std::shared_ptr<SimDrive> drive_;
    std::shared_ptr<std::atomic<bool>> takenAway_;
};

}  // namespace

Bench::Bench(Clock& clock)
    : clock_(clock),
      pci_(pciChipsetFunctions(PciChipset::Intel)),
      bus_(clock),
      deviceManager_(std::make_unique<SimDeviceManager>(*this)),
      mtkDriver_(std::make_unique<SimMtkPortDriver>(*this, clock)) {
    bus_.attach(pci_);
}

Bench::~Bench() {
    if (saveOnExit_) {
        saveFlashes();
    }
}

SimDrive& Bench::addDrive(DriveConfig config) {
    const std::size_t position = drives_.size();
    if (config.driveRoot.empty()) {
        config.driveRoot = "/dev/sr" + std::to_string(position);
    }
    if (!config.address) {
        config.address = ScsiAddress{static_cast<std::int16_t>(position), 0, 0, 0};
    }
    const std::optional<IdeSeat> seat = config.ata.seat;
    if (seat && !seatFree(*seat)) {
        throw std::invalid_argument("drive seat taken or without a channel");
    }
    auto drive = std::make_shared<SimDrive>(clock_, std::move(config));
    if (seat) {
        bus_.channel(seat->commandBase)->place(seat->slave, std::make_shared<AtapiInterface>(clock_, drive));
    }
    drives_.push_back({std::move(drive), {}, std::make_shared<std::atomic<bool>>(false)});
    return *drives_.back().drive;
}

bool Bench::addController(ControllerConfig controller) {
    // All of a controller's new channels must fit, or none is added.
    std::vector<ChannelPorts> placed;
    for (const auto& c : bus_.channels()) {
        placed.push_back({c->commandBase(), c->controlPort()});
    }
    std::vector<ChannelPorts> fresh;
    for (const ChannelPorts& ports : controller.channels) {
        const IdeChannel* existing = bus_.channel(ports.command);
        if (existing != nullptr && (!ports.control || existing->controlPort() == ports.control)) {
            continue;  // a channel the bus already decodes, such as a legacy one
        }
        for (const ChannelPorts& other : placed) {
            if (portsOverlap(ports, other)) {
                return false;
            }
        }
        placed.push_back(ports);
        fresh.push_back(ports);
    }
    for (const ChannelPorts& ports : fresh) {
        bus_.addChannel(ports.command, ports.control);
    }
    controllers_.push_back(std::move(controller));
    return true;
}

bool Bench::seatFree(const IdeSeat& seat) {
    const IdeChannel* channel = bus_.channel(seat.commandBase);
    return channel != nullptr && channel->device(seat.slave) == nullptr;
}

AtaDisk& Bench::addDisk(DiskConfig config) {
    const IdeSeat seat = config.seat;
    if (!seatFree(seat)) {
        throw std::invalid_argument("disk seat taken or without a channel");
    }
    auto disk = std::make_shared<AtaDisk>(clock_, std::move(config));
    bus_.channel(seat.commandBase)->place(seat.slave, disk);
    disks_.push_back(std::move(disk));
    return *disks_.back();
}

SimDrive* Bench::findDrive(std::string_view driveRoot) {
    for (Slot& slot : drives_) {
        if (slot.drive->config().driveRoot == driveRoot) {
            return slot.drive.get();
        }
    }
    return nullptr;
}

std::vector<std::string> Bench::listDrives() {
    std::vector<std::string> roots;
    for (Slot& slot : drives_) {
        if (!slot.takenAway->load() && !slot.drive->vanished()) {
            roots.push_back(slot.drive->config().driveRoot);
        }
    }
    return roots;
}

OpenResult Bench::open(const std::string& driveRoot) {
    for (Slot& slot : drives_) {
        if (slot.drive->config().driveRoot != driveRoot || slot.takenAway->load() || slot.drive->vanished()) {
            continue;
        }
        if (!slot.drive->openable()) {
            return {nullptr, kAccessDenied};
        }
        return {std::make_unique<BenchHandle>(slot.drive, slot.takenAway), 0};
    }
    return {nullptr, kNotFound};
}

void Bench::setFlashOutput(std::size_t index, std::filesystem::path file) {
    drives_.at(index).flashOutput = std::move(file);
}

bool Bench::saveFlashes() {
    bool ok = true;
    for (Slot& slot : drives_) {
        if (slot.flashOutput.empty()) {
            continue;
        }
        const std::vector<std::uint8_t> flash = slot.drive->flash();
        std::ofstream out(slot.flashOutput, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
        ok = ok && static_cast<bool>(out);
    }
    return ok;
}

}  // namespace tindle::sim
