// The typed requests: input records built and answers read by the layout of mtk_port_driver.h.
#include "lowlevel/mtk_requests.h"

#include <algorithm>

namespace tindle {
namespace {

using mtkrecord::setWord;
using mtkrecord::word;

using WordRecord = std::array<std::uint8_t, mtkrecord::kWordRecord>;
using OkRecord = std::array<std::uint8_t, mtkrecord::kOkRecord>;
using BlockRecord = std::array<std::uint8_t, mtkrecord::kBlockRecord>;

// Lays out four 32-bit words little-endian in a zeroed 16-byte record; for example, words(0x1F0,
// 0xA0, 1, 1) starts with the bytes F0 01 00 00, then A0 00 00 00.
WordRecord words(std::uint32_t w0, std::uint32_t w1, std::uint32_t w2, std::uint32_t w3) {
    WordRecord record{};
    setWord(record, 0, w0);
    setWord(record, 4, w1);
    setWord(record, 8, w2);
    setWord(record, 12, w3);
    return record;
}

}  // namespace

// Only the port's answer sets open_, so a later failed open() also stops send() from reaching the
// port. Without a port, kMtkNoDriverError is returned and nothing changes.
std::uint32_t MtkRequests::open() {
    if (port_ == nullptr) {
        return kMtkNoDriverError;
    }
    const std::uint32_t error = port_->open();
    open_ = error == 0;
    return error;
}

// Asks the port for its reason only while not open; with no port or an open driver the answer is
// empty.
std::string MtkRequests::refusal() const { return port_ != nullptr && !open_ ? port_->refusal() : std::string(); }

// open_ can only become true after port_->open() succeeded, so port_ is never dereferenced while
// it is null.
bool MtkRequests::send(MtkRequest request, std::span<const std::uint8_t> input, std::span<std::uint8_t> answer) {
    return open_ && port_->request(request, input, answer);
}

// The answer starts zeroed, so a request that reached no driver leaves the ok byte 0 and reads as
// failure; that is why send()'s own result is not checked here.
bool MtkRequests::okRequest(MtkRequest request, std::span<const std::uint8_t> input) {
    OkRecord answer{};
    send(request, input, answer);
    return answer[mtkrecord::kOk] != 0;
}

bool MtkRequests::changeDevice(std::uint16_t base, std::uint8_t select, bool partnerPresent) {
    const WordRecord input = words(base, select, 1, partnerPresent ? 1 : 0);
    return okRequest(MtkRequest::IOCTL_MTK_CHANGE_DEVICE, input);
}

// The probe record goes in and comes back in the same buffer, so a copy serves as the input,
// keeping input and output apart as the seam requires.
void MtkRequests::probe(MtkDeviceRecord& record) {
    const MtkDeviceRecord input = record;
    send(MtkRequest::IOCTL_MTK_PROBE_DEVICE, input, record);
}

bool MtkRequests::startUnit() { return okRequest(MtkRequest::IOCTL_MTK_START_UNIT); }

bool MtkRequests::softReset() { return okRequest(MtkRequest::IOCTL_MTK_ATA_SOFTRESET); }

bool MtkRequests::atapiIdentify(MtkDeviceRecord& record) {
    const MtkDeviceRecord input{};
    // Clearing the record first makes a request that was not taken read "not ok" at kIdentifyOk,
    // instead of keeping an earlier answer.
    record.fill(0);
    send(MtkRequest::IOCTL_MTK_ATAPI_IDENTIFY, input, record);
    return record[mtkrecord::kIdentifyOk] != 0;
}

bool MtkRequests::setFeatures(std::uint8_t feature, std::uint8_t value) {
    MtkDeviceRecord input{};
    input[mtkrecord::kFeature] = feature;
    input[mtkrecord::kFeatureValue] = value;
    return okRequest(MtkRequest::IOCTL_MTK_SET_FEATURES, input);
}

// The port read's answer has no ok byte, so only send()'s result separates a failure from a value
// that happens to read 0. Width is always a double word.
std::optional<std::uint32_t> MtkRequests::readPort(std::uint16_t port) {
    const WordRecord input = words(port, 0, mtkrecord::kWidthDword, 0);
    OkRecord answer{};
    if (!send(MtkRequest::IOCTL_MTK_READ_PORT, input, answer)) {
        return std::nullopt;
    }
    return word(answer, mtkrecord::kPortAnswerValue);
}

bool MtkRequests::writePort(std::uint16_t port, std::uint32_t value) {
    const WordRecord input = words(port, value, mtkrecord::kWidthDword, 0);
    // The write's answer is thrown away: true only means the driver took the request.
    OkRecord ignored{};
    return send(MtkRequest::IOCTL_MTK_WRITE_PORT, input, ignored);
}

std::optional<std::uint32_t> MtkRequests::readPciConfig(std::uint32_t address) {
    std::array<std::uint8_t, mtkrecord::kPciRecord> input{};
    setWord(input, mtkrecord::kPciAddress, address);
    std::array<std::uint8_t, mtkrecord::kPciRecord> answer{};
    if (!send(MtkRequest::IOCTL_MTK_READ_PCI_CONFIG, input, answer)) {
        return std::nullopt;
    }
    return word(answer, mtkrecord::kPciValue);
}

bool MtkRequests::writePciConfig(std::uint32_t address, std::uint32_t value) {
    std::array<std::uint8_t, mtkrecord::kPciRecord> input{};
    setWord(input, mtkrecord::kPciAddress, address);
    setWord(input, mtkrecord::kPciValue, value);
    // The configuration write's shape has no answer, so an empty span is passed as the output.
    return send(MtkRequest::IOCTL_MTK_WRITE_PCI_CONFIG, input, {});
}

// No input, no answer, and the result is dropped; the caller cannot tell whether it was taken.
void MtkRequests::stopCdrom() { send(MtkRequest::IOCTL_MTK_STOP_CDROM, {}, {}); }

std::optional<MtkRequests::ChipIds> MtkRequests::identifyFlash(std::uint32_t mode) {
    const WordRecord input = words(0, 0, mode, 0);
    // Zeroed so a request the driver did not take gives nullopt through the ok flag in word 3.
    WordRecord answer{};
    send(MtkRequest::IOCTL_MTK_IDENTIFY_FLASHMEM, input, answer);
    if (answer[mtkrecord::kIdOk] == 0) {
        return std::nullopt;
    }
    return ChipIds{answer[mtkrecord::kIdManufacturer], answer[mtkrecord::kIdDevice]};
}

std::optional<std::uint8_t> MtkRequests::readFlashByte(std::uint32_t address) {
    // Word 2 carries the number 1 that the read layout asks for.
    const WordRecord input = words(address, 0, 1, 0);
    WordRecord answer{};
    send(MtkRequest::IOCTL_MTK_READ_FLASHMEM, input, answer);
    if (answer[mtkrecord::kReadOk] == 0) {
        return std::nullopt;
    }
    return answer[mtkrecord::kReadData];
}

bool MtkRequests::readFlashSector(std::uint32_t address, std::span<std::uint8_t, mtkrecord::kSectorBytes> sector) {
    BlockRecord input{};
    // Word 34 stays 0 because no buffer address crosses the seam. On success, answer bytes 4..259
    // are copied out.
    setWord(input, mtkrecord::kBlockAddress, address);
    std::array<std::uint8_t, mtkrecord::kSectorAnswer> answer{};
    send(MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM, input, answer);
    if (answer[mtkrecord::kOk] == 0) {
        return false;
    }
    std::copy_n(answer.begin() + mtkrecord::kSectorData, mtkrecord::kSectorBytes, sector.begin());
    return true;
}

bool MtkRequests::writeFlashBlock(FlashWriteKind kind, std::uint32_t address,
                                  std::span<const std::uint8_t, mtkrecord::kBlockBytes> block) {
    BlockRecord input{};
    setWord(input, mtkrecord::kBlockAddress, address);
    std::copy(block.begin(), block.end(), input.begin() + mtkrecord::kBlockData);
    // Only PageWrite picks the blocking write; every other kind goes to the nonblocking request.
    const MtkRequest request = kind == FlashWriteKind::PageWrite ? MtkRequest::IOCTL_MTK_WRITE_FLASHMEM
                                                                 : MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK;
    return okRequest(request, input);
}

bool MtkRequests::eraseFlash(bool alternateSequence) {
    const WordRecord input = words(0, 0, alternateSequence ? 1 : 0, 0);
    return okRequest(MtkRequest::IOCTL_MTK_ERASE_FLASHMEM, input);
}

// Pauses only between tries, never before the first one or after the last. For example, 3 tries
// with a 10 ms pause wait at most 20 ms, and 0 tries returns false without calling attempt.
bool retryUntilOk(Clock& clock, int tries, double pauseMilliseconds, const std::function<bool()>& attempt) {
    for (int t = 0; t < tries; ++t) {
        if (t > 0) {
            clock.pauseSeconds(pauseMilliseconds / 1000.0);
        }
        if (attempt()) {
            return true;
        }
    }
    return false;
}

}  // namespace tindle
