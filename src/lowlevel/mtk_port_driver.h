// The MtkPortDriver seam: the MTK port driver's request set. One request goes in with its input
// record and its answer record comes out, laid out byte for byte as the driver's records are
// (32-bit little-endian words); plus opening the driver. Backends: a user-space replacement over
// PortIo (Linux) and the bench's simulated driver.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tindle {

// The requests, by the names the driver gives them.
enum class MtkRequest : std::uint8_t {
    IOCTL_MTK_READ_PORT,
    IOCTL_MTK_WRITE_PORT,
    IOCTL_MTK_READ_PCI_CONFIG,
    IOCTL_MTK_WRITE_PCI_CONFIG,
    IOCTL_MTK_STOP_CDROM,
    IOCTL_MTK_CHANGE_DEVICE,
    IOCTL_MTK_PROBE_DEVICE,
    IOCTL_MTK_READ_FLASHMEM,
    IOCTL_MTK_READ_ONESECTOR_FLASHMEM,
    IOCTL_MTK_WRITE_FLASHMEM,
    IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK,
    IOCTL_MTK_IDENTIFY_FLASHMEM,
    IOCTL_MTK_ERASE_FLASHMEM,
    IOCTL_MTK_START_UNIT,
    IOCTL_MTK_ATA_SOFTRESET,
    IOCTL_MTK_ATAPI_IDENTIFY,
    IOCTL_MTK_SET_FEATURES,
};
inline constexpr std::size_t kMtkRequestCount = 17;

// One row per request: its device I/O control codes and the sizes of its two records.
struct MtkRequestShape {
    MtkRequest request;
    // NT family: device type 0x9500, functions from 0x900, buffered, any access. 0: none.
    std::uint32_t ntCode;
    // 9x family: a plain number. 0: none.
    std::uint32_t win9xCode;
    std::size_t inputSize;   // unit: bytes
    std::size_t outputSize;  // unit: bytes
};

namespace mtkrecord {

// ---- Sizes of the records ----
inline constexpr std::size_t kWordRecord = 16;     // four words
inline constexpr std::size_t kPciRecord = 8;       // two words
inline constexpr std::size_t kOkRecord = 4;        // one word, the ok byte in its low byte
inline constexpr std::size_t kBlockRecord = 140;   // address, reserved, 128 bytes, last word
inline constexpr std::size_t kDeviceRecord = 520;  // 512 data bytes, then two words
inline constexpr std::size_t kBlockBytes = 128;    // unit: bytes programmed per block request
inline constexpr std::size_t kSectorBytes = 256;   // unit: bytes read per sector request
// The sector read's answer: the ok word, then the 256 flash bytes (see below).
inline constexpr std::size_t kSectorAnswer = kOkRecord + kSectorBytes;

// ---- Byte offsets of the fields ----
// Every answer of kOkRecord bytes, and every answer without a layout of its own below, has
// its ok byte at byte 0: the low byte of its first word, nonzero for success.
inline constexpr std::size_t kOk = 0;

// IOCTL_MTK_READ_PORT / IOCTL_MTK_WRITE_PORT, input (kWordRecord):
inline constexpr std::size_t kPortNumber = 0;   // word 0: the I/O port
inline constexpr std::size_t kPortValue = 4;    // word 1: the value to write (reserved on read)
inline constexpr std::size_t kPortWidth = 8;    // word 2: width code; word 3 reserved
inline constexpr std::uint32_t kWidthByte = 1;
inline constexpr std::uint32_t kWidthWord = 2;
inline constexpr std::uint32_t kWidthDword = 3;  // the only one the recovery run sends
// IOCTL_MTK_READ_PORT, answer (kOkRecord): word 0 is the value read (there is no ok byte).
// IOCTL_MTK_WRITE_PORT, answer (kOkRecord): ignored.
inline constexpr std::size_t kPortAnswerValue = 0;

// IOCTL_MTK_READ_PCI_CONFIG / IOCTL_MTK_WRITE_PCI_CONFIG, input (kPciRecord):
inline constexpr std::size_t kPciAddress = 0;  // word 0: 0x80000000 | bus<<16 | dev<<11 | fn<<8 | reg
inline constexpr std::size_t kPciValue = 4;    // word 1: the value to write; the result on a read
// The 9x driver writes a read's value into the input record itself. Across this seam the read
// answers with the whole record (kPciRecord) instead, word 1 holding the value; the write
// answers with nothing.

// IOCTL_MTK_CHANGE_DEVICE, input (kWordRecord); answer: kOkRecord.
inline constexpr std::size_t kChangeBase = 0;     // word 0: command-block base port
inline constexpr std::size_t kChangeSelect = 4;   // word 1: device-select byte (0xA0, 0xB0)
inline constexpr std::size_t kChangeOne = 8;      // word 2: the number 1
inline constexpr std::size_t kChangePartner = 12; // word 3: nonzero when the partner is present
// The addressed device's command block is base..base+7, its control block base+0x206.
inline constexpr std::uint16_t kControlBlockOffset = 0x206;

// IOCTL_MTK_PROBE_DEVICE, input and answer (kDeviceRecord), the same record both ways:
inline constexpr std::size_t kProbeInquiry = 0;     // bytes 0..511: INQUIRY data of a packet device
inline constexpr std::size_t kProbeVendor = 8;      // bytes 8..15
inline constexpr std::size_t kProbeProduct = 16;    // bytes 16..31
inline constexpr std::size_t kProbeRevision = 32;   // bytes 32..35
inline constexpr std::size_t kProbeFinished = 512;  // word: nonzero when the probe has finished
inline constexpr std::size_t kProbeKind = 516;      // word: the device kind
inline constexpr std::uint32_t kKindNone = 0;       // nothing answered at the position
inline constexpr std::uint32_t kKindDisk = 1;       // a non-packet (ATA disk) device
inline constexpr std::uint32_t kKindPacket = 2;     // a packet (ATAPI) device

// IOCTL_MTK_READ_FLASHMEM, input and answer (kWordRecord):
inline constexpr std::size_t kReadAddress = 0;  // word 0: flash address
inline constexpr std::size_t kReadData = 4;     // word 1: the byte read, in its low byte
inline constexpr std::size_t kReadOne = 8;      // word 2: the number 1
inline constexpr std::size_t kReadOk = 12;      // word 3: ok flag in its low byte

// IOCTL_MTK_IDENTIFY_FLASHMEM, input and answer (kWordRecord):
inline constexpr std::size_t kIdManufacturer = 0;  // word 0: manufacturer id in its low byte
inline constexpr std::size_t kIdDevice = 4;        // word 1: device id in its low byte
inline constexpr std::size_t kIdMode = 8;          // word 2: identification mode
inline constexpr std::size_t kIdOk = 12;           // word 3: ok flag in its low byte
inline constexpr std::uint32_t kIdNormal = 0;
inline constexpr std::uint32_t kIdAlternate = 1;

// IOCTL_MTK_READ_ONESECTOR_FLASHMEM / IOCTL_MTK_WRITE_FLASHMEM / IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK,
// input (kBlockRecord):
// word 1 is reserved.
inline constexpr std::size_t kBlockAddress = 0;  // word 0: flash address
inline constexpr std::size_t kBlockData = 8;     // bytes 8..135: the 128 bytes to program
                                                 // (reserved on a sector read)
inline constexpr std::size_t kBlockLast = 136;   // word 34: reserved on a write
// On a sector read the Windows driver takes the address of the caller's 256-byte buffer in
// word 34 and fills that buffer. No address crosses this seam: the word is sent as 0, and the
// answer (kSectorAnswer bytes) carries the ok word followed by the 256 flash bytes.
inline constexpr std::size_t kSectorData = 4;
// Answers of the two writes: kOkRecord.

// IOCTL_MTK_ERASE_FLASHMEM, input (kWordRecord): words 0, 1 and 3 reserved; answer: kOkRecord.
inline constexpr std::size_t kEraseAlternate = 8;  // word 2: 1 selects the alternate sequence

// IOCTL_MTK_START_UNIT / IOCTL_MTK_ATA_SOFTRESET: no input; answer: kOkRecord.

// IOCTL_MTK_ATAPI_IDENTIFY, input and answer (kDeviceRecord):
inline constexpr std::size_t kIdentifyData = 0;   // bytes 0..511: IDENTIFY PACKET DEVICE data
inline constexpr std::size_t kIdentifyOk = 512;   // the ok byte
// The identify bytes the recovery run reads (ATA/ATAPI: word 63 and word 88, high bytes).
inline constexpr std::size_t kIdentifyMultiwordSelected = 127;
inline constexpr std::size_t kIdentifyUltraSelected = 177;

// IOCTL_MTK_SET_FEATURES, input (kDeviceRecord); answer: kOkRecord.
inline constexpr std::size_t kFeature = 0;       // byte 0: the feature
inline constexpr std::size_t kFeatureValue = 1;  // byte 1: its value
inline constexpr std::uint8_t kFeatureTransferMode = 3;

// ---- Words ----
constexpr std::uint32_t word(std::span<const std::uint8_t> record, std::size_t offset) {
    return static_cast<std::uint32_t>(record[offset]) | static_cast<std::uint32_t>(record[offset + 1]) << 8u |
           static_cast<std::uint32_t>(record[offset + 2]) << 16u | static_cast<std::uint32_t>(record[offset + 3]) << 24u;
}
constexpr void setWord(std::span<std::uint8_t> record, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        record[offset + i] = static_cast<std::uint8_t>(value >> (8u * i));
    }
}

}  // namespace mtkrecord

// In the order of MtkRequest.
inline constexpr std::array<MtkRequestShape, kMtkRequestCount> kMtkRequestShapes{{
    {MtkRequest::IOCTL_MTK_READ_PORT, 0x95002400, 0, mtkrecord::kWordRecord, mtkrecord::kOkRecord},
    {MtkRequest::IOCTL_MTK_WRITE_PORT, 0x95002404, 0, mtkrecord::kWordRecord, mtkrecord::kOkRecord},
    {MtkRequest::IOCTL_MTK_READ_PCI_CONFIG, 0, 0x1000, mtkrecord::kPciRecord, mtkrecord::kPciRecord},
    {MtkRequest::IOCTL_MTK_WRITE_PCI_CONFIG, 0, 0x1001, mtkrecord::kPciRecord, 0},
    {MtkRequest::IOCTL_MTK_STOP_CDROM, 0, 0x1003, 0, 0},
    {MtkRequest::IOCTL_MTK_CHANGE_DEVICE, 0x95002414, 0x1009, mtkrecord::kWordRecord, mtkrecord::kOkRecord},
    {MtkRequest::IOCTL_MTK_PROBE_DEVICE, 0x95002448, 0x1013, mtkrecord::kDeviceRecord, mtkrecord::kDeviceRecord},
    {MtkRequest::IOCTL_MTK_READ_FLASHMEM, 0x9500241C, 0x100A, mtkrecord::kWordRecord, mtkrecord::kWordRecord},
    {MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM, 0x9500245C, 0x1018, mtkrecord::kBlockRecord,
     mtkrecord::kSectorAnswer},
    {MtkRequest::IOCTL_MTK_WRITE_FLASHMEM, 0x95002424, 0x1006, mtkrecord::kBlockRecord, mtkrecord::kOkRecord},
    {MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK, 0x95002444, 0x1012, mtkrecord::kBlockRecord,
     mtkrecord::kOkRecord},
    {MtkRequest::IOCTL_MTK_IDENTIFY_FLASHMEM, 0x95002428, 0x100B, mtkrecord::kWordRecord, mtkrecord::kWordRecord},
    {MtkRequest::IOCTL_MTK_ERASE_FLASHMEM, 0x9500242C, 0x100C, mtkrecord::kWordRecord, mtkrecord::kOkRecord},
    {MtkRequest::IOCTL_MTK_START_UNIT, 0x95002438, 0x100E, 0, mtkrecord::kOkRecord},
    {MtkRequest::IOCTL_MTK_ATA_SOFTRESET, 0x95002434, 0x100F, 0, mtkrecord::kOkRecord},
    {MtkRequest::IOCTL_MTK_ATAPI_IDENTIFY, 0x9500243C, 0x1010, mtkrecord::kDeviceRecord, mtkrecord::kDeviceRecord},
    {MtkRequest::IOCTL_MTK_SET_FEATURES, 0x95002440, 0x1011, mtkrecord::kDeviceRecord, mtkrecord::kOkRecord},
}};

constexpr bool shapesInRequestOrder() {
    for (std::size_t i = 0; i < kMtkRequestShapes.size(); ++i) {
        if (static_cast<std::size_t>(kMtkRequestShapes[i].request) != i) {
            return false;
        }
    }
    return true;
}
static_assert(shapesInRequestOrder());

constexpr const MtkRequestShape& shapeOf(MtkRequest request) {
    return kMtkRequestShapes[static_cast<std::size_t>(request)];
}

// The system error code that means access denied.
inline constexpr std::uint32_t kMtkAccessDenied = 5;

class MtkPortDriver {
public:
    virtual ~MtkPortDriver() = default;

    // Opens the driver: 0 when it is open, else the system error code (kMtkAccessDenied: no
    // rights). May be called again after a failure. On Linux "open" means that port access is
    // ready; a refusal keeps its reason for refusal().
    virtual std::uint32_t open() = 0;
    // Why the last open() failed, one line for the user; empty when open.
    virtual std::string refusal() const = 0;

    // Sends one request and waits for it to end. `input` holds the request's input record and
    // `output` receives its answer record, each exactly the size shapeOf(request) gives; the
    // two never overlap. Returns false when the request reached no open driver, or the sizes
    // are wrong: `output` is then left as it was, so a caller's zeroed answer reads "not ok".
    // A request the driver took answers true, whatever its ok byte says.
    virtual bool request(MtkRequest request, std::span<const std::uint8_t> input, std::span<std::uint8_t> output) = 0;
};

}  // namespace tindle
