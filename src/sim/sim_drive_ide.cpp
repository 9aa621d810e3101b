// The drive's side of its IDE interface: packet commands through the same command table as the
// pass-through, and the firmware's flash mode with its mailbox onto the controller.
#include <algorithm>
#include <mutex>

#include "sim/sim_drive.h"
#include "sim/sim_drive_state.h"

namespace tindle::sim {
namespace {

// Room for one packet command's data-in (unit: bytes); a host's transfer buffer is no larger.
constexpr std::size_t kPacketDataIn = 65536;

}  // namespace

PacketOutcome SimDrive::servePacket(const std::array<std::uint8_t, 12>& cdb, std::span<const std::uint8_t> dataOut,
                                    std::uint32_t overrun) {
    const std::lock_guard busy(busy_);
    std::vector<std::uint8_t> buffer;
    PassThroughRequest request;
    request.cdb = cdb;
    request.timeoutSeconds = 0;  // no transport gives up here: the interface stays busy instead
    if (!dataOut.empty()) {
        buffer.assign(dataOut.begin(), dataOut.end());
        request.direction = DataDirection::Out;
    } else {
        // The drive alone decides how much data-in a command has.
        buffer.assign(kPacketDataIn + overrun, 0);
        request.direction = DataDirection::In;
    }
    request.data = buffer;
    PassThroughReply reply;
    const Served served = serve(request, reply, overrun, Route::IdeBus);
    state_->freeAt = served.done;

    PacketOutcome outcome;
    outcome.delivered = served.delivered;
    outcome.done = served.done;
    outcome.sense = {static_cast<std::uint8_t>(reply.sense[2] & 0x0F), reply.sense[12], reply.sense[13]};
    if (served.delivered && request.direction == DataDirection::In) {
        buffer.resize(served.dataIn);
        outcome.dataIn = std::move(buffer);
    }
    return outcome;
}

void SimDrive::abortPacket() {
    const std::lock_guard busy(busy_);
    state_->freeAt = std::min(state_->freeAt, clock_.now());
}

bool SimDrive::enterFlashMode(std::uint8_t parameter) {
    const std::lock_guard busy(busy_);
    State& s = *state_;
    settle();
    if (!s.powered || s.vanished || s.restarting) {
        return false;
    }
    if (s.flashMode) {
        return true;
    }
    const FlashModeConfig& mode = config_.flashMode;
    if ((mode.needsUnlock && !s.flashUnlocked) || parameter != mode.entryParameter) {
        return false;
    }
    s.flashMode = true;
    s.mailboxOperations = 0;
    return true;
}

void SimDrive::leaveFlashMode() {
    const std::lock_guard busy(busy_);
    State& s = *state_;
    if (!s.flashMode) {
        return;
    }
    // Leaving flash mode starts the firmware that the flash now holds.
    restart(clock_.now());
}

MailboxReply SimDrive::mailbox(const MailboxRequest& request) {
    const std::lock_guard busy(busy_);
    State& s = *state_;
    const Ticks now = clock_.now();
    const auto& limit = config_.flashMode.answersOperations;
    if (!s.flashMode || !s.powered || s.vanished || (limit && s.mailboxOperations >= *limit)) {
        return {false, 0, now};
    }
    ++s.mailboxOperations;
    double seconds = config_.timing.mailboxOperation;
    if (config_.flashMode.stallOperation == s.mailboxOperations) {
        seconds += config_.flashMode.stallSeconds;
    }
    MailboxReply reply{true, 0, now};
    switch (request.operation) {
        case MailboxOperation::ReadRegister:
            reply.value = s.mailbox->read(request.address);
            break;
        case MailboxOperation::WriteRegister:
            s.mailbox->write(request.address, request.value);
            break;
        case MailboxOperation::SetCounts:
            s.mailbox->setCounts(request.outCount, request.inCount);
            break;
        case MailboxOperation::Run:
            seconds += config_.timing.serialByte * static_cast<double>(s.mailbox->run());
            break;
    }
    reply.done = now + clock_.ticksFromSeconds(seconds);
    return reply;
}

}  // namespace tindle::sim
