// The drive's ATA interface: the task-file side of the PACKET feature set (ATA/ATAPI-6/7) and
// of the firmware's flash-mode mailbox. Each command's outcome is settled when it arrives; BSY
// then hides the task file until the drive's time for it has passed.
#include "sim/atapi_interface.h"

#include <algorithm>
#include <string>
#include <utility>

namespace tindle::sim {
namespace {

constexpr std::uint8_t kEnterFlashMode = 0x80;
constexpr std::uint8_t kLeaveFlashMode = 0x81;
constexpr std::uint8_t kMailboxRead = 0x00;
constexpr std::uint8_t kMailboxWrite = 0x01;
constexpr std::uint8_t kMailboxCounts = 0x04;
constexpr std::uint8_t kMailboxRun = 0x05;

constexpr std::uint32_t kLargestEvenCount = 0xFFFE;

// SET FEATURES (ATA/ATAPI-6): subcommand 03h sets the transfer mode from the sector count.
constexpr std::uint8_t kSetTransferMode = 0x03;
constexpr std::uint8_t kModeTypeMask = 0xF8;
constexpr std::uint8_t kModeNumberMask = 0x07;
constexpr std::uint8_t kPioDefault = 0x00;
constexpr std::uint8_t kPioFlowControl = 0x08;
constexpr std::uint8_t kMultiwordDma = 0x20;
constexpr std::uint8_t kUltraDma = 0x40;
constexpr std::size_t kIdentifyWords = 256;

constexpr std::uint8_t code(AtaCommand command) {
    return static_cast<std::uint8_t>(command);
}

std::string trimmed(const std::string& text) {
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string{} : text.substr(0, end + 1);
}

// ATA strings: two characters per word, the first in the high byte, space-padded.
void putString(std::array<std::uint16_t, kIdentifyWords>& words, std::size_t first, std::size_t count,
               const std::string& text) {
    for (std::size_t k = 0; k < count; ++k) {
        const auto at = [&](std::size_t i) {
            return i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{' '};
        };
        words[first + k] = static_cast<std::uint16_t>((at(2 * k) << 8) | at(2 * k + 1));
    }
}

}  // namespace

AtapiInterface::AtapiInterface(Clock& clock, std::shared_ptr<SimDrive> drive)
    : IdeDevice(clock),
      drive_(std::move(drive)),
      config_(drive_->config()),
      layout_(mailboxLayout(config_.flashMode.variant)),
      multiwordDmaSelected_(config_.ata.multiwordDmaSelected),
      ultraDmaSelected_(config_.ata.ultraDmaSelected) {
    putSignature();  // as after power-on
    if (config_.ata.busyNeverClears) {
        busyForever();
    }
}

void AtapiInterface::onCommand(std::uint8_t command, bool busyNow) {
    if (config_.ata.busyNeverClears) {
        return;
    }
    if (flashMode_) {
        if (!busyNow && phase_ != Phase::Stuck) {
            mailboxCommand(command);
        }
        return;
    }
    if (command == code(AtaCommand::DeviceReset)) {
        return reset();  // taken even while BSY or DRQ is set
    }
    if (busyNow || phase_ != Phase::Idle) {
        return;
    }
    switch (command) {
        case code(AtaCommand::Packet):
            return packet();
        case code(AtaCommand::IdentifyPacketDevice):
            return identifyPacketDevice();
        case code(AtaCommand::IdentifyDevice):
        case code(AtaCommand::ReadSectors):
            return abort(true);  // a packet device answers these with its signature
        case code(AtaCommand::SetFeatures):
            return setFeatures();
        case kEnterFlashMode:
            return enterFlashMode();
        default:
            return abort(false);
    }
}

void AtapiInterface::onResetAsserted() {
    if (!flashMode_ && phase_ != Phase::Stuck) {
        drive_->abortPacket();
        phase_ = Phase::Idle;
    }
}

void AtapiInterface::onReset() {
    if (config_.ata.busyNeverClears) {
        return busyForever();
    }
    if (flashMode_) {
        return;  // the firmware's mailbox loop does not see the interface reset
    }
    reset();
}

void AtapiInterface::reset() {
    if (!drive_->powered() || drive_->vanished()) {
        return stick();
    }
    drive_->abortPacket();
    drive_->interfaceReset();
    phase_ = Phase::Idle;
    packetTransfer_ = false;
    putSignature();
    busyFor(config_.timing.reset);
}

void AtapiInterface::putSignature() {
    regs_.sectorCount = 0x01;
    regs_.lbaLow = 0x01;
    regs_.lbaMid = config_.ata.signature[0];
    regs_.lbaHigh = config_.ata.signature[1];
    regs_.error = error_bit::kDiagnosticPassed;
    regs_.status = 0x00;  // a packet device keeps DRDY clear after a reset
}

void AtapiInterface::stick() {
    phase_ = Phase::Stuck;
    busyForever();
}

void AtapiInterface::abort(bool withSignature) {
    if (withSignature) {
        regs_.sectorCount = 0x01;
        regs_.lbaLow = 0x01;
        regs_.lbaMid = config_.ata.signature[0];
        regs_.lbaHigh = config_.ata.signature[1];
    }
    phase_ = Phase::Idle;
    regs_.error = error_bit::kAborted;
    regs_.status = status_bit::kDeviceReady | status_bit::kError;
    busyFor(config_.timing.ataCommand);
}

// Transfer modes the drive does not offer are aborted; a DMA mode replaces the one selected
// before, of either kind. Other subcommands are taken without effect.
void AtapiInterface::setFeatures() {
    if (regs_.features == kSetTransferMode) {
        const std::uint8_t value = regs_.sectorCount;
        const auto mode = static_cast<std::uint8_t>(1u << (value & kModeNumberMask));
        switch (value & kModeTypeMask) {
            case kPioDefault:
            case kPioFlowControl:
                break;  // PIO: the DMA selection stays
            case kMultiwordDma:
                if ((config_.ata.multiwordDmaSupported & mode) == 0) {
                    return abort(false);
                }
                multiwordDmaSelected_ = mode;
                ultraDmaSelected_ = 0;
                break;
            case kUltraDma:
                if ((config_.ata.ultraDmaSupported & mode) == 0) {
                    return abort(false);
                }
                ultraDmaSelected_ = mode;
                multiwordDmaSelected_ = 0;
                break;
            default:
                return abort(false);
        }
    }
    regs_.error = 0;
    regs_.status = status_bit::kDeviceReady;
    busyFor(config_.timing.ataCommand);
}

void AtapiInterface::packet() {
    if ((regs_.features & (features_bit::kDma | features_bit::kOverlap)) != 0) {
        return abort(false);  // PIO only
    }
    limit_ = std::uint32_t{regs_.lbaMid} | (std::uint32_t{regs_.lbaHigh} << 8);
    phase_ = Phase::Packet;
    cdbBytes_ = 0;
    regs_.error = 0;
    regs_.sectorCount = reason_bit::kCommand;
    regs_.status = status_bit::kDeviceReady | status_bit::kDataRequest;
    busyFor(config_.timing.ataCommand);
}

void AtapiInterface::identifyPacketDevice() {
    data_ = identifyData();
    position_ = 0;
    phase_ = Phase::DataIn;
    packetTransfer_ = false;
    startBlock(now() + clock_.ticksFromSeconds(config_.timing.ataCommand));
}

std::vector<std::uint8_t> AtapiInterface::identifyData() {
    std::array<std::uint16_t, kIdentifyWords> words{};
    words[0] = 0x85C0;  // packet device, CD/DVD (05h), removable, DRQ within 50 us, 12-byte packets
    putString(words, 10, 10, config_.ata.serialNumber);
    putString(words, 23, 4, trimmed(drive_->reportedRevision()));
    putString(words, 27, 20, trimmed(config_.vendor) + " " + trimmed(config_.product));
    const bool dma = config_.ata.multiwordDmaSupported != 0 || config_.ata.ultraDmaSupported != 0;
    words[49] = static_cast<std::uint16_t>((1u << 9) | (dma ? 1u << 8 : 0u));  // LBA, DMA
    words[53] = (1u << 1) | (1u << 2);  // words 64..70 and word 88 valid
    words[63] = static_cast<std::uint16_t>(config_.ata.multiwordDmaSupported | (multiwordDmaSelected_ << 8));
    words[64] = 0x0003;    // PIO modes 3 and 4
    words[80] = 0x00F0;    // ATA/ATAPI-4 to -7
    words[82] = (1u << 4) | (1u << 9);  // PACKET feature set, DEVICE RESET
    words[85] = words[82];
    words[88] = static_cast<std::uint16_t>(config_.ata.ultraDmaSupported | (ultraDmaSelected_ << 8));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 * kIdentifyWords);
    for (const std::uint16_t w : words) {
        bytes.push_back(static_cast<std::uint8_t>(w & 0xFFu));
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return bytes;
}

void AtapiInterface::startBlock(Ticks at) {
    const std::size_t remaining = data_.size() - position_;
    std::size_t count = remaining;
    if (packetTransfer_) {
        // A byte count limit of 0 asks for no limit; a block short of the end is even.
        const std::uint32_t limit = limit_ == 0 ? kLargestEvenCount : limit_;
        if (remaining > limit) {
            count = std::max<std::uint32_t>(2, limit & ~1u);
        }
        regs_.lbaMid = static_cast<std::uint8_t>(count & 0xFFu);
        regs_.lbaHigh = static_cast<std::uint8_t>((count >> 8) & 0xFFu);
        regs_.sectorCount = phase_ == Phase::DataIn ? reason_bit::kToHost : std::uint8_t{0};
    }
    blockEnd_ = position_ + count;
    regs_.error = 0;
    regs_.status = status_bit::kDeviceReady | status_bit::kDataRequest;
    busyUntil(at);
}

std::uint16_t AtapiInterface::onDataRead() {
    if (phase_ != Phase::DataIn) {
        return 0xFFFF;
    }
    const std::uint8_t low = position_ < blockEnd_ ? data_[position_] : std::uint8_t{0};
    const std::uint8_t high = position_ + 1 < blockEnd_ ? data_[position_ + 1] : std::uint8_t{0};
    position_ += 2;
    if (position_ >= blockEnd_) {
        blockDone();
    }
    return static_cast<std::uint16_t>(low | (high << 8));
}

void AtapiInterface::onDataWrite(std::uint16_t word) {
    const auto low = static_cast<std::uint8_t>(word & 0xFFu);
    const auto high = static_cast<std::uint8_t>(word >> 8);
    if (phase_ == Phase::Packet) {
        cdb_[cdbBytes_++] = low;
        cdb_[cdbBytes_++] = high;
        if (cdbBytes_ < cdb_.size()) {
            return;
        }
        std::uint32_t out = drive_->packetDataOutLength(cdb_);
        spurious_ = out == 0 && config_.ata.spuriousDataOut > 0;
        if (spurious_) {
            out = config_.ata.spuriousDataOut;
        }
        if (out == 0) {
            return runPacket({});
        }
        data_.assign(out, 0);
        position_ = 0;
        phase_ = Phase::DataOut;
        packetTransfer_ = true;
        return startBlock(now() + clock_.ticksFromSeconds(config_.timing.drqBlock));
    }
    if (phase_ != Phase::DataOut) {
        return;
    }
    if (position_ < blockEnd_) {
        data_[position_] = low;
    }
    if (position_ + 1 < blockEnd_) {
        data_[position_ + 1] = high;
    }
    position_ += 2;
    if (position_ >= blockEnd_) {
        blockDone();
    }
}

void AtapiInterface::blockDone() {
    position_ = blockEnd_;
    if (position_ < data_.size()) {
        return startBlock(now() + clock_.ticksFromSeconds(config_.timing.drqBlock));
    }
    if (phase_ == Phase::DataOut) {
        const std::vector<std::uint8_t> out = spurious_ ? std::vector<std::uint8_t>{} : std::move(data_);
        return runPacket(out);
    }
    if (packetTransfer_) {
        return finish(now(), Sense{});
    }
    phase_ = Phase::Idle;  // the end of a PIO data-in command
    regs_.status = status_bit::kDeviceReady;
}

void AtapiInterface::runPacket(std::span<const std::uint8_t> dataOut) {
    PacketOutcome outcome = drive_->servePacket(cdb_, dataOut, config_.ata.dataInOverrun);
    if (!outcome.delivered) {
        return stick();
    }
    if (outcome.sense == Sense{} && !outcome.dataIn.empty()) {
        data_ = std::move(outcome.dataIn);
        position_ = 0;
        phase_ = Phase::DataIn;
        packetTransfer_ = true;
        return startBlock(outcome.done);
    }
    finish(outcome.done, outcome.sense);
}

void AtapiInterface::finish(Ticks at, const Sense& sense) {
    // The status phase: CHECK CONDITION shows as CHK with the sense key in the error register.
    phase_ = Phase::Idle;
    packetTransfer_ = false;
    regs_.sectorCount = reason_bit::kCommand | reason_bit::kToHost;
    const bool check = sense != Sense{};
    regs_.error = check ? static_cast<std::uint8_t>(sense.key << error_bit::kSenseKeyShift) : std::uint8_t{0};
    regs_.status = static_cast<std::uint8_t>(status_bit::kDeviceReady | (check ? status_bit::kError : 0u));
    busyUntil(at);
}

void AtapiInterface::enterFlashMode() {
    if (!drive_->enterFlashMode(regs_.lbaLow)) {
        return abort(false);
    }
    flashMode_ = true;
    phase_ = Phase::Idle;
    enteringUntil_ = now() + clock_.ticksFromSeconds(config_.timing.flashModeEntry);
    regs_.error = 0;
    regs_.status = layout_.readyStatus;
}

std::uint8_t AtapiInterface::presentStatus() {
    if (flashMode_ && now() < enteringUntil_) {
        return kFlashModeEnteringStatus;
    }
    return regs_.status;
}

void AtapiInterface::mailboxCommand(std::uint8_t command) {
    const auto word = [](std::uint8_t low, std::uint8_t high) {
        return static_cast<std::uint16_t>(low | (high << 8));
    };
    MailboxRequest request;
    request.address = word(regs_.lbaMid, regs_.lbaHigh);
    switch (command) {
        case kMailboxRead:
            request.operation = MailboxOperation::ReadRegister;
            break;
        case kMailboxWrite:
            request.operation = MailboxOperation::WriteRegister;
            request.value = regs_.lbaLow;
            break;
        case kMailboxCounts:
            // The variants differ in byte order: variant 0 takes each count low byte first.
            request.operation = MailboxOperation::SetCounts;
            if (config_.flashMode.variant == MailboxVariant::Variant0) {
                request.outCount = word(regs_.features, regs_.sectorCount);
                request.inCount = word(regs_.lbaMid, regs_.lbaHigh);
            } else {
                request.outCount = word(regs_.sectorCount, regs_.features);
                request.inCount = word(regs_.lbaHigh, regs_.lbaMid);
            }
            break;
        case kMailboxRun:
            request.operation = MailboxOperation::Run;
            break;
        case kEnterFlashMode:
            return;  // already there: the ready status stands
        case kLeaveFlashMode:
            drive_->leaveFlashMode();
            flashMode_ = false;
            putSignature();
            return busyFor(config_.timing.reset);
        default:
            return;  // the mailbox loop takes nothing else
    }
    const MailboxReply reply = drive_->mailbox(request);
    if (!reply.answered) {
        return stick();
    }
    if (request.operation == MailboxOperation::ReadRegister) {
        regs_.lbaLow = reply.value;
    }
    regs_.status = layout_.readyStatus;
    busyUntil(reply.done);
}

}  // namespace tindle::sim
