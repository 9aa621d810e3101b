// The vendor and microcode commands of the firmware download, one CDB each.
#include "device/atapi_device.h"
#include "device/download_protocol.h"
#include "device/firmware_signatures.h"

namespace tindle {
namespace {

using namespace download;

bool isCommitControl(std::uint8_t control) {
    return control == kCommit || control == kCommitFull;
}

Cdb microcodeCdb(std::uint32_t offset, std::uint32_t length, std::uint8_t control) {
    return bufferCdb(kWriteBuffer, byteOf(BufferMode::DownloadSave), kMicrocodeBuffer, offset, length, control);
}

}  // namespace

bool AtapiDevice::PrepareLegacyDownload() {
    Cdb cdb = makeCdb(0xF2);
    cdb[1] = 0x01;
    return ExecuteCommand(cdb, DataDirection::None, 0);
}

bool AtapiDevice::SendLegacyBlock(std::uint32_t offset, std::uint32_t n) {
    Cdb cdb = makeCdb(0xF2);
    cdb[1] = 0x03;
    putBigEndian32(cdb, 2, offset);
    putBigEndian16(cdb, 8, n + 2);
    return ExecuteCommand(cdb, DataDirection::Out, n + 2);
}

bool AtapiDevice::FinishLegacyDownload(std::uint32_t size) {
    Cdb cdb = makeCdb(0xF2);
    cdb[1] = 0x04;
    putBigEndian32(cdb, 2, size);
    cdb[7] = 0x01;
    return ExecuteCommand(cdb, DataDirection::None, 0);
}

bool AtapiDevice::ReadFlashIdVendor() {
    Cdb cdb = makeCdb(0xDF);
    cdb[1] = 0x11;
    return ExecuteCommand(cdb, DataDirection::In, 128);
}

bool AtapiDevice::WriteMicrocode(std::uint32_t offset, std::uint32_t length, std::uint8_t control) {
    const Cdb cdb = microcodeCdb(offset, length, control);
    const bool commit = isCommitControl(control);
    return withAttempts([&] {
        return commit ? ExecuteCommand(cdb, DataDirection::None, 0) : ExecuteCommand(cdb, DataDirection::Out, length);
    });
}

bool AtapiDevice::WriteMicrocodeSegment(std::uint32_t offset, std::uint32_t length, std::uint8_t control,
                                        bool dummy16, std::uint8_t segment) {
    Cdb cdb = microcodeCdb(offset, length, control);
    if (segment != kWholeImage) {
        cdb[10] = segment;
    }
    std::uint32_t transfer = length;
    if (isCommitControl(control)) {
        transfer = dummy16 ? 16 : 0;
    }
    return withAttempts(
        [&] { return ExecuteCommand(cdb, transfer == 0 ? DataDirection::None : DataDirection::Out, transfer); });
}

bool AtapiDevice::ReadMicrocode(std::uint32_t offset, std::uint32_t length) {
    const Cdb cdb = bufferCdb(kReadBuffer, byteOf(BufferMode::VendorSpecific), kMicrocodeBuffer, offset, length, 0);
    return withAttempts([&] { return ExecuteCommand(cdb, DataDirection::In, length); });
}

bool AtapiDevice::EnterDownloadMode() {
    Cdb cdb = makeCdb(0xFD);
    cdb[1] = 0xF1;
    for (std::size_t i = 0; i < kDownloadModeGuard.size(); ++i) {
        cdb[2 + i] = kDownloadModeGuard[i];
    }
    return ExecuteCommand(cdb, DataDirection::None, 0);
}

bool AtapiDevice::EnterDownloadModePlain() {
    Cdb cdb = makeCdb(0xFD);
    cdb[1] = 0xF1;
    return ExecuteCommand(cdb, DataDirection::None, 0);
}

bool AtapiDevice::SendChecksumBlock(std::uint16_t sum, std::uint16_t bsd, std::uint8_t index, std::uint8_t count) {
    Cdb cdb = makeCdb(0xFA);
    putBigEndian16(cdb, 1, sum);
    putBigEndian16(cdb, 3, bsd);
    cdb[5] = index;
    cdb[6] = 0x01;
    putBigEndian16(cdb, 7, sum);
    putBigEndian16(cdb, 9, bsd);
    cdb[11] = count;
    return ExecuteCommand(cdb, DataDirection::Out, 16384);
}

bool AtapiDevice::ReadPreservedRanges() {
    Cdb cdb = makeCdb(0xDF);
    cdb[1] = 0x11;
    cdb[2] = 0x01;
    return ExecuteCommand(cdb, DataDirection::In, 128);
}

bool AtapiDevice::ReadFlashBlock(std::uint8_t bank, std::uint16_t offset) {
    Cdb cdb = makeCdb(0xDF);
    cdb[1] = 0x83;
    cdb[4] = 0xFF;
    cdb[6] = bank;
    putBigEndian16(cdb, 7, offset);
    return ExecuteCommand(cdb, DataDirection::In, 128);
}

}  // namespace tindle
