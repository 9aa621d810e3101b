// The device bench: several simulated drives behind the ScsiPassThrough seam, the IDE bus
// that reaches the same drives through their task files (the PortIo seam, with the PCI
// configuration space at CF8h/CFCh), the storage controllers and a device manager over them
// (the DeviceManager seam), the MTK port driver (the MtkPortDriver seam), built in code or from
// a JSON bench file, with the drives' flash written back to files when asked.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/scsi_pass_through.h"
#include "lowlevel/device_manager.h"
#include "lowlevel/port_io.h"
#include "sim/ata_disk.h"
#include "sim/controller_config.h"
#include "sim/drive_config.h"
#include "sim/ide_bus.h"
#include "sim/pci_config_space.h"
#include "sim/sim_drive.h"
#include "sim/sim_system_services.h"
#include "system/change_journal.h"
#include "system/clock.h"

namespace tindle::sim {

class Bench;
class SimMtkPortDriver;

// What the bench itself cost over a run, so that a measurement can tell the program's share of
// time and memory apart from the model's.
struct BenchReport {
    std::size_t drives = 0;
    std::uint64_t commands = 0;  // commands that reached a drive
    double clockSeconds = 0;     // on the bench's clock since the bench was made; unit: seconds
    std::size_t memoryBytes = 0; // what the drives' models hold; unit: bytes
    // How late a drive woke after a pass-through command's time was up: per command on
    // average, and the worst (unit: seconds).
    double latenessMeanSeconds = 0;
    double latenessMaxSeconds = 0;
};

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
    // missing address port N, where N is the drive's position. A drive with a seat
    // (`config.ata.seat`) also sits on the IDE bus; the seat must be free (see seatFree),
    // else std::invalid_argument.
    SimDrive& addDrive(DriveConfig config);
    std::size_t driveCount() const { return drives_.size(); }
    SimDrive& drive(std::size_t index) { return *drives_.at(index).drive; }
    // The drive with this root, or null.
    SimDrive* findDrive(std::string_view driveRoot);

    // The IDE side. A controller's channels are added to the bus (false, and nothing added,
    // when their ports overlap a channel they are not equal to); a channel named by its
    // command block alone, or with the same control port, is one the bus already has (the
    // legacy channels always exist). A seat is free when its channel exists and is empty.
    bool addController(ControllerConfig controller);
    const std::vector<ControllerConfig>& controllerList() const { return controllers_; }
    bool seatFree(const IdeSeat& seat);
    // A disk the system uses; its seat must be free, else std::invalid_argument.
    AtaDisk& addDisk(DiskConfig config);
    std::size_t diskCount() const { return disks_.size(); }
    AtaDisk& disk(std::size_t index) { return *disks_.at(index); }

    IdeBus& bus() { return bus_; }
    PortIo& ports() { return bus_; }
    DeviceManager& deviceManager() { return *deviceManager_; }
    // Bus 0's PCI functions, an Intel board until set otherwise (see pci_chipsets.h).
    PciConfigSpace& pci() { return pci_; }
    SimMtkPortDriver& mtkPortDriver() { return *mtkDriver_; }

    // Whether the system has given drive `index` up (taken away as a CD-ROM device): it is then
    // missing from the listing, cannot be opened, and its open handles fail.
    bool takenAway(std::size_t index) const { return drives_.at(index).takenAway->load(); }
    void setTakenAway(std::size_t index, bool away) { drives_.at(index).takenAway->store(away); }

    // ScsiPassThrough: the roots in the order the drives were added (vanished and taken-away
    // ones left out); open answers access denied (5) for an unopenable drive and not found (2)
    // for an unknown, vanished or taken-away one. Handles keep their drive alive.
    std::vector<std::string> listDrives() override;
    OpenResult open(const std::string& driveRoot) override;
    // The system's side of a flash, as on Linux: while the reservation lives the drive is held
    // (a second reservation answers EBUSY, 16) and its media-event polling is 0; both come back
    // when it goes. With a journal each change is recorded before it is made, and a change
    // that cannot be recorded is not made (the journal's error in `osError`).
    std::unique_ptr<DriveReservation> reserveForFlash(const std::string& driveRoot, std::uint32_t& osError) override;
    // The media-event polling the system keeps for drive `index` now; whether it is held.
    std::int32_t mediaPolling(std::size_t index);
    bool held(std::size_t index);

    // What outlives one program run on this bench, kept in a folder (the bench file's
    // "machine" key): each drive's media-event polling (block/NAME/events_poll_msecs, NAME the
    // root's last part), the change journal of the program (run/tindle, standing for
    // /run/tindle) and the restart requests the system received (restart-requests). A polling
    // file already there is what the machine holds; a missing one starts at the drive's
    // configured value. Without a folder the polling lives as long as the bench.
    void setMachineFolder(std::filesystem::path folder);
    const std::filesystem::path& machineFolder() const { return machineFolder_; }
    // Empty without a machine folder.
    std::filesystem::path journalDirectory() const;
    std::filesystem::path restartLog() const;
    // The journal the reservations record in from now on; null: none. It must outlive every
    // reservation.
    void setJournal(ChangeJournal* journal);
    // Registers the restorers of the bench's changes (media polling, holds) with `journal`.
    void addRestorers(ChangeJournal& journal);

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
        std::shared_ptr<std::atomic<bool>> takenAway;
        std::int32_t mediaPolling = 0;  // without a machine folder; guarded by systemMutex_
        bool held = false;              // guarded by systemMutex_
    };
    class Reservation;

    // Under systemMutex_: the slot whose root names `name`, or null.
    Slot* slotNamed(const std::string& name);
    std::int32_t readPolling(const Slot& slot);
    bool writePolling(Slot& slot, std::int32_t value);
    void release(const std::string& name, std::int32_t polling, std::optional<ChangeId> pollRecord,
                 std::optional<ChangeId> holdRecord);

    Clock& clock_;
    Ticks start_;
    PciConfigSpace pci_;  // before the bus, which reaches it
    IdeBus bus_;
    std::vector<ControllerConfig> controllers_;
    std::vector<std::shared_ptr<AtaDisk>> disks_;
    std::vector<Slot> drives_;
    std::unique_ptr<DeviceManager> deviceManager_;
    std::unique_ptr<SimMtkPortDriver> mtkDriver_;
    bool saveOnExit_ = false;
    std::filesystem::path reportOutput_;
    std::mutex systemMutex_;
    std::filesystem::path machineFolder_;
    ChangeJournal* journal_ = nullptr;
};

// The name the system's records give drive root `root`: its last path part ("sr0").
std::string benchDriveName(const std::string& root);

}  // namespace tindle::sim
