// What a simulated drive is: its kind (which download scheme its firmware speaks), identity,
// extended inquiry, flash, media state, timing and faults. Presets per kind; every field can be
// changed after the preset.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/scsi_pass_through.h"
#include "sim/fault.h"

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
    std::optional<FlashRange> zeroReadRange;  // flash block reads answer 0 there

    // Media.
    bool trayOpen = false;
    bool disc = true;  // a disc lies in the tray
    bool lockedByOther = false;  // another program holds a PREVENT on the medium
    BackgroundFormat backgroundFormat = BackgroundFormat::None;
    bool neverReady = false;

    DriveTiming timing;
    std::vector<Fault> faults;
};

// The preset of a kind: identity, extended inquiry and flash size of a typical drive.
DriveConfig configForKind(DriveKind kind);

// The 4 guard bytes and 9 signature bytes the firmware expects, as sent in the CDB.
std::array<std::uint8_t, 4> guardBytes(const DriveConfig& config);
std::array<std::uint8_t, 9> signatureBytes(const DriveConfig& config);

}  // namespace tindle::sim
