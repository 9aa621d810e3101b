// The bench's drive list, opening and handles, and writing the flash back to files.
#include "sim/bench.h"

#include <algorithm>
#include <fstream>
#include <iomanip>

namespace tindle::sim {
namespace {

constexpr std::uint32_t kNotFound = 2;  // ENOENT: the node is gone

class BenchHandle final : public DriveHandle {
public:
    BenchHandle(std::shared_ptr<SimDrive> drive) : drive_(std::move(drive)) {}

    AddressQuery address(ScsiAddress& out) override {
        const DriveConfig& config = drive_->config();
        if (config.addressQuery == AddressQuery::Answered && config.address) {
            out = *config.address;
        }
        return config.addressQuery;
    }

    bool execute(const PassThroughRequest& request, PassThroughReply& reply) override {
        return drive_->execute(request, reply);
    }

private:
    std::shared_ptr<SimDrive> drive_;
};

}  // namespace

Bench::Bench(Clock& clock) : clock_(clock), start_(clock.now()) {}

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
    drives_.push_back({std::make_shared<SimDrive>(clock_, std::move(config)), {}});
    return *drives_.back().drive;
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
        if (!slot.drive->vanished()) {
            roots.push_back(slot.drive->config().driveRoot);
        }
    }
    return roots;
}

OpenResult Bench::open(const std::string& driveRoot) {
    for (Slot& slot : drives_) {
        if (slot.drive->config().driveRoot != driveRoot || slot.drive->vanished()) {
            continue;
        }
        if (!slot.drive->openable()) {
            return {nullptr, kAccessDenied};
        }
        return {std::make_unique<BenchHandle>(slot.drive), 0};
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
    Ticks latenessTotal = 0;
    Ticks latenessMax = 0;
    for (Slot& slot : drives_) {
        const DriveFigures f = slot.drive->figures();
        r.commands += f.commands;
        r.memoryBytes += f.memoryBytes;
        latenessTotal += f.latenessTotal;
        latenessMax = std::max(latenessMax, f.latenessMax);
    }
    r.clockSeconds = clock_.secondsFromTicks(clock_.now() - start_);
    if (r.commands != 0) {
        r.latenessMeanSeconds = clock_.secondsFromTicks(latenessTotal) / static_cast<double>(r.commands);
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

}  // namespace tindle::sim
