// A simulated MMC drive seen from the outside: it answers 12-byte CDBs the way the MMC/SPC
// standards and the drive side of each vendor download scheme describe, keeps a staging buffer
// and a flash array, restarts after a commit and reports the revision its flash carries. The
// pass-through and the IDE bus reach the same drive: one command table, one flash.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/scsi_pass_through.h"
#include "sim/clock_lock.h"
#include "sim/drive_config.h"
#include "sim/fault.h"
#include "system/clock.h"

namespace tindle::sim {

// Which way a command reached the drive.
enum class Route : std::uint8_t {
    PassThrough,  // the system's pass-through (SG_IO)
    IdeBus,       // a PACKET command through the task-file registers
};

// One command as the drive received it, with its outcome.
struct ReceivedCommand {
    Ticks at = 0;  // clock reading when it arrived; unit: ticks of the bench's clock
    std::array<std::uint8_t, 12> cdb{};
    DataDirection direction = DataDirection::None;
    // Pass-through: the transfer length; IDE bus: the bytes the data phase moved. Unit: bytes.
    std::uint32_t length = 0;
    bool delivered = true;     // false: the transport failed it (power, vanished, time-out)
    Sense sense;               // key 0: GOOD
    Route route = Route::PassThrough;
};

// What a PACKET command through the IDE bus came to.
struct PacketOutcome {
    bool delivered = false;  // false: the drive never answers it (power lost, vanished)
    Sense sense;             // key 0: GOOD
    std::vector<std::uint8_t> dataIn;
    Ticks done = 0;  // when the drive has finished it; unit: ticks
};

// One operation of the flash-mode mailbox, as the firmware decoded it from the task file.
enum class MailboxOperation : std::uint8_t {
    ReadRegister,   // command 0
    WriteRegister,  // command 1
    SetCounts,      // command 4
    Run,            // command 5
};

struct MailboxRequest {
    MailboxOperation operation = MailboxOperation::ReadRegister;
    std::uint16_t address = 0;  // ReadRegister, WriteRegister: controller register address
    std::uint8_t value = 0;     // WriteRegister
    std::uint16_t outCount = 0;  // SetCounts; unit: bytes
    std::uint16_t inCount = 0;   // SetCounts; unit: bytes
};

struct MailboxReply {
    bool answered = false;   // false: the firmware has stopped answering
    std::uint8_t value = 0;  // ReadRegister: the register's value
    Ticks done = 0;          // when the operation is finished; unit: ticks
};

// What serving commands cost the bench itself, apart from the program it serves.
struct DriveFigures {
    std::uint64_t commands = 0;  // commands that reached the drive, delivered or not
    // Pass-through commands whose time the drive slept through on the clock (the IDE bus's
    // commands are timed by the host's polling instead), and how late it woke after each one's
    // time was up, summed and at most: the clock's wake-up cost, not the program's (unit: ticks
    // of the bench's clock).
    std::uint64_t waits = 0;
    Ticks latenessTotal = 0;
    Ticks latenessMax = 0;
    // What the drive's model holds in memory: flash, staging buffer, profile and command log
    // (unit: bytes).
    std::size_t memoryBytes = 0;
};

class SimDrive {
public:
    SimDrive(Clock& clock, DriveConfig config);
    ~SimDrive();
    SimDrive(const SimDrive&) = delete;
    SimDrive& operator=(const SimDrive&) = delete;

    // The transport side. False when the command was not delivered; otherwise `reply.sense`
    // holds fixed-format sense (all zero for GOOD). The command's time is spent on the clock.
    bool execute(const PassThroughRequest& request, PassThroughReply& reply);

    // The IDE side, for the bus's ATA interface of this drive. Served one at a time with the
    // pass-through; the time is not spent here: the interface shows BSY until `done`.
    // The data-out bytes the drive asks for after this packet (0: none).
    std::uint32_t packetDataOutLength(const std::array<std::uint8_t, 12>& cdb) const;
    // Runs a packet command through the same table as `execute`; data-in runs `overrun` bytes
    // past the allocation length (a fault of the interface; 0 normally).
    PacketOutcome servePacket(const std::array<std::uint8_t, 12>& cdb, std::span<const std::uint8_t> dataOut,
                              std::uint32_t overrun);
    // A reset of the ATA interface ends a packet command in progress at once.
    void abortPacket();
    // Flash mode: entry with the parameter byte (false: refused), leaving it (the firmware
    // restarts from its flash), and the mailbox operations in it.
    bool enterFlashMode(std::uint8_t parameter);
    void leaveFlashMode();
    MailboxReply mailbox(const MailboxRequest& request);
    // The ATA interface was reset (SRST or DEVICE RESET): a firmware the debug port halted
    // starts again from its flash.
    void interfaceReset();

    // The debug port onto the parallel flash chip: `work` runs with the drive held (it may spend
    // time on the clock) and gets the chip. False, and `work` not run, when the port does not
    // answer: no power, vanished, no parallel chip. The first access halts the firmware: the
    // drive takes no command until its ATA interface is reset.
    bool onFlashBus(const std::function<void(ParallelFlashChip&)>& work);

    const DriveConfig& config() const { return config_; }
    // Whether opening it would succeed now (not unopenable, not vanished).
    bool openable();
    bool vanished();

    // Inspection.
    std::vector<std::uint8_t> flash();
    std::string reportedRevision();  // INQUIRY bytes 32..35 as the drive answers them now
    std::vector<ReceivedCommand> commandLog();
    void clearCommandLog();
    bool trayOpen();
    bool locked();  // any PREVENT in force, ours or another program's
    bool powered();
    BackgroundFormat backgroundFormat();
    int restarts();  // firmware restarts after commits and after flash mode
    bool inFlashMode();
    bool flashUnlocked();  // the unlock command was taken since the last restart
    bool firmwareHalted();  // by the debug port, until the next interface reset
    bool runsBootCode();   // its firmware failed the boot code's check at the last start
    // Mailbox operations the firmware answered since it last entered flash mode.
    std::uint32_t mailboxOperations();
    DriveFigures figures();

    // Steering, as a person at the bench would.
    void injectFault(const Fault& fault);
    void clearFaults();
    void pushTray(bool open);      // the tray button: media change on close
    void setDisc(bool present);    // puts a disc into or takes it out of the tray
    void setLockedByOther(bool locked);
    void setBackgroundFormat(BackgroundFormat state);
    void powerOn();                // after a power loss: restart, then unit attention

private:
    struct State;
    class Command;

    // Handlers, one per opcode entry of the command table (sim_drive_commands.cpp and
    // sim_drive_download.cpp).
    void testUnitReady(Command& c);
    void requestSense(Command& c);
    void inquiry(Command& c);
    void startStopUnit(Command& c);
    void preventAllow(Command& c);
    void modeSense10(Command& c);
    void getEventStatus(Command& c);
    void readDiscInformation(Command& c);
    void closeTrackSession(Command& c);
    void writeBuffer(Command& c);
    void readBuffer(Command& c);
    void vendorIdentity(Command& c);
    void vendorFlashRead(Command& c);
    void unlockFlash(Command& c);     // DFh 00h with the firmware's two parameter bytes
    void legacyDownload(Command& c);
    void enterDownloadMode(Command& c);
    void checksumBlock(Command& c);
    void trayOpenMode(Command& c);
    void microcodeWrite(Command& c);  // WRITE BUFFER mode 05h: profile, image, commit
    void offsetWrite(Command& c);     // WRITE BUFFER modes 06h and 07h in download mode
    void sumBlock(Command& c);        // FAh with 16-bit sum and BSD checksum
    void trayBlock(Command& c);       // FAh with a 32-bit word sum, tray-open model

    struct Entry;
    static const std::array<Entry, 256>& commandTable();

    // What serving one command came to.
    struct Served {
        bool delivered = false;
        std::size_t dataIn = 0;  // unit: bytes
        Ticks done = 0;          // unit: ticks
    };

    // Shared helpers (sim_drive.cpp).
    // Serves one command without spending its time (the caller holds the drive).
    Served serve(const PassThroughRequest& request, PassThroughReply& reply, std::uint32_t overrun,
                 Route route);
    void settle();  // brings time-driven state (ready, restart, format) up to now
    // Sleeps on the clock until `due` and notes how late the wake-up came.
    void spendUntil(Ticks due);
    std::optional<Sense> notReadySense();
    // Erases and programs flash from `start`, spending the time on `c`; a power-loss fault on
    // `c` stops it part-way.
    void commitToFlash(Command& c, std::uint32_t start, std::span<const std::uint8_t> data,
                       bool keepPreserved);
    void restart(Ticks from);  // the firmware restarts, beginning at `from`
    // What a start finds in the flash: the firmware or the boot code, and the revision.
    void start();
    bool bootCodeKnows(const std::array<std::uint8_t, 12>& cdb) const;
    void resetDownloadState();
    std::vector<std::uint8_t> inquiryData();
    const Fault* matchFault(const std::array<std::uint8_t, 12>& cdb);

    Clock& clock_;
    DriveConfig config_;
    std::unique_ptr<State> state_;
    ClockLock busy_;  // the drive serves one command or one inspection at a time
};

}  // namespace tindle::sim
