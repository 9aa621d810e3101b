// The inside of a simulated drive: its state and the command being served. Private to src/sim.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/flash_mailbox.h"
#include "sim/sim_drive.h"

namespace tindle::sim {

// Sense conditions the drive reports, by their SPC/MMC names.
namespace sense {
inline constexpr Sense kBecomingReady{0x02, 0x04, 0x01};
inline constexpr Sense kNoMediumTrayClosed{0x02, 0x3A, 0x01};
inline constexpr Sense kNoMediumTrayOpen{0x02, 0x3A, 0x02};
inline constexpr Sense kInvalidOpcode{0x05, 0x20, 0x00};
inline constexpr Sense kOutOfRange{0x05, 0x21, 0x00};
inline constexpr Sense kInvalidField{0x05, 0x24, 0x00};
inline constexpr Sense kInvalidParameter{0x05, 0x26, 0x00};
inline constexpr Sense kSequenceError{0x05, 0x2C, 0x00};
inline constexpr Sense kSavingNotSupported{0x05, 0x39, 0x00};
inline constexpr Sense kRemovalPrevented{0x05, 0x53, 0x02};
inline constexpr Sense kMediumChanged{0x06, 0x28, 0x00};
inline constexpr Sense kPowerOnReset{0x06, 0x29, 0x00};
}  // namespace sense

inline constexpr std::uint32_t kSegmentBytes = 65536;

struct SimDrive::State {
    struct ActiveFault {
        Fault fault;
        std::uint32_t seen = 0;  // matching commands since injection
    };

    std::vector<std::uint8_t> flash;
    std::vector<std::uint8_t> staging;
    std::string revision;  // what the running firmware reports
    // The firmware in the flash failed the boot code's check at the last start: the boot code
    // runs instead.
    bool bootCode = false;

    bool powered = true;
    bool vanished = false;
    bool neverReady = false;
    // A packet command through the IDE bus keeps the drive until then; unit: ticks.
    Ticks freeAt = 0;
    // The sense of the last command that ended in CHECK CONDITION, until the next command:
    // what REQUEST SENSE reports (SPC; a packet device has no autosense).
    std::optional<Sense> deferredSense;

    bool restarting = false;
    Ticks restartUntil = 0;
    int restarts = 0;
    bool restartOnTrayClose = false;
    std::optional<Sense> unitAttention;

    bool trayOpen = false;
    bool disc = true;
    Ticks readyAt = 0;  // spinning up until then
    bool attentionWhenReady = false;
    std::uint8_t mediaEvent = 0;  // GET EVENT STATUS media event code still to report
    bool prevent = false;
    bool persistentPrevent = false;
    bool lockedByOther = false;
    BackgroundFormat format = BackgroundFormat::None;
    Ticks formatDoneAt = 0;

    // Downloads. `stagedEnd` is one past the last staged byte of the current window.
    bool profileLoaded = false;
    std::vector<std::uint8_t> profile;
    bool staged = false;
    std::uint8_t stagedSegment = 0;
    std::uint32_t stagedEnd = 0;
    bool downloadMode = false;
    bool legacyPrepared = false;
    std::uint32_t nextBlock = 0;  // FAh blocks received in this download
    std::uint8_t blockCount = 0;
    std::uint32_t blockSum = 0;
    std::uint32_t blockBsd = 0;
    bool trayMode = false;

    // Flash mode. The unlock lasts until the firmware restarts.
    bool flashUnlocked = false;
    bool flashMode = false;
    std::uint32_t mailboxOperations = 0;  // since entering flash mode
    std::unique_ptr<FlashMailbox> mailbox;

    // The debug port: the parallel chip behind it, and the firmware held while it is used.
    std::unique_ptr<ParallelFlashChip> parallelChip;
    bool debugHalted = false;

    std::vector<ActiveFault> faults;
    std::vector<ReceivedCommand> log;

    std::uint64_t commands = 0;
    std::uint64_t waits = 0;
    Ticks latenessTotal = 0;  // unit: ticks
    Ticks latenessMax = 0;    // unit: ticks
};

class SimDrive::Command {
public:
    explicit Command(const PassThroughRequest& request) : cdb(request.cdb), request_(request) {}

    const std::array<std::uint8_t, 12>& cdb;

    std::uint32_t u16(std::size_t at) const { return (std::uint32_t{cdb[at]} << 8) | cdb[at + 1]; }
    std::uint32_t u24(std::size_t at) const { return (u16(at) << 8) | cdb[at + 2]; }
    std::uint32_t u32(std::size_t at) const { return (u24(at) << 8) | cdb[at + 3]; }

    // The `length` bytes of data-out the CDB announces. A host that sends fewer leaves the drive
    // waiting for data: the transport fails the command.
    std::span<const std::uint8_t> dataOut(std::uint32_t length) {
        if (length == 0) {
            return {};
        }
        if (request_.direction != DataDirection::Out || request_.data.size() < length) {
            transportFailure = true;
            return {};
        }
        return request_.data.first(length);
    }

    // Sends up to `allocation` bytes of `answer` as data-in (never more than the host's buffer).
    // With an overrun the drive sends that many bytes more than asked for: what it has beyond
    // the allocation, then zeros.
    void answer(std::span<const std::uint8_t> bytes, std::uint32_t allocation) {
        if (request_.direction != DataDirection::In) {
            return;
        }
        const std::size_t asked = std::min(std::size_t{allocation} + overrun, request_.data.size());
        const std::size_t n = std::min(bytes.size(), asked);
        std::copy_n(bytes.begin(), n, request_.data.begin());
        const std::size_t total = overrun != 0 ? asked : n;
        std::fill(request_.data.begin() + static_cast<std::ptrdiff_t>(n),
                  request_.data.begin() + static_cast<std::ptrdiff_t>(total), std::uint8_t{0});
        dataInLength = total;
    }

    void fail(Sense s) {
        if (!error) {
            error = s;
        }
    }
    bool failed() const { return error.has_value() || transportFailure; }

    std::uint32_t overrun = 0;  // a faulty interface's data-in past the allocation; unit: bytes
    std::optional<Sense> error;
    bool transportFailure = false;
    std::size_t dataInLength = 0;
    double seconds = 0.0;  // time the handler takes beyond the base command time
    const Fault* powerLoss = nullptr;
    bool restartAfter = false;

private:
    const PassThroughRequest& request_;
};

}  // namespace tindle::sim
