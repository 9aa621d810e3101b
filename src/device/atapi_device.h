// AtapiDevice: the command layer between the workflow and the optical drives. It owns the
// drive table built at construction, the two transfer buffers and the selected drive, and
// carries every MMC, SPC and vendor command through the ScsiPassThrough seam.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "device/cdb.h"
#include "device/device_entry.h"
#include "device/drive_layer.h"
#include "device/flash_result.h"
#include "device/scsi_pass_through.h"
#include "device/sense.h"
#include "system/clock.h"
#include "system/hi_timer.h"

namespace tindle {

class FlashProfileStore;

// The two operating-system facts the transport depends on. Taken as plain values so that the
// command layer does not depend on how they were found (the OSInfo of the system layer
// answers them at start).
struct DeviceOsFacts {
    bool isNT = true;
    bool isWow64 = false;  // a 32-bit process on a 64-bit kernel
};

// What an AtapiDevice reaches the world through.
struct DeviceContext {
    ScsiPassThrough& passThrough;
    Clock& clock;
    DeviceOsFacts os;
    // The flash profile store of the package; only the profile upload reads it.
    const FlashProfileStore* profiles = nullptr;
};

// Outcome of the last command.
enum class CommandOutcome : std::uint8_t {
    Failed = 0,       // transport failure, time-out or refused before sending
    Good = 1,
    SenseError = 2,   // the drive reported an error with sense data
};

// The last command that failed, for the reasons a failure gives: its bytes and how it ended.
struct FailedCommand {
    Cdb cdb{};
    bool delivered = false;  // false: not delivered, or the transport reported an error
    bool timedOut = false;
    bool tooLong = false;    // refused before sending: longer than the buffers
    std::uint8_t senseKey = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
};

// One line: "3B 05 01 00 00 00 00 10 00 00 00 00: sense 3/0C/00" (or "not delivered", "timed
// out", "longer than the buffers").
std::string describeFailedCommand(const FailedCommand& command);

class AtapiDevice final : public DriveLayer {
public:
    static constexpr std::uint32_t kBufferSize = 65536;
    static constexpr std::int32_t kInitialTimeoutSeconds = 108000;
    static constexpr std::size_t kMaxDevices = 16;
    static constexpr std::int16_t kNoneSelected = 127;
    static constexpr std::int16_t kSelectionFailed = -1;
    // Identification attempts per drive during enumeration, and for a refresh.
    static constexpr int kIdentifyAttempts = 10;
    static constexpr int kRefreshAttempts = 1000;
    // How long a drive is given to become ready before it is identified after a flash, while
    // it restarts into its new firmware (unit: seconds).
    static constexpr double kRestartWaitSeconds = 30.0;
    // WaitUnitAttentionCleared gives up after this long (unit: seconds).
    static constexpr double kUnitAttentionLimitSeconds = 30.0;

    // Builds the transport and enumerates the drives; no drive is selected afterwards.
    explicit AtapiDevice(const DeviceContext& context);
    // The same; with extendedIdentity 1 identification also reads the extended revision.
    AtapiDevice(const DeviceContext& context, int extendedIdentity);
    ~AtapiDevice() override;
    AtapiDevice(const AtapiDevice&) = delete;
    AtapiDevice& operator=(const AtapiDevice&) = delete;

    // ---- Transport ----
    // Sends a 12-byte CDB to the selected drive. Data out comes from WriteData(), data in
    // goes to ReadData(); `length` is the transfer length (unit: bytes). True only for a
    // command that finished with no error sense within the time-out. A transfer longer than
    // the buffers is refused: false, CommandStatus 0, nothing sent.
    bool ExecuteCommand(const Cdb& cdb, DataDirection direction, std::uint32_t length);
    std::span<std::uint8_t> ReadData() { return {readData_.get(), readCapacity_}; }
    std::span<std::uint8_t> WriteData() { return {writeData_.get(), writeCapacity_}; }
    void SetTimeout(std::int32_t seconds) { timeoutSeconds_ = seconds; }
    std::int32_t TimeoutSeconds() const { return timeoutSeconds_; }
    bool SenseIs(std::uint8_t key, std::uint8_t asc) const { return senseKey_ == key && asc_ == asc; }
    // Whether the last command reported the condition.
    bool SenseIs(SenseCondition condition) const { return senseReports(condition, senseKey_, asc_); }
    bool SenseKeyIs(std::uint8_t key) const { return senseKey_ == key; }
    std::uint8_t CommandStatus() const { return commandStatus_; }
    std::uint8_t SenseKey() const { return senseKey_; }
    std::uint8_t Asc() const { return asc_; }
    double ElapsedSeconds() const { return elapsedSeconds_; }  // unit: seconds
    bool TimedOut() const { return timedOut_; }
    std::uint32_t LastOsError() const { return lastOsError_; }
    // The last command that failed since the object was made or ForgetFailedCommand.
    const std::optional<FailedCommand>& LastFailedCommand() const { return lastFailed_; }
    void ForgetFailedCommand() { lastFailed_.reset(); }
    bool NoDataWorkaround() const { return noDataWorkaround_; }
    bool UseAspi() const { return useAspi_; }
    // Port or adapter, target, lun, path of the selected drive; all -1 when none.
    const std::array<std::int16_t, 4>& Address() const { return address_; }

    // ---- Device table ----
    std::uint16_t DeviceCount() const { return count_; }
    DeviceEntry* DeviceEntryAt(unsigned index);
    bool SelectDevice(std::int16_t index);
    std::int16_t CurrentIndex() const { return currentIndex_; }
    DeviceEntry* CurrentDeviceEntry();
    void CloseDevice();
    bool RefreshCurrentDevice();
    bool ExtendedInquiry();

    // ---- The drive table as a DriveLayer: slots are table indices ----
    int listedCount() const override { return DeviceCount(); }
    DeviceEntry* listedEntry(int n) override { return entryAt(n); }
    int slotOfListed(int n, const DeviceEntry&) const override { return n; }
    DeviceEntry* entryAt(int slot) override;
    bool selectSlot(int slot) override { return SelectDevice(static_cast<std::int16_t>(slot)); }
    DeviceEntry* currentEntry() override { return CurrentDeviceEntry(); }
    std::uint32_t openError() const override { return LastOsError(); }
    // Selects the drive, gives it kRestartWaitSeconds to become ready and identifies it again.
    void refreshAfterFlash(std::optional<int> slot) override;
    void rescanAfterFlash() override;
    bool lastRunSucceeded() const override { return result_ == FlashResult::Success; }
    AtapiDevice* commandDevice() override { return this; }

    // ---- Control commands ----
    bool TestUnitReady();
    bool Inquiry(std::uint8_t cmdDt, std::uint8_t evpd, std::uint8_t page, std::uint8_t allocLength,
                 std::uint8_t control);
    bool StartStopUnit(std::uint8_t immed, std::uint8_t powerCondition, std::uint8_t loadEject, std::uint8_t start);
    bool PreventAllowMediumRemoval(std::uint8_t prevent, std::uint8_t persistent, std::uint8_t control);
    bool GetEventStatus(std::uint8_t polled, std::uint8_t classRequest, std::uint16_t allocLength,
                        std::uint8_t control);
    bool ReadDiscInformation(std::uint16_t allocLength, std::uint8_t control);
    bool ModeSense10(std::uint8_t dbd, std::uint8_t pageControl, std::uint8_t page, std::uint16_t allocLength,
                     std::uint8_t control);
    bool CloseTrackSession(std::uint8_t immed, std::uint8_t closeFunction, std::uint16_t track, std::uint8_t control);
    bool ReadBuffer(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset, std::uint32_t length,
                    std::uint8_t control);
    bool WriteBuffer(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset, std::uint32_t length,
                     std::uint8_t control);
    // READ BUFFER mode 1, buffer 1, 64 bytes: a drive that answers takes the segmented
    // download (else it may want offset mode), and its revision compares piece by piece.
    bool ReadBufferProbe();
    bool ReadVendorIdentity();
    bool LoadTray();
    bool EjectTray();
    bool StopUnit();
    bool IsTrayOpen();
    // 0 none, 1 started, 2 in progress, 3 completed; 4 when the command failed.
    std::uint8_t BackgroundFormatStatus();
    bool IsMediumAbsent();
    // `seconds` <= 0 waits without limit. False only when the drive was still becoming
    // ready when the time ran out.
    bool WaitReady(double seconds);
    void WaitUnitAttentionCleared();
    std::uint16_t ReadBigEndian16(std::size_t offset) const;
    std::uint32_t ReadBigEndian32(std::size_t offset) const;

    // ---- Download protocol ----
    bool ReadFlashId();
    bool UploadProfile(bool& notFound);
    bool WriteImageVerified(std::span<const std::uint8_t> image);
    bool WriteSegmentVerified(std::span<const std::uint8_t> image, std::uint32_t blockSize, std::uint8_t segment);
    bool DownloadLegacy(std::span<const std::uint8_t> image);
    bool DownloadStandard(std::span<const std::uint8_t> image, bool fullImage);
    bool DownloadSmall(std::span<const std::uint8_t> image, bool fullImage);
    bool DownloadChecksumBlocks(std::span<const std::uint8_t> image);
    bool DownloadTrayOpen(std::span<const std::uint8_t> image);
    bool VerifyReadBack(std::span<const std::uint8_t> image, bool fullImage);

    // Vendor and microcode commands of the download.
    bool PrepareLegacyDownload();
    bool SendLegacyBlock(std::uint32_t offset, std::uint32_t n);
    bool FinishLegacyDownload(std::uint32_t size);
    bool ReadFlashIdVendor();
    bool WriteMicrocode(std::uint32_t offset, std::uint32_t length, std::uint8_t control);
    bool WriteMicrocodeSegment(std::uint32_t offset, std::uint32_t length, std::uint8_t control, bool dummy16,
                               std::uint8_t segment);
    bool ReadMicrocode(std::uint32_t offset, std::uint32_t length);
    bool EnterDownloadMode();
    bool EnterDownloadModePlain();
    bool SendChecksumBlock(std::uint16_t sum, std::uint16_t bsd, std::uint8_t index, std::uint8_t count);
    bool ReadPreservedRanges();
    bool ReadFlashBlock(std::uint8_t bank, std::uint16_t offset);

    // Transfer piece size of the download (unit: bytes); 0 after construction, set from the
    // package's transfer block size before a download. A size of 0 or above the buffers makes
    // the operations that use it fail without sending.
    std::uint32_t BlockSize() const { return blockSize_; }
    void SetBlockSize(std::uint32_t bytes) { blockSize_ = bytes; }
    bool ProfileBuiltIn() const { return profileBuiltIn_; }
    bool EmptyProfile() const { return emptyProfile_; }

    // The worker's result, as its number (FlashResult).
    std::uint8_t ResultCode() const { return codeOf(result_); }
    FlashResult Result() const { return result_; }
    void SetResultCode(FlashResult result) { result_ = result; }

private:
    void construct();
    void enumerate();
    void enumerateDriveRoots();
    void orderTable();
    // One identification of the selected drive; on success its identity is in `entry`, which
    // is left as it was otherwise.
    bool identifyOnce(DeviceEntry& entry);
    bool probeNoDataWorkaround();
    bool readLockState(bool& locked);
    void pauseSeconds(double seconds);
    // How a scheme B or C download cuts the image.
    struct DownloadLayout {
        std::uint32_t segments = 1;  // 64 KiB segments, each committed; 1: the image in one piece
        bool split = false;          // the drive asked for segments
        bool descending = false;     // the highest segment first
    };
    // Reads the download flags of the extended inquiry: keeps the profile flags for
    // UploadProfile and answers the layout; nothing when the image is not whole segments.
    std::optional<DownloadLayout> readDownloadFlags(std::uint32_t size);
    bool segmentedDownload(std::span<const std::uint8_t> image, bool fullImage, const DownloadLayout& layout);
    // How writeVerified sends its pieces and reads them back.
    enum class PieceTransfer : std::uint8_t {
        Microcode,         // WRITE BUFFER mode 05h, READ BUFFER mode 01h, buffer 1
        MicrocodeSegment,  // the same, with the segment number in CDB byte 10
        // WRITE BUFFER mode 06h, READ BUFFER mode 02h, buffer 0 (scheme B2): each command gets
        // its attempts and a failed one ends the download; a piece read back different is sent
        // again up to kAttempts more times before its pass ends.
        OffsetMode,
    };
    // Up to kPasses passes over `data` in pieces of `pieceSize` bytes (the last one shorter):
    // each piece goes into WriteData, is sent, read back and compared; a piece that fails or
    // reads back different ends its pass. True after a complete pass.
    bool writeVerified(std::span<const std::uint8_t> data, std::uint32_t pieceSize, PieceTransfer transfer,
                       std::uint8_t segment);
    // One piece at `offset` (from the start of the verified data) out, and back into ReadData.
    bool sendPiece(PieceTransfer transfer, std::uint32_t offset, std::uint32_t length, std::uint8_t segment);
    bool readPiece(PieceTransfer transfer, std::uint32_t offset, std::uint32_t length);
    bool downloadOffsetMode(std::span<const std::uint8_t> image);
    bool blockSizeUsable() const { return blockSize_ != 0 && blockSize_ <= kBufferSize; }
    bool buffersUsable() const { return readCapacity_ == kBufferSize && writeCapacity_ == kBufferSize; }

    ScsiPassThrough& passThrough_;
    Clock& clock_;
    DeviceOsFacts os_;
    const FlashProfileStore* profiles_;

    HiTimer waitTimer_;
    HiTimer commandTimer_;
    std::int32_t timeoutSeconds_ = kInitialTimeoutSeconds;  // unit: seconds
    std::array<std::int16_t, 4> address_{-1, -1, -1, -1};
    std::unique_ptr<DriveHandle> handle_;
    std::unique_ptr<std::uint8_t[]> readData_;
    std::unique_ptr<std::uint8_t[]> writeData_;
    std::uint32_t readCapacity_ = 0;   // unit: bytes; 0 when the allocation failed
    std::uint32_t writeCapacity_ = 0;  // unit: bytes
    bool onWow64_ = false;
    bool noDataWorkaround_ = false;
    bool useAspi_ = false;
    std::uint32_t lastOsError_ = 0;
    std::uint8_t commandStatus_ = 0;
    std::uint8_t senseKey_ = 0;
    std::uint8_t asc_ = 0;
    double elapsedSeconds_ = 0.0;  // unit: seconds
    bool timedOut_ = false;
    std::optional<FailedCommand> lastFailed_;

    std::uint16_t count_ = 0;
    std::int16_t currentIndex_ = kNoneSelected;
    std::array<DeviceEntry, kMaxDevices> entries_{};
    bool extendedIdentity_ = false;

    std::uint32_t blockSize_ = 0;
    bool profileBuiltIn_ = false;
    bool emptyProfile_ = false;
    FlashResult result_ = FlashResult::Success;
};

}  // namespace tindle
