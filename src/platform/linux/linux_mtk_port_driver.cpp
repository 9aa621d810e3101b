// The MTK request set served in user space: PCI configuration through CF8h/CFCh, positions on
// free channels, and the ATA/ATAPI commands the recovery relies on.
#include "platform/linux/linux_mtk_port_driver.h"

#include <algorithm>
#include <array>
#include <vector>

#include "lowlevel/port_ata_commands.h"

namespace tindle::linux_platform {
namespace {

using mtkrecord::setWord;
using mtkrecord::word;

// PCI configuration mechanism #1 (PCI Local Bus 3.0, 3.2.2.3.2).
constexpr std::uint16_t kConfigAddressPort = 0xCF8;
constexpr std::uint16_t kConfigDataPort = 0xCFC;
constexpr std::uint32_t kConfigEnable = 0x80000000u;
constexpr std::uint32_t kRegisterMask = 0xFCu;     // dword-aligned register number
constexpr std::uint32_t kClassRegister = 0x08;     // class code in bits 31..8
constexpr std::uint32_t kIdeClass = 0x0101;        // mass storage, IDE controller
constexpr std::uint32_t kFirstTimingRegister = 0x40;
constexpr std::uint32_t kLastTimingRegister = 0x4C;

constexpr std::uint32_t kNoDevice = 0xFFFFFFFFu;

constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kInquiryBytes = 96;
constexpr std::uint8_t kStartStopUnit = 0x1B;
constexpr std::uint8_t kLoadAndStart = 0x03;  // LoEj and Start

}  // namespace

LinuxMtkPortDriver::LinuxMtkPortDriver(PortIo& ports, Clock& clock, DeviceManager& devices, PortTrace* trace)
    : ports_(ports), clock_(clock), devices_(devices), atapi_(ports, clock, trace) {}

std::uint32_t LinuxMtkPortDriver::open() {
    open_ = ports_.ready();
    return open_ ? 0 : kMtkAccessDenied;
}

std::string LinuxMtkPortDriver::refusal() const { return open_ ? std::string() : ports_.refusal(); }

bool LinuxMtkPortDriver::request(MtkRequest request, std::span<const std::uint8_t> input,
                                 std::span<std::uint8_t> output) {
    const MtkRequestShape& shape = shapeOf(request);
    if (!open_ || input.size() != shape.inputSize || output.size() != shape.outputSize) {
        return false;
    }
    // The answer is built apart: a refused request leaves the caller's record as it was, a
    // taken one fills it whole.
    std::vector<std::uint8_t> answer(output.size(), 0);
    const bool taken = serve(request, input, answer);
    if (taken) {
        std::copy(answer.begin(), answer.end(), output.begin());
    }
    return taken;
}

bool LinuxMtkPortDriver::serve(MtkRequest request, std::span<const std::uint8_t> input,
                               std::span<std::uint8_t> output) {
    switch (request) {
        case MtkRequest::IOCTL_MTK_READ_PORT:
            return portRequest(false, input, output);
        case MtkRequest::IOCTL_MTK_WRITE_PORT:
            return portRequest(true, input, output);
        case MtkRequest::IOCTL_MTK_READ_PCI_CONFIG: {
            const std::uint32_t address = word(input, mtkrecord::kPciAddress);
            if ((address & kConfigEnable) == 0) {
                return false;
            }
            std::copy(input.begin(), input.end(), output.begin());
            setWord(output, mtkrecord::kPciValue, configRead(address));
            return true;
        }
        case MtkRequest::IOCTL_MTK_WRITE_PCI_CONFIG:
            return configWrite(word(input, mtkrecord::kPciAddress), word(input, mtkrecord::kPciValue));
        case MtkRequest::IOCTL_MTK_STOP_CDROM: {
            std::vector<std::string> messages;
            devices_.removeCdromDevices(messages);
            return true;
        }
        case MtkRequest::IOCTL_MTK_CHANGE_DEVICE:
            return changeDevice(input, output);
        case MtkRequest::IOCTL_MTK_READ_FLASHMEM:
        case MtkRequest::IOCTL_MTK_IDENTIFY_FLASHMEM:
            // The record comes back with its ok word clear: the drive's debug protocol, which
            // these need, is not known here.
            std::copy(input.begin(), input.end(), output.begin());
            std::fill_n(output.begin() + mtkrecord::kReadOk, 4, std::uint8_t{0});
            return true;
        case MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM:
        case MtkRequest::IOCTL_MTK_WRITE_FLASHMEM:
        case MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK:
        case MtkRequest::IOCTL_MTK_ERASE_FLASHMEM:
            return true;  // the ok byte stays 0
        case MtkRequest::IOCTL_MTK_PROBE_DEVICE:
        case MtkRequest::IOCTL_MTK_START_UNIT:
        case MtkRequest::IOCTL_MTK_ATA_SOFTRESET:
        case MtkRequest::IOCTL_MTK_ATAPI_IDENTIFY:
        case MtkRequest::IOCTL_MTK_SET_FEATURES:
            return deviceRequest(request, input, output);
    }
    return false;
}

bool LinuxMtkPortDriver::portRequest(bool write, std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    const std::uint32_t port = word(input, mtkrecord::kPortNumber);
    if (word(input, mtkrecord::kPortWidth) != mtkrecord::kWidthDword) {
        return false;
    }
    // The address is kept here and sent with the data access it belongs to, so the two
    // accesses of one configuration cycle follow each other at once.
    if (port == kConfigAddressPort) {
        if (write) {
            configAddress_ = word(input, mtkrecord::kPortValue);
        } else {
            setWord(output, mtkrecord::kPortAnswerValue, configAddress_);
        }
        return true;
    }
    if (port != kConfigDataPort || (configAddress_ & kConfigEnable) == 0) {
        return false;
    }
    if (write) {
        return configWrite(configAddress_, word(input, mtkrecord::kPortValue));
    }
    setWord(output, mtkrecord::kPortAnswerValue, configRead(configAddress_));
    return true;
}

std::uint32_t LinuxMtkPortDriver::configRead(std::uint32_t address) {
    ports_.writeDword(kConfigAddressPort, address & ~0x3u);
    return ports_.readDword(kConfigDataPort);
}

bool LinuxMtkPortDriver::configWrite(std::uint32_t address, std::uint32_t value) {
    if ((address & kConfigEnable) == 0) {
        return false;
    }
    // Only the IDE timing registers of an IDE controller function are written: a write
    // anywhere else in configuration space could move a device's resources under the kernel.
    const std::uint32_t reg = address & kRegisterMask;
    const std::uint32_t function = address & ~0xFFu;
    const std::uint32_t classCode = configRead(function | kClassRegister);
    if (reg < kFirstTimingRegister || reg > kLastTimingRegister || classCode == kNoDevice ||
        (classCode >> 16) != kIdeClass) {
        return false;
    }
    ports_.writeDword(kConfigAddressPort, address & ~0x3u);
    ports_.writeDword(kConfigDataPort, value);
    return true;
}

bool LinuxMtkPortDriver::changeDevice(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    const std::uint32_t base = word(input, mtkrecord::kChangeBase);
    const std::uint32_t select = word(input, mtkrecord::kChangeSelect);
    reachable_ = false;
    if (base == 0 || base > 0xFFF8u || (select != 0xA0 && select != 0xB0)) {
        return true;  // answered: not ok
    }
    base_ = static_cast<std::uint16_t>(base);
    select_ = static_cast<std::uint8_t>(select);
    reachable_ = devices_.channelAccess(base_).free;
    output[mtkrecord::kOk] = reachable_ ? 1 : 0;
    return true;
}

bool LinuxMtkPortDriver::deviceRequest(MtkRequest request, std::span<const std::uint8_t> input,
                                       std::span<std::uint8_t> output) {
    if (!reachable_) {
        if (request != MtkRequest::IOCTL_MTK_PROBE_DEVICE) {
            return false;
        }
        // Nothing is touched on a channel the system keeps: the probe ends with no device.
        std::copy(input.begin(), input.end(), output.begin());
        setWord(output, mtkrecord::kProbeFinished, 1);
        setWord(output, mtkrecord::kProbeKind, mtkrecord::kKindNone);
        return true;
    }
    // The system's driver still serves the channel's interrupt line: ours stay off meanwhile.
    const ChannelInterruptsOff quiet(ports_, static_cast<std::uint16_t>(base_ + mtkrecord::kControlBlockOffset));
    switch (request) {
        case MtkRequest::IOCTL_MTK_PROBE_DEVICE:
            std::copy(input.begin(), input.end(), output.begin());
            probe(output);
            return true;
        case MtkRequest::IOCTL_MTK_START_UNIT: {
            // START STOP UNIT with LoEj and Start: the tray is loaded and the disc started (MMC).
            atapi_.context().timeoutSeconds = kStartUnitSeconds;
            PacketResult result;
            const bool ok = atapi_.SendPacketCommand(base_, select_, {kStartStopUnit, 0, 0, 0, kLoadAndStart}, result,
                                                     {}, PortAtapi::kByteCountLimit, PacketDirection::NoData);
            output[mtkrecord::kOk] = ok ? 1 : 0;
            return true;
        }
        case MtkRequest::IOCTL_MTK_ATA_SOFTRESET:
            // DEVICE RESET resets the addressed device only, not its partner on the channel.
            atapi_.context().timeoutSeconds = PortAtapi::kProbeResetSeconds;
            output[mtkrecord::kOk] = atapi_.ResetAndCheckSignature(base_, select_) ? 1 : 0;
            return true;
        case MtkRequest::IOCTL_MTK_ATAPI_IDENTIFY: {
            std::array<std::uint8_t, kIdentifyBytes> data{};
            const bool ok = identifyPacketDevice(ports_, clock_, base_, select_, data, kIdentifySeconds);
            if (ok) {
                std::copy(data.begin(), data.end(), output.begin() + mtkrecord::kIdentifyData);
            }
            output[mtkrecord::kIdentifyOk] = ok ? 1 : 0;
            return true;
        }
        case MtkRequest::IOCTL_MTK_SET_FEATURES:
            output[mtkrecord::kOk] = setFeatures(ports_, clock_, base_, select_, input[mtkrecord::kFeature],
                                                 input[mtkrecord::kFeatureValue], kSetFeaturesSeconds)
                                         ? 1
                                         : 0;
            return true;
        case MtkRequest::IOCTL_MTK_READ_PORT:
        case MtkRequest::IOCTL_MTK_WRITE_PORT:
        case MtkRequest::IOCTL_MTK_READ_PCI_CONFIG:
        case MtkRequest::IOCTL_MTK_WRITE_PCI_CONFIG:
        case MtkRequest::IOCTL_MTK_STOP_CDROM:
        case MtkRequest::IOCTL_MTK_CHANGE_DEVICE:
        case MtkRequest::IOCTL_MTK_READ_FLASHMEM:
        case MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM:
        case MtkRequest::IOCTL_MTK_WRITE_FLASHMEM:
        case MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK:
        case MtkRequest::IOCTL_MTK_IDENTIFY_FLASHMEM:
        case MtkRequest::IOCTL_MTK_ERASE_FLASHMEM:
            break;
    }
    return false;
}

void LinuxMtkPortDriver::probe(std::span<std::uint8_t> output) {
    // One request does the whole probe, so it answers finished at once: the device reset with
    // the packet signature, then INQUIRY (SPC) into bytes 0..95.
    std::fill_n(output.begin() + mtkrecord::kProbeInquiry, mtkrecord::kProbeFinished, std::uint8_t{0});
    setWord(output, mtkrecord::kProbeFinished, 1);
    setWord(output, mtkrecord::kProbeKind, mtkrecord::kKindNone);
    atapi_.context().timeoutSeconds = PortAtapi::kProbeResetSeconds;
    if (!atapi_.ResetAndCheckSignature(base_, select_)) {
        return;
    }
    setWord(output, mtkrecord::kProbeKind, mtkrecord::kKindPacket);
    atapi_.context().timeoutSeconds = PortAtapi::kProbeInquirySeconds;
    std::array<std::uint8_t, kInquiryBytes> inquiry{};
    PacketResult result;
    atapi_.SendPacketCommand(base_, select_, {kInquiry, 0, 0, 0, kInquiryBytes}, result, inquiry,
                             PortAtapi::kByteCountLimit, PacketDirection::ToHost);
    // Only what this INQUIRY brought; a drive that does not answer it keeps an empty identity.
    const std::size_t brought = std::min<std::size_t>(result.bytesTransferred, inquiry.size());
    std::copy_n(inquiry.begin(), brought, output.begin() + mtkrecord::kProbeInquiry);
}

}  // namespace tindle::linux_platform
