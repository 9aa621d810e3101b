// The device bench: several simulated drives behind the ScsiPassThrough seam, built in code or
// from a JSON bench file, with their flash written back to files when asked.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/scsi_pass_through.h"
#include "sim/drive_config.h"
#include "sim/sim_drive.h"
#include "system/clock.h"

namespace tindle::sim {

class Bench;

// What the bench itself cost over a run, so that a measurement can tell the program's share of
// time and memory apart from the model's.
struct BenchReport {
    std::size_t drives = 0;
    std::uint64_t commands = 0;  // commands that reached a drive
    double clockSeconds = 0;     // on the bench's clock since the bench was made; unit: seconds
    std::size_t memoryBytes = 0; // what the drives' models hold; unit: bytes
    // How late a drive woke after a command's time was up: per command on average, and the
    // worst (unit: seconds).
    double latenessMeanSeconds = 0;
    double latenessMaxSeconds = 0;
};

// What loading a bench file gives: the bench, or null and why not.
struct BenchLoad {
    std::unique_ptr<Bench> bench;
    std::string error;
};

class Bench final : public ScsiPassThrough {
public:
    explicit Bench(Clock& clock);
    // Writes the flash files back when `saveOnExit` is set.
    ~Bench() override;
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // Adds a drive at the end of the listing. An empty `driveRoot` becomes "/dev/srN" and a
    // missing address port N, where N is the drive's position.
    SimDrive& addDrive(DriveConfig config);
    std::size_t driveCount() const { return drives_.size(); }
    SimDrive& drive(std::size_t index) { return *drives_.at(index).drive; }
    // The drive with this root, or null.
    SimDrive* findDrive(std::string_view driveRoot);

    // ScsiPassThrough: the roots in the order the drives were added (vanished ones left out);
    // open answers access denied (5) for an unopenable drive and not found (2) for an unknown
    // or vanished one. Handles keep their drive alive.
    std::vector<std::string> listDrives() override;
    OpenResult open(const std::string& driveRoot) override;

    // A bench file (format in docs/sim.md). Flash file paths are relative to `baseDir`.
    static BenchLoad fromJson(std::string_view text, const std::filesystem::path& baseDir,
                              Clock& clock);
    static BenchLoad fromJsonFile(const std::filesystem::path& path, Clock& clock);

    // Where a drive's flash goes when saved; empty: nowhere.
    void setFlashOutput(std::size_t index, std::filesystem::path file);
    void setSaveOnExit(bool save) { saveOnExit_ = save; }
    // Writes every drive's flash to its output file; false when a file could not be written.
    bool saveFlashes();

    BenchReport report();
    // Where the report goes when the bench ends (format in docs/sim.md); empty: nowhere.
    void setReportOutput(std::filesystem::path file) { reportOutput_ = std::move(file); }
    // Writes the report now; false when the file could not be written.
    bool writeReport();

private:
    struct Slot {
        std::shared_ptr<SimDrive> drive;
        std::filesystem::path flashOutput;
    };

    Clock& clock_;
    Ticks start_;
    std::vector<Slot> drives_;
    bool saveOnExit_ = false;
    std::filesystem::path reportOutput_;
};

}  // namespace tindle::sim
