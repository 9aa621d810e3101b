// The bench's drive list, opening and handles, the drives' and disks' seats on the IDE bus,
// its controllers, writing the flash back to files, and the system's side of a flash (hold and
// media polling) with what of it outlives a program run.
#include "sim/bench.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iomanip>
#include <stdexcept>
#include <system_error>

#include "sim/atapi_interface.h"
#include "sim/pci_chipsets.h"
#include "sim/sim_device_manager.h"
#include "sim/sim_mtk_port_driver.h"

namespace tindle::sim {
namespace {

constexpr std::uint32_t kNotFound = 2;  // ENOENT: the node is gone
constexpr std::uint32_t kBusy = 16;     // EBUSY: another holder has the drive

// The kinds of change the bench records, named as the Linux backend names its own.
constexpr const char* kHoldChange = "exclusive-hold";
constexpr const char* kPollingChange = "media-polling";

std::optional<std::int32_t> parsePolling(const std::string& text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < -1) {
        return std::nullopt;
    }
    return value;
}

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
      start_(clock.now()),
      pci_(pciChipsetFunctions(PciChipset::Intel)),
      bus_(clock),
      deviceManager_(std::make_unique<SimDeviceManager>(*this)),
      mtkDriver_(std::make_unique<SimMtkPortDriver>(*this, clock)) {
    bus_.attach(pci_);
}

Bench::~Bench() {
    if (!reportOutput_.empty()) {
        writeReport();
    }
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
    const std::int32_t polling = drive->config().mediaPolling;
    drives_.push_back({std::move(drive), {}, std::make_shared<std::atomic<bool>>(false), polling, false});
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

BenchReport Bench::report() {
    BenchReport r;
    r.drives = drives_.size();
    std::uint64_t waits = 0;
    Ticks latenessTotal = 0;
    Ticks latenessMax = 0;
    for (Slot& slot : drives_) {
        const DriveFigures f = slot.drive->figures();
        r.commands += f.commands;
        r.memoryBytes += f.memoryBytes;
        waits += f.waits;
        latenessTotal += f.latenessTotal;
        latenessMax = std::max(latenessMax, f.latenessMax);
    }
    r.clockSeconds = clock_.secondsFromTicks(clock_.now() - start_);
    if (waits != 0) {
        r.latenessMeanSeconds = clock_.secondsFromTicks(latenessTotal) / static_cast<double>(waits);
    }
    r.latenessMaxSeconds = clock_.secondsFromTicks(latenessMax);
    return r;
}

bool Bench::writeReport() {
    const BenchReport r = report();
    std::ofstream out(reportOutput_, std::ios::trunc);
    out << std::fixed << std::setprecision(6) << "drives " << r.drives << "\ncommands " << r.commands
        << "\nclock-seconds " << r.clockSeconds << "\nmemory-bytes " << r.memoryBytes << std::setprecision(3)
        << "\nlateness-mean-us " << r.latenessMeanSeconds * 1e6 << "\nlateness-max-us "
        << r.latenessMaxSeconds * 1e6 << "\n";
    return static_cast<bool>(out.flush());
}

std::string benchDriveName(const std::string& root) {
    const std::size_t slash = root.find_last_of('/');
    return slash == std::string::npos ? root : root.substr(slash + 1);
}

// Gives back what a reservation changed, newest first, each record going once its change is
// undone.
class Bench::Reservation final : public DriveReservation {
public:
    Reservation(Bench& bench, std::string name) : bench_(bench), name_(std::move(name)) {}
    ~Reservation() override { bench_.release(name_, previousPolling_, std::move(pollRecord_), std::move(holdRecord_)); }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

    std::int32_t previousPolling_ = 0;
    std::optional<ChangeId> pollRecord_;
    std::optional<ChangeId> holdRecord_;

private:
    Bench& bench_;
    std::string name_;
};

Bench::Slot* Bench::slotNamed(const std::string& name) {
    for (Slot& slot : drives_) {
        if (benchDriveName(slot.drive->config().driveRoot) == name) {
            return &slot;
        }
    }
    return nullptr;
}

std::int32_t Bench::readPolling(const Slot& slot) {
    if (machineFolder_.empty()) {
        return slot.mediaPolling;
    }
    std::ifstream in(machineFolder_ / "block" / benchDriveName(slot.drive->config().driveRoot) / "events_poll_msecs");
    std::string line;
    std::getline(in, line);
    return parsePolling(line).value_or(slot.drive->config().mediaPolling);
}

bool Bench::writePolling(Slot& slot, std::int32_t value) {
    slot.mediaPolling = value;
    if (machineFolder_.empty()) {
        return true;
    }
    const auto folder = machineFolder_ / "block" / benchDriveName(slot.drive->config().driveRoot);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // Written through at once: a run killed a moment later leaves it as the machine holds it.
    std::ofstream out(folder / "events_poll_msecs", std::ios::trunc);
    out << value << "\n";
    out.flush();
    return static_cast<bool>(out);
}

std::unique_ptr<DriveReservation> Bench::reserveForFlash(const std::string& driveRoot, std::uint32_t& osError) {
    std::lock_guard lock(systemMutex_);
    const std::string name = benchDriveName(driveRoot);
    Slot* slot = slotNamed(name);
    if (slot == nullptr || slot->drive->config().driveRoot != driveRoot || slot->takenAway->load() ||
        slot->drive->vanished()) {
        osError = kNotFound;
        return nullptr;
    }
    if (slot->held) {
        osError = kBusy;
        return nullptr;
    }
    const auto note = [&](const ChangeRecord& change, std::optional<ChangeId>& id) {
        if (journal_ == nullptr) {
            return true;
        }
        RecordResult recorded = journal_->record(change);
        id = std::move(recorded.id);
        osError = static_cast<std::uint32_t>(recorded.error != 0 ? recorded.error : EIO);
        return id.has_value();
    };
    // Both changes are recorded before either is made.
    std::optional<ChangeId> holdRecord;
    if (!note({kHoldChange, "the exclusive hold on " + name, name}, holdRecord)) {
        return nullptr;
    }
    const std::int32_t previous = readPolling(*slot);
    std::optional<ChangeId> pollRecord;
    if (!note({kPollingChange, "media polling of " + name, name + " " + std::to_string(previous)}, pollRecord)) {
        if (holdRecord) {
            journal_->erase(*holdRecord);
        }
        return nullptr;
    }
    slot->held = true;
    writePolling(*slot, 0);
    auto reservation = std::make_unique<Reservation>(*this, name);
    reservation->previousPolling_ = previous;
    reservation->pollRecord_ = std::move(pollRecord);
    reservation->holdRecord_ = std::move(holdRecord);
    osError = 0;
    return reservation;
}

void Bench::release(const std::string& name, std::int32_t polling, std::optional<ChangeId> pollRecord,
                    std::optional<ChangeId> holdRecord) {
    std::lock_guard lock(systemMutex_);
    Slot* slot = slotNamed(name);
    if (slot == nullptr) {
        return;
    }
    // A polling that cannot be written back keeps its record for the next start.
    if (writePolling(*slot, polling) && pollRecord && journal_ != nullptr) {
        journal_->erase(*pollRecord);
    }
    slot->held = false;
    if (holdRecord && journal_ != nullptr) {
        journal_->erase(*holdRecord);
    }
}

std::int32_t Bench::mediaPolling(std::size_t index) {
    std::lock_guard lock(systemMutex_);
    return readPolling(drives_.at(index));
}

bool Bench::held(std::size_t index) {
    std::lock_guard lock(systemMutex_);
    return drives_.at(index).held;
}

void Bench::setMachineFolder(std::filesystem::path folder) {
    std::lock_guard lock(systemMutex_);
    machineFolder_ = std::move(folder);
    // The journal makes its own folder, in a parent that must exist.
    std::error_code made;
    std::filesystem::create_directories(machineFolder_ / "run", made);
    for (Slot& slot : drives_) {
        const auto file = machineFolder_ / "block" / benchDriveName(slot.drive->config().driveRoot) / "events_poll_msecs";
        std::error_code error;
        if (!std::filesystem::exists(file, error)) {
            writePolling(slot, slot.drive->config().mediaPolling);
        }
    }
}

std::filesystem::path Bench::journalDirectory() const {
    return machineFolder_.empty() ? std::filesystem::path() : machineFolder_ / "run" / "tindle";
}

std::filesystem::path Bench::restartLog() const {
    return machineFolder_.empty() ? std::filesystem::path() : machineFolder_ / "restart-requests";
}

void Bench::setJournal(ChangeJournal* journal) {
    std::lock_guard lock(systemMutex_);
    journal_ = journal;
}

void Bench::addRestorers(ChangeJournal& journal) {
    journal.addRestorer(kPollingChange, [this](const ChangeRecord& change) -> RestoreOutcome {
        // "NAME VALUE", VALUE the polling the drive had.
        const std::size_t space = change.undo.find(' ');
        const std::string name = change.undo.substr(0, space);
        const auto value = space == std::string::npos ? std::nullopt : parsePolling(change.undo.substr(space + 1));
        if (name.empty() || !value) {
            return {RestoreResult::Failed, "the record does not name a drive and a polling interval"};
        }
        std::lock_guard lock(systemMutex_);
        Slot* slot = slotNamed(name);
        if (slot == nullptr) {
            return {RestoreResult::NothingLeft, name + " is no longer on the bench"};
        }
        if (!writePolling(*slot, *value)) {
            return {RestoreResult::Failed, "cannot write the polling of " + name};
        }
        return {RestoreResult::Restored, {}};
    });
    journal.addRestorer(kHoldChange, [](const ChangeRecord&) -> RestoreOutcome {
        // As the kernel does, the bench ends a hold with the process that held it.
        return {RestoreResult::NothingLeft, "the hold ended with that run"};
    });
}

}  // namespace tindle::sim
