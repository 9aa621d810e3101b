// What a simulated drive is: its kind (which download scheme its firmware speaks), identity,
// extended inquiry, flash, media state, its seat on the IDE bus and flash mode, timing and
// faults. Presets per kind; every field can be changed after the preset.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/scsi_pass_through.h"
#include "sim/fault.h"
#include "sim/ide_seat.h"
#include "sim/parallel_flash_chip.h"
#include "sim/spi_device.h"

namespace tindle::sim {

// One kind per download scheme the drive firmware accepts.
enum class DriveKind : std::uint8_t {
    Standard,        // WRITE BUFFER mode 05h with flash profile, whole image or 64 KiB segments
    OffsetMode,      // rejects READ BUFFER mode 01h; download mode, WRITE BUFFER modes 06h/07h
    Legacy,          // vendor F2h download with per-block sums, no readable flash id, 128 KiB
    SmallImage,      // 128 KiB flash, flash id through DFh 11h, profile + segments
    ChecksumBlocks,  // download mode, FAh 16 KiB blocks with sum and BSD checksum
    TrayOpen,        // the "DVD RW KT-R350C": F0h mode command with the tray open, FAh blocks
};

std::string_view driveKindName(DriveKind kind);  // "standard", "offset-mode", ...
std::optional<DriveKind> driveKindFromName(std::string_view name);

enum class BackgroundFormat : std::uint8_t {
    None = 0,       // MMC READ DISC INFORMATION byte 7 bits 0..1
    Suspended = 1,  // started, not running
    Running = 2,
    Complete = 3,
};

// An inclusive range of flash addresses.
struct FlashRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

struct DriveTiming {
    double command = 0.0005;           // every command; unit: seconds
    double becomingReady = 2.0;        // tray closed on a disc, or power on; unit: seconds
    double restart = 4.0;              // firmware restart after a commit; unit: seconds
    double trayMove = 1.0;             // eject or load (not with Immed); unit: seconds
    double eraseProgramPer64KiB = 0.2; // flash erase and program per 64 KiB; unit: seconds
    double backgroundFormat = 0.0;     // a running format completes after this; 0: never

    // The IDE side; unit: seconds.
    double reset = 0.002;              // DEVICE RESET or SRST until BSY clears
    double ataCommand = 0.00002;       // an ATA command, or a PACKET until the packet is asked for
    double drqBlock = 0.00001;         // BSY between two DRQ blocks of one command
    double flashModeEntry = 0.0001;    // status 71h after entering flash mode, then the ready status
    double mailboxOperation = 0.000005;  // a mailbox register read or write, counts, or a run's start
    double serialByte = 0.000001;      // one byte on the serial flash bus
};

// The drive's ATA interface: its seat, identification and reset signature, and its faults.
struct AtaInterfaceConfig {
    std::optional<IdeSeat> seat;  // none: the drive is reached through the pass-through only
    std::string serialNumber = "SIM00001";  // IDENTIFY PACKET DEVICE words 10..19
    // LBA mid and high after a reset: 14h EBh for a packet device; any other value is a fault.
    std::array<std::uint8_t, 2> signature{0x14, 0xEB};
    // Faults.
    bool busyNeverClears = false;       // BSY set from power-on on, through every reset
    std::uint32_t dataInOverrun = 0;    // data-in runs this far past the allocation length; unit: bytes
    std::uint32_t spuriousDataOut = 0;  // a command that takes no data asks for this much data-out; unit: bytes
    // DMA modes (IDENTIFY PACKET DEVICE words 63 and 88): the modes offered (bit n: mode n) and
    // those selected at power-on, as the system's driver left them. SET FEATURES 03h selects
    // another; resets keep the selection. Both selected at once is a quirk some drives show.
    std::uint8_t multiwordDmaSupported = 0x07;  // modes 0..2
    std::uint8_t ultraDmaSupported = 0x07;      // modes 0..2 (Ultra DMA/33)
    std::uint8_t multiwordDmaSelected = 0x00;
    std::uint8_t ultraDmaSelected = 0x04;       // mode 2
};

// The controller's register map in flash mode, by the firmware's mailbox variant.
enum class MailboxVariant : std::uint8_t {
    Variant0 = 0,  // transfer buffer at register address 8800h; ready status 72h
    Variant1 = 1,  // transfer buffer at register address 0; ready status 73h
};

// The firmware's flash mode, reached through the task-file registers.
struct FlashModeConfig {
    // Firmware-defined bytes: the unlock packet command DFh takes these at CDB bytes 2 and 5;
    // the entry command 80h takes this parameter in the sector-number register.
    std::uint8_t unlockAt2 = 0x5A;
    std::uint8_t unlockAt5 = 0xC3;
    std::uint8_t entryParameter = 0x3C;
    bool needsUnlock = true;  // 80h is refused until the unlock command was taken
    MailboxVariant variant = MailboxVariant::Variant1;
    std::uint16_t bufferBytes = 1024;  // the controller's transfer buffer; unit: bytes
    // What sits on the serial bus over the flash array; empty: no chip answers (FFh).
    SpiDeviceFactory serialBus;
    // Fault: after this many mailbox operations the firmware stops answering (status 80h).
    std::optional<std::uint32_t> answersOperations;
    // Fault: the mailbox operation with this number (counted from 1 since flash mode was
    // entered) is carried out, but keeps BSY `stallSeconds` longer (unit: seconds).
    std::optional<std::uint32_t> stallOperation;
    double stallSeconds = 10.0;
};

struct DriveConfig {
    DriveKind kind = DriveKind::Standard;

    // Where the bench lists it. Empty root: the bench gives "/dev/srN", N = position.
    std::string driveRoot;
    AddressQuery addressQuery = AddressQuery::Answered;
    std::optional<ScsiAddress> address;  // none: port = position, other words 0
    bool unopenable = false;             // open fails with access denied (5)

    // INQUIRY identity; texts are space-padded to their fields.
    std::string vendor = "SIMDRIVE";   // bytes 8..15
    std::string product = "DVD-RW SIM-B";  // bytes 16..31
    // Bytes 32..35 when the flash carries no inquiry data; otherwise the flash decides.
    std::string revision = "1.00";
    std::string vendorInfo;            // bytes 36..51
    bool kiroMark = false;             // "KIRO" at bytes 84..87
    bool inquiryAllZero = false;       // every INQUIRY byte answered as 0
    // The vendor identification command F3h 0Eh 02h answers the 4-character revision followed
    // by these 3 characters (7 in all); false: the command is rejected as invalid.
    bool vendorIdentity = true;
    std::string extendedRevisionTail = ".00";

    // The extension of the INQUIRY data at byte 96. Empty tag: no extension.
    std::string extendedTag = "MERIDOXT";
    std::uint16_t extendedLength = 10;  // bytes 104..105
    std::array<std::uint8_t, 4> flashId{0xBF, 0x44, 0x00, 0x07};
    bool flashIdReadable = true;   // false: FFFFh at 106..107 and DFh 11h answers zeros
    std::uint8_t downloadFlags = 0;  // byte 112: bits 0..1 split, 2 built-in, 3 empty, 4 descending

    // Firmware-defined texts. On the wire the guard is its first 4 characters (CDB 2..5) and the
    // signature its first 9 (CDB 2..10), NUL-padded when shorter.
    std::string downloadGuard = "TINDLE-FW-DOWNLOAD";
    std::string trayOpenSignature = "KTR-SIG1";
    bool plainDownloadMode = false;  // FDh F1h with zero guard bytes is accepted too

    // Flash: `flashSize` bytes, starting as `flash` followed by erased bytes (FFh).
    std::uint32_t flashSize = 2u << 20;
    std::vector<std::uint8_t> flash;
    std::vector<FlashRange> preservedRanges;  // kept by a commit with control 80h
    // The bytes from flash address 0 that the drive's boot code checks before it starts the
    // firmware (unit: bytes; 0: no check). A 4 KiB sector there that is all FFh is what a
    // commit cut short leaves (erased, never programmed): the drive then stays in its boot
    // code, which answers INQUIRY with the configured identity, REQUEST SENSE and the flash
    // unlock, and takes flash mode, but knows no other command.
    std::uint32_t firmwareArea = 0;
    std::optional<FlashRange> zeroReadRange;  // flash block reads answer 0 there

    // Media.
    bool trayOpen = false;
    bool disc = true;  // a disc lies in the tray
    bool lockedByOther = false;  // another program holds a PREVENT on the medium
    BackgroundFormat backgroundFormat = BackgroundFormat::None;
    bool neverReady = false;

    // The IDE side and flash mode.
    AtaInterfaceConfig ata;
    FlashModeConfig flashMode;
    // The parallel flash chip over the flash array, reached through the drive's debug port (the
    // MTK port driver's flash requests); empty: the port does not answer.
    ParallelFlashFactory parallelFlash;
    // The system will not give the drive up when the CD-ROM devices are taken away (a fault).
    bool removalRefused = false;
    // The system's media-event polling of the drive, as Linux keeps it in events_poll_msecs
    // (kept by the bench, not the drive); -1: the system's default. Unit: milliseconds.
    std::int32_t mediaPolling = 2000;

    DriveTiming timing;
    std::vector<Fault> faults;
};

// The preset of a kind: identity, extended inquiry and flash size of a typical drive.
DriveConfig configForKind(DriveKind kind);

// The 4 guard bytes and 9 signature bytes the firmware expects, as sent in the CDB.
std::array<std::uint8_t, 4> guardBytes(const DriveConfig& config);
std::array<std::uint8_t, 9> signatureBytes(const DriveConfig& config);

}  // namespace tindle::sim
