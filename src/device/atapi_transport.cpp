// AtapiDevice construction, the command transport with its outcome record, and the probe for
// commands without data under WOW64.
#include <algorithm>
#include <cstdio>
#include <new>

#include "device/atapi_device.h"

namespace tindle {
namespace {

constexpr std::uint32_t kNoDataWorkaroundLength = 16;

std::unique_ptr<std::uint8_t[]> allocateBuffer(std::uint32_t& capacity) {
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[AtapiDevice::kBufferSize]());
    capacity = buffer ? AtapiDevice::kBufferSize : 0;
    return buffer;
}

}  // namespace

AtapiDevice::AtapiDevice(const DeviceContext& context) : AtapiDevice(context, 0) {}

AtapiDevice::AtapiDevice(const DeviceContext& context, int extendedIdentity)
    : passThrough_(context.passThrough),
      clock_(context.clock),
      os_(context.os),
      profiles_(context.profiles),
      waitTimer_(context.clock),
      commandTimer_(context.clock) {
    construct();
    extendedIdentity_ = extendedIdentity == 1;
    enumerate();
}

AtapiDevice::~AtapiDevice() {
    CloseDevice();
}

void AtapiDevice::construct() {
    onWow64_ = os_.isWow64;
    noDataWorkaround_ = os_.isWow64;
    address_.fill(-1);
    handle_.reset();
    timeoutSeconds_ = kInitialTimeoutSeconds;
    readData_ = allocateBuffer(readCapacity_);
    writeData_ = allocateBuffer(writeCapacity_);
    // The 9x family reached drives through an ASPI manager, which this platform has not: with
    // useAspi set no transport exists and enumeration finds nothing.
    useAspi_ = !os_.isNT;
}

bool AtapiDevice::ExecuteCommand(const Cdb& cdb, DataDirection direction, std::uint32_t length) {
    if (useAspi_ || !handle_) {
        return false;  // the outcome of the previous command stands
    }
    const bool noData = length == 0 || direction == DataDirection::None;
    const std::uint32_t capacity = direction == DataDirection::In ? readCapacity_ : writeCapacity_;
    if (!noData && length > capacity) {
        // Never hand the transport a length the buffers cannot hold.
        commandStatus_ = static_cast<std::uint8_t>(CommandOutcome::Failed);
        senseKey_ = 0;
        asc_ = 0;
        elapsedSeconds_ = 0.0;
        timedOut_ = false;
        lastFailed_ = FailedCommand{cdb, false, false, true, 0, 0, 0};
        return false;
    }

    PassThroughRequest request;
    request.cdb = cdb;
    request.timeoutSeconds = static_cast<std::uint32_t>(std::max<std::int32_t>(timeoutSeconds_, 0));
    request.direction = direction;
    if (noData) {
        if (onWow64_ && noDataWorkaround_ && readCapacity_ >= kNoDataWorkaroundLength) {
            // Under WOW64 a command without a data phase may be delivered without effect, so
            // it travels with 16 zero bytes; a zero-length data-out command stays data-out.
            std::fill_n(readData_.get(), kNoDataWorkaroundLength, std::uint8_t{0});
            request.data = std::span<std::uint8_t>(readData_.get(), kNoDataWorkaroundLength);
            if (direction == DataDirection::None) {
                request.direction = DataDirection::In;
            }
        }
    } else if (direction == DataDirection::In) {
        request.data = std::span<std::uint8_t>(readData_.get(), length);
    } else {
        request.data = std::span<std::uint8_t>(writeData_.get(), length);
    }

    PassThroughReply reply;  // sense cleared before every command
    commandTimer_.Start(true);
    const bool delivered = handle_->execute(request, reply);
    commandTimer_.Stop();

    elapsedSeconds_ = commandTimer_.TotalSeconds();
    timedOut_ = elapsedSeconds_ > static_cast<double>(timeoutSeconds_);
    senseKey_ = reply.senseKey();
    asc_ = reply.asc();
    if (delivered && senseKey_ == 0 && !timedOut_) {
        commandStatus_ = static_cast<std::uint8_t>(CommandOutcome::Good);
        return true;
    }
    commandStatus_ = static_cast<std::uint8_t>(!delivered || timedOut_ ? CommandOutcome::Failed
                                                                        : CommandOutcome::SenseError);
    // Fixed-format sense (SPC-4): the qualifier is byte 13.
    lastFailed_ = FailedCommand{cdb, delivered, timedOut_, false, senseKey_, asc_, reply.sense[13]};
    return false;
}

std::string describeFailedCommand(const FailedCommand& command) {
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < command.cdb.size(); ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", command.cdb[i]);
        text += byte;
    }
    if (command.tooLong) {
        return text + ": longer than the buffers, not sent";
    }
    if (command.timedOut) {
        return text + ": timed out";
    }
    if (!command.delivered) {
        return text + ": not delivered";
    }
    char sense[32];
    std::snprintf(sense, sizeof sense, ": sense %X/%02X/%02X", command.senseKey, command.asc, command.ascq);
    return text + sense;
}

bool AtapiDevice::readLockState(bool& locked) {
    if (!ModeSense10(1, 0, 0x2A, 240, 0)) {
        return false;
    }
    // Byte 6 of the capabilities page, after the 8-byte header: bit 1 is the lock state.
    locked = (ReadData()[14] & 0x02) != 0;
    return true;
}

// Finds out whether commands without data take effect: a PREVENT ALLOW MEDIUM REMOVAL that
// does not change the lock state reported by the capabilities page did not reach the drive.
bool AtapiDevice::probeNoDataWorkaround() {
    if (!onWow64_) {
        return false;
    }
    noDataWorkaround_ = false;
    bool original = false;
    if (!readLockState(original)) {
        return false;
    }
    const auto prevent = static_cast<std::uint8_t>(original ? 0 : 1);
    const auto restore = static_cast<std::uint8_t>(original ? 1 : 0);
    bool now = false;
    if (!PreventAllowMediumRemoval(prevent, 0, 0) || !readLockState(now)) {
        return false;
    }
    if (now != original) {
        PreventAllowMediumRemoval(restore, 0, 0);
        return false;
    }
    if (!PreventAllowMediumRemoval(prevent, 1, 0) || !readLockState(now)) {
        return false;
    }
    if (now == original) {
        return true;
    }
    PreventAllowMediumRemoval(restore, 1, 0);
    return false;
}

void AtapiDevice::pauseSeconds(double seconds) {
    clock_.pauseSeconds(seconds);
}

}  // namespace tindle
