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
#include "sim/sim_system_services.h"
#include "system/clock.h"

namespace tindle::sim {

class Bench;

// The simulated system a bench file describes beside its drives.
struct SystemSetup {
    SimSystemServices::Answers answers;
    // Where the run-once entries are kept between program runs; empty: nowhere.
    std::filesystem::path runOnceFile;
};

// What loading a bench file gives: the bench, or null and why not; and the system.
struct BenchLoad {
    std::unique_ptr<Bench> bench;
    std::string error;
    SystemSetup system = {};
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

private:
    struct Slot {
        std::shared_ptr<SimDrive> drive;
        std::filesystem::path flashOutput;
    };

    Clock& clock_;
    std::vector<Slot> drives_;
    bool saveOnExit_ = false;
};

}  // namespace tindle::sim
