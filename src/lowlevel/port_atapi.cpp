// Reset, PACKET protocol and packet commands through the task-file registers.
#include "lowlevel/port_atapi.h"

#include <algorithm>

#include "device/firmware_signatures.h"
#include "device/sense.h"
#include "lowlevel/poll_pacer.h"
#include "system/hi_timer.h"

namespace tindle {
namespace {

constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kRequestSense = 0x03;
constexpr std::uint8_t kTestUnitReady = 0x00;
constexpr std::uint8_t kLowLevelFlashUnlock = 0xDF;
constexpr std::size_t kInquiryBytes = 96;
constexpr std::size_t kSenseBytes = 18;
constexpr std::size_t kIdentificationAt = 8;  // INQUIRY vendor, product and revision follow

enum class Ending : std::uint8_t { Normal, TimeOut, Error };

}  // namespace

PortAtapi::PortAtapi(PortIo& io, Clock& clock, PortTrace* trace)
    : io_(io), clock_(clock), trace_(trace), buffer_(kDataBufferBytes, 0) {}

std::uint8_t PortAtapi::in(std::uint16_t base, TaskRegister reg) {
    return io_.readByte(taskFilePort(base, reg));
}

void PortAtapi::out(std::uint16_t base, TaskRegister reg, std::uint8_t value) {
    io_.writeByte(taskFilePort(base, reg), value);
}

std::uint8_t PortAtapi::readRegister(TaskRegister reg) {
    return in(context_.basePort, reg);
}

void PortAtapi::writeRegister(TaskRegister reg, std::uint8_t value) {
    out(context_.basePort, reg, value);
}

bool PortAtapi::ResetAndCheckSignature(std::uint16_t base, std::uint8_t select) {
    out(base, TaskRegister::DeviceSelect, select);
    out(base, TaskRegister::Features, 0);
    out(base, TaskRegister::SectorCount, 0);
    out(base, TaskRegister::ByteCountLow, 0);
    out(base, TaskRegister::ByteCountHigh, 0);
    out(base, TaskRegister::Command, static_cast<std::uint8_t>(AtaCommand::DeviceReset));

    HiTimer timer(clock_);
    timer.WaitMilliseconds(kResetSettleMilliseconds);
    timer.Start(true);
    const auto signature = [&] {
        const std::uint8_t low = in(base, TaskRegister::ByteCountLow);
        const std::uint8_t high = in(base, TaskRegister::ByteCountHigh);
        return low == kPacketSignatureLow && high == kPacketSignatureHigh;
    };
    PollPacer pacer(clock_);
    bool found = false;
    std::uint8_t status = 0;
    for (;;) {
        status = in(base, TaskRegister::Status);
        if ((status & ata_status::kBusy) == 0) {
            found = signature();
            break;
        }
        // Some devices show the signature before they drop BSY.
        out(base, TaskRegister::DeviceSelect, select);
        if (signature()) {
            found = true;
            break;
        }
        // BSY and DRQ together: nothing drives the bus here (it floats to FFh).
        if ((status & ata_status::kDataRequest) != 0 || timer.ElapsedSinceStart() > context_.timeoutSeconds) {
            break;
        }
        pacer.next();
    }
    timer.Stop();
    if (trace_ != nullptr) {
        trace_->operation(base, select,
                          std::string("OP=reset CMD=08 RESULT=") + (found ? "signature" : "none") +
                              " STATUS=" + hexByte(status));
    }
    return found;
}

bool PortAtapi::SendPacketCommand(std::uint16_t base, std::uint8_t select, const PacketCommand& command,
                                  PacketResult& result, std::span<std::uint8_t> data, std::uint16_t byteCountLimit,
                                  PacketDirection direction) {
    return sendPacket(base, select, command, result, data, byteCountLimit, direction, command[0] != kRequestSense);
}

bool PortAtapi::sendPacket(std::uint16_t base, std::uint8_t select, const PacketCommand& command,
                           PacketResult& result, std::span<std::uint8_t> data, std::uint16_t byteCountLimit,
                           PacketDirection direction, bool askSense) {
    result = PacketResult{};
    result.command = command;
    HiTimer timer(clock_);
    timer.Start(true);
    const auto pastTimeOut = [&] { return timer.ElapsedSinceStart() > context_.timeoutSeconds; };
    std::size_t moved = 0;  // bytes kept in or sent from `data`

    const auto phases = [&]() -> Ending {
        out(base, TaskRegister::DeviceSelect, select);
        {
            PollPacer pacer(clock_);
            while ((in(base, TaskRegister::Status) & (ata_status::kBusy | ata_status::kDataRequest)) != 0) {
                if (pastTimeOut()) {
                    return Ending::TimeOut;
                }
                pacer.next();
            }
        }
        out(base, TaskRegister::DeviceSelect, select);
        out(base, TaskRegister::Features, 0);  // PIO, no overlap
        out(base, TaskRegister::ByteCountLow, static_cast<std::uint8_t>(byteCountLimit & 0xFFu));
        out(base, TaskRegister::ByteCountHigh, static_cast<std::uint8_t>(byteCountLimit >> 8));
        out(base, TaskRegister::Command, static_cast<std::uint8_t>(AtaCommand::Packet));
        {
            // The drive asks for the command bytes: DRQ without BSY or ERR.
            constexpr std::uint8_t kWatched = ata_status::kBusy | ata_status::kDataRequest | ata_status::kError;
            PollPacer pacer(clock_);
            for (;;) {
                out(base, TaskRegister::DeviceSelect, select);
                if ((in(base, TaskRegister::Status) & kWatched) == ata_status::kDataRequest) {
                    break;
                }
                if (pastTimeOut()) {
                    return Ending::TimeOut;
                }
                pacer.next();
            }
        }
        out(base, TaskRegister::DeviceSelect, select);
        for (std::size_t k = 0; k < command.size(); k += 2) {
            io_.writeWord(base, static_cast<std::uint16_t>(command[k] | (command[k + 1] << 8)));
        }
        for (;;) {
            {
                PollPacer pacer(clock_);
                while ((in(base, TaskRegister::Status) & ata_status::kBusy) != 0) {
                    if (pastTimeOut()) {
                        return Ending::TimeOut;
                    }
                    pacer.next();
                }
            }
            out(base, TaskRegister::DeviceSelect, select);
            const std::uint8_t status = in(base, TaskRegister::Status);
            if ((status & ata_status::kError) != 0) {
                return Ending::Error;
            }
            if ((status & ata_status::kDataRequest) == 0) {
                return Ending::Normal;
            }
            // A drive that keeps asking for data never shows BSY: the bound holds here too.
            if (pastTimeOut()) {
                return Ending::TimeOut;
            }
            out(base, TaskRegister::DeviceSelect, select);
            const int count = in(base, TaskRegister::ByteCountLow) | (in(base, TaskRegister::ByteCountHigh) << 8);
            const bool toHost = (in(base, TaskRegister::InterruptReason) & ata_reason::kToHost) != 0;
            // Whether this block's data belongs in the buffer; what does not is read and dropped,
            // or sent as zeros.
            const bool buffered = toHost ? direction == PacketDirection::ToHost : direction == PacketDirection::ToDevice;
            for (int left = count; left > 0; left -= 2) {
                const std::size_t room = data.size() - moved;
                const std::size_t take = buffered ? std::min<std::size_t>({2, static_cast<std::size_t>(left), room}) : 0;
                if (toHost) {
                    const std::uint16_t word = io_.readWord(base);
                    if (take > 0) {
                        data[moved] = static_cast<std::uint8_t>(word & 0xFFu);
                    }
                    if (take > 1) {
                        data[moved + 1] = static_cast<std::uint8_t>(word >> 8);
                    }
                } else {
                    const std::uint16_t low = take > 0 ? data[moved] : 0;
                    const std::uint16_t high = take > 1 ? data[moved + 1] : 0;
                    io_.writeWord(base, static_cast<std::uint16_t>(low | (high << 8)));
                }
                moved += take;
            }
        }
    };

    const Ending ending = phases();
    timer.Stop();
    result.elapsedSeconds = timer.TotalSeconds();
    switch (ending) {
        case Ending::Normal:
            result.status = PacketStatus::Completed;
            result.bytesTransferred = static_cast<std::uint32_t>(moved);
            break;
        case Ending::TimeOut:
            result.timedOut = true;
            moved = 0;
            ResetAndCheckSignature(base, select);
            break;
        case Ending::Error: {
            moved = 0;
            if (!askSense) {
                break;
            }
            PacketCommand requestSense{kRequestSense, 0, 0, 0, static_cast<std::uint8_t>(kSenseBytes)};
            PacketResult senseResult;
            std::array<std::uint8_t, kSenseBytes> sense{};
            if (sendPacket(base, select, requestSense, senseResult, sense, byteCountLimit, PacketDirection::ToHost,
                           false)) {
                result.status = PacketStatus::CheckCondition;
                result.senseKey = sense[2] & 0x0Fu;
                result.additionalSenseCode = sense[12];
                result.additionalSenseQualifier = sense[13];
            }
            break;
        }
    }
    if (trace_ != nullptr) {
        trace_->packet(base, select, result, direction, std::span<const std::uint8_t>(data.data(), moved));
    }
    return result.status == PacketStatus::Completed;
}

bool PortAtapi::IdentifyPortDevice(std::uint16_t base, std::uint8_t select, std::string& text) {
    text.clear();
    context_.timeoutSeconds = kProbeResetSeconds;
    if (!ResetAndCheckSignature(base, select)) {
        return false;
    }
    context_.timeoutSeconds = kProbeInquirySeconds;
    const PacketCommand inquiry{kInquiry, 0, 0, 0, static_cast<std::uint8_t>(kInquiryBytes)};
    if (SendPacketCommand(base, select, inquiry, result_, std::span(buffer_).first(kInquiryBytes), kByteCountLimit,
                          PacketDirection::ToHost)) {
        // Only what this INQUIRY brought: the buffer may still hold an earlier command's data.
        const std::size_t brought = result_.bytesTransferred;
        for (std::size_t i = kIdentificationAt; i < brought && i < kIdentificationAt + kIdentificationChars; ++i) {
            if (buffer_[i] == 0) {
                break;
            }
            text.push_back(static_cast<char>(buffer_[i]));
        }
    } else if (result_.timedOut) {
        text = kAbnormalDevice;
    }
    return true;
}

bool PortAtapi::packetOnContext(const PacketCommand& command, PacketDirection direction) {
    return SendPacketCommand(context_.basePort, context_.select, command, result_, buffer_, kByteCountLimit,
                             direction);
}

bool PortAtapi::TestUnitReady() {
    return packetOnContext({kTestUnitReady}, PacketDirection::NoData);
}

bool PortAtapi::UnlockLowLevelFlash() {
    return packetOnContext({kLowLevelFlashUnlock, 0, kUnlockParameterAt2, 0, 0, kUnlockParameterAt5},
                           PacketDirection::NoData);
}

bool PortAtapi::WaitUntilReady(double seconds, double pauseMilliseconds) {
    HiTimer timer(clock_);
    if (seconds > 0) {
        timer.Start(true);
    }
    const auto reports = [this](SenseCondition condition) {
        return senseReports(condition, result_.senseKey, result_.additionalSenseCode);
    };
    for (;;) {
        const bool ready = TestUnitReady();
        if (!reports(SenseCondition::BecomingReady) && !reports(SenseCondition::UnitAttention)) {
            return ready;
        }
        if (seconds > 0 && timer.ElapsedSinceStart() >= seconds) {
            return false;
        }
        HiTimer pause(clock_);
        pause.WaitMilliseconds(pauseMilliseconds);
    }
}

ChannelInterruptsOff::ChannelInterruptsOff(PortIo& io, std::uint16_t controlPort)
    : io_(io), controlPort_(controlPort) {
    io_.writeByte(controlPort_, device_control::kInterruptsOff);
}

ChannelInterruptsOff::~ChannelInterruptsOff() {
    io_.writeByte(controlPort_, device_control::kInterruptsOn);
}

}  // namespace tindle
