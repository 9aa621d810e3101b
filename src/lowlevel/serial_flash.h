// The serial flash chip behind a drive in flash mode, reached through the mailbox's serial-bus
// transfers: identification against the chip table in both modes, the command list, the
// status helpers, the erase of each flash type, block programming with read-back verification
// and the run's progress. One object per serial-flash driver; its state lives as long as the
// driver and is reset at the start of every run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lowlevel/serial_flash_chips.h"
#include "lowlevel/serial_flash_commands.h"
#include "lowlevel/serial_flash_programmer.h"
#include "system/clock.h"

namespace tindle {

// One entry of the command list: the command byte and the buffer index it is written to.
struct FlashCommandEntry {
    std::uint16_t index = 0;
    std::uint8_t command = 0;
};

// What a run keeps between its steps.
struct SerialFlashState {
    static constexpr std::uint32_t kBlockBytes = 256;

    FlashType flashType = FlashType::Unknown;  // from the last identification try
    std::uint8_t commandCount = 0;             // of `commands` in use
    std::array<FlashCommandEntry, 2> commands{};
    std::uint32_t blockSize = kBlockBytes;     // unit: bytes
    std::span<const std::uint8_t> image;       // the run's image; the caller keeps it
    std::uint32_t position = 0;                // unit: bytes into the image: the next block
    std::vector<std::uint8_t> verifyBuffer;    // one block read back
    std::optional<ChipRecord> chip;            // valid after a successful identification
    // A mailbox operation went unanswered within its bound: the drive is no longer in step
    // with the run, which stops at once and never reports success.
    bool mailboxLost = false;
};

class SerialFlash final : public SerialFlashProgrammer {
public:
    static constexpr double kStatusWaitSeconds = 3.0;         // every status wait and busy wait
    static constexpr double kAfterEnableMilliseconds = 1;     // after WREN or EWSR
    static constexpr double kAfterStatusWriteMilliseconds = 30;

    explicit SerialFlash(Clock& clock);

    void resetFlashState() override;
    // The mailbox variant, then the chip.
    bool CheckFlashType(FlashModeMailbox& mailbox) override;
    // Erases by the flash type, then programs and verifies block by block; a last partial block
    // is programmed padded with FFh and verified on the image's bytes. `wholeImage` changes
    // nothing: no area of the flash is ever kept.
    SerialResult ProgramSerialFlash(FlashModeMailbox& mailbox, std::span<const std::uint8_t> image, bool wholeImage,
                                    const RecoveryProgress& progress) override;

    const SerialFlashState& state() const { return state_; }

private:
    bool IdentifySerialFlash(FlashModeMailbox& m);
    bool PrepareFlashCommand(FlashStep step);
    bool LoadFlashCommand(FlashModeMailbox& m);
    bool WriteEnableFlash(FlashModeMailbox& m);
    std::uint8_t ReadFlashStatus(FlashModeMailbox& m);
    bool WaitFlashStatus(FlashModeMailbox& m, std::uint8_t value);
    std::uint8_t WriteFlashStatus(FlashModeMailbox& m, std::uint8_t value);
    bool EraseSerialFlash(FlashModeMailbox& m, std::uint32_t extent);

    // Mailbox operations that mark the run lost when the drive does not answer.
    bool put(FlashModeMailbox& m, std::uint16_t index, std::uint8_t value);
    std::uint8_t get(FlashModeMailbox& m, std::uint16_t index);
    bool run(FlashModeMailbox& m, std::uint16_t inCount, std::uint16_t outCount);
    // The step's command (as prepared, or the list as it was), `tail` after it, then the run.
    bool sendStep(FlashModeMailbox& m, FlashStep step, std::span<const std::uint8_t> tail, std::uint16_t receive);
    // `bytes` from index 0, then the run.
    bool sendBytes(FlashModeMailbox& m, std::span<const std::uint8_t> bytes, std::uint16_t receive);
    // Status reads until BUSY is clear, within the status bound.
    void waitWhileBusy(FlashModeMailbox& m);
    void pause(double milliseconds);

    void programBlock(FlashModeMailbox& m, std::uint32_t address, std::span<const std::uint8_t, 256> block);
    void programAai(FlashModeMailbox& m, std::uint32_t address, std::span<const std::uint8_t, 256> block);
    bool verifyBlock(FlashModeMailbox& m, std::uint32_t address, std::span<const std::uint8_t> expected);

    Clock& clock_;
    SerialFlashState state_;
};

}  // namespace tindle
