// The MMC and SPC commands that query and steer the selected drive, and the waits built on
// them.
#include "device/atapi_device.h"
#include "device/download_protocol.h"

namespace tindle {
namespace {

constexpr double kReadyPollSeconds = 0.3;

}  // namespace

bool AtapiDevice::TestUnitReady() {
    return ExecuteCommand(makeCdb(0x00), DataDirection::None, 0);
}

bool AtapiDevice::Inquiry(std::uint8_t cmdDt, std::uint8_t evpd, std::uint8_t page, std::uint8_t allocLength,
                          std::uint8_t control) {
    Cdb cdb = makeCdb(0x12);
    cdb[1] = static_cast<std::uint8_t>((cmdDt & 1) * 2 + (evpd & 1));
    cdb[2] = page;
    cdb[4] = allocLength;
    cdb[5] = control;
    return ExecuteCommand(cdb, DataDirection::In, allocLength);
}

bool AtapiDevice::StartStopUnit(std::uint8_t immed, std::uint8_t powerCondition, std::uint8_t loadEject,
                                std::uint8_t start) {
    Cdb cdb = makeCdb(0x1B);
    cdb[1] = immed & 1;
    cdb[4] = static_cast<std::uint8_t>((powerCondition & 0x0F) * 16 + (loadEject & 1) * 2 + (start & 1));
    return ExecuteCommand(cdb, DataDirection::None, 0);
}

bool AtapiDevice::PreventAllowMediumRemoval(std::uint8_t prevent, std::uint8_t persistent, std::uint8_t control) {
    Cdb cdb = makeCdb(0x1E);
    cdb[4] = static_cast<std::uint8_t>((persistent & 1) * 2 + (prevent & 1));
    cdb[5] = control;
    return ExecuteCommand(cdb, DataDirection::None, 0);
}

bool AtapiDevice::GetEventStatus(std::uint8_t polled, std::uint8_t classRequest, std::uint16_t allocLength,
                                 std::uint8_t control) {
    Cdb cdb = makeCdb(0x4A);
    cdb[1] = polled & 1;
    cdb[4] = classRequest;
    putBigEndian16(cdb, 7, allocLength);
    cdb[9] = control;
    return ExecuteCommand(cdb, DataDirection::In, allocLength);
}

bool AtapiDevice::ReadDiscInformation(std::uint16_t allocLength, std::uint8_t control) {
    Cdb cdb = makeCdb(0x51);
    putBigEndian16(cdb, 7, allocLength);
    cdb[9] = control;
    return ExecuteCommand(cdb, DataDirection::In, allocLength);
}

bool AtapiDevice::ModeSense10(std::uint8_t dbd, std::uint8_t pageControl, std::uint8_t page, std::uint16_t allocLength,
                              std::uint8_t control) {
    Cdb cdb = makeCdb(0x5A);
    cdb[1] = static_cast<std::uint8_t>((dbd & 1) * 8);
    cdb[2] = static_cast<std::uint8_t>((pageControl & 3) * 64 + (page & 0x3F));
    putBigEndian16(cdb, 7, allocLength);
    cdb[9] = control;
    return ExecuteCommand(cdb, DataDirection::In, allocLength);
}

bool AtapiDevice::CloseTrackSession(std::uint8_t immed, std::uint8_t closeFunction, std::uint16_t track,
                                    std::uint8_t control) {
    Cdb cdb = makeCdb(0x5B);
    cdb[1] = immed & 1;
    cdb[2] = closeFunction & 7;
    putBigEndian16(cdb, 4, track);
    cdb[9] = control;
    return ExecuteCommand(cdb, DataDirection::None, 0);
}

bool AtapiDevice::ReadBuffer(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset, std::uint32_t length,
                             std::uint8_t control) {
    return ExecuteCommand(download::bufferCdb(download::kReadBuffer, mode, bufferId, offset, length, control),
                          DataDirection::In, length);
}

bool AtapiDevice::WriteBuffer(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset, std::uint32_t length,
                              std::uint8_t control) {
    return ExecuteCommand(download::bufferCdb(download::kWriteBuffer, mode, bufferId, offset, length, control),
                          DataDirection::Out, length);
}

bool AtapiDevice::ReadBufferProbe() {
    return ReadBuffer(download::byteOf(download::BufferMode::VendorSpecific), download::kMicrocodeBuffer, 0, 64, 0);
}

bool AtapiDevice::ReadVendorIdentity() {
    Cdb cdb = makeCdb(0xF3);
    cdb[1] = 0x0E;
    cdb[2] = 0x02;
    return ExecuteCommand(cdb, DataDirection::In, 16);
}

bool AtapiDevice::LoadTray() {
    return StartStopUnit(0, 0, 1, 1);
}

bool AtapiDevice::EjectTray() {
    return StartStopUnit(0, 0, 1, 0);
}

bool AtapiDevice::StopUnit() {
    return StartStopUnit(0, 0, 0, 0);
}

bool AtapiDevice::IsTrayOpen() {
    // Class 10h is the media class; byte 5 bit 0 of its event is door or tray open.
    return GetEventStatus(1, 0x10, 8, 0) && (ReadData()[5] & 0x01) != 0;
}

std::uint8_t AtapiDevice::BackgroundFormatStatus() {
    if (!ReadDiscInformation(256, 0)) {
        return 4;
    }
    return ReadData()[7] & 0x03;
}

bool AtapiDevice::IsMediumAbsent() {
    WaitReady(30);
    return SenseIs(SenseCondition::MediumNotPresent);
}

bool AtapiDevice::WaitReady(double seconds) {
    const bool limited = seconds > 0;
    if (limited) {
        waitTimer_.Start(true);
    }
    bool timedOut = false;
    for (;;) {
        TestUnitReady();
        const bool waitingCondition =
            SenseIs(SenseCondition::BecomingReady) || SenseIs(SenseCondition::UnitAttention);
        if (!waitingCondition) {
            break;
        }
        if (limited && waitTimer_.ElapsedSinceStart() >= seconds) {
            timedOut = true;
            break;
        }
        pauseSeconds(kReadyPollSeconds);
    }
    TestUnitReady();
    if (limited) {
        waitTimer_.Stop();
    }
    return !timedOut;
}

void AtapiDevice::WaitUnitAttentionCleared() {
    // A drive that reports unit attention forever must not hold discovery up: give up after
    // a fixed time on the clock.
    waitTimer_.Start(true);
    while (!TestUnitReady() && SenseIs(SenseCondition::UnitAttention)) {
        if (waitTimer_.ElapsedSinceStart() >= kUnitAttentionLimitSeconds) {
            break;
        }
    }
    waitTimer_.Stop();
}

std::uint16_t AtapiDevice::ReadBigEndian16(std::size_t offset) const {
    const std::uint8_t* data = readData_.get();
    if (data == nullptr || offset + 2 > readCapacity_) {
        return 0;
    }
    return static_cast<std::uint16_t>(data[offset] << 8 | data[offset + 1]);
}

std::uint32_t AtapiDevice::ReadBigEndian32(std::size_t offset) const {
    return static_cast<std::uint32_t>(ReadBigEndian16(offset)) << 16 | ReadBigEndian16(offset + 2);
}

}  // namespace tindle
