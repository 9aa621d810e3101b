// The MTK port driver's request records laid out by the tests in their own words: 32-bit
// little-endian words at the byte positions the driver's interface documents, sent through the
// MtkPortDriver seam with the answer kept as bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lowlevel/mtk_port_driver.h"
#include "support/le32.h"

namespace tindle::sim::test {

using tindle::test::Bytes;
using tindle::test::le32;
using tindle::test::le32s;

struct Answer {
    bool taken = false;
    Bytes out;  // starts as `fill` bytes: what the driver did not write keeps them
};

inline Answer send(MtkPortDriver& driver, MtkRequest request, const Bytes& in, std::size_t outSize,
                   std::uint8_t fill = 0xEE) {
    Answer a;
    a.out.assign(outSize, fill);
    a.taken = driver.request(request, in, a.out);
    return a;
}

// Port access: port, value, width code (1 byte, 2 word, 3 dword), reserved; answer: one word.
inline Answer readPort(MtkPortDriver& d, std::uint32_t port, std::uint32_t width) {
    return send(d, MtkRequest::IOCTL_MTK_READ_PORT, le32s({port, 0, width, 0}), 4);
}
inline Answer writePort(MtkPortDriver& d, std::uint32_t port, std::uint32_t value, std::uint32_t width) {
    return send(d, MtkRequest::IOCTL_MTK_WRITE_PORT, le32s({port, value, width, 0}), 4);
}
// PCI configuration (the 9x requests): address, value.
inline Answer readPci(MtkPortDriver& d, std::uint32_t address) {
    return send(d, MtkRequest::IOCTL_MTK_READ_PCI_CONFIG, le32s({address, 0}), 8);
}
inline Answer writePci(MtkPortDriver& d, std::uint32_t address, std::uint32_t value) {
    return send(d, MtkRequest::IOCTL_MTK_WRITE_PCI_CONFIG, le32s({address, value}), 0);
}
// Base port, select byte, the number 1, partner flag; answer: the ok word.
inline Answer changeDevice(MtkPortDriver& d, std::uint32_t base, std::uint32_t select, std::uint32_t partner = 0) {
    return send(d, MtkRequest::IOCTL_MTK_CHANGE_DEVICE, le32s({base, select, 1, partner}), 4);
}
// 520 bytes both ways: INQUIRY data at 0..511, finished word at 512, kind word at 516.
inline Answer probe(MtkPortDriver& d) { return send(d, MtkRequest::IOCTL_MTK_PROBE_DEVICE, Bytes(520, 0), 520); }
// Address, data word, the number 1, ok word; both ways.
inline Answer readFlash(MtkPortDriver& d, std::uint32_t address) {
    return send(d, MtkRequest::IOCTL_MTK_READ_FLASHMEM, le32s({address, 0, 1, 0}), 16);
}
// The 140-byte block record: address at 0, reserved word, 128 bytes at 8, last word at 136.
inline Bytes blockRecord(std::uint32_t address, std::span<const std::uint8_t> data = {}) {
    Bytes record = le32s({address, 0});
    record.resize(140, 0);
    std::copy(data.begin(), data.end(), record.begin() + 8);
    return record;
}
// Answer: the ok word, then the 256 bytes.
inline Answer readSector(MtkPortDriver& d, std::uint32_t address) {
    return send(d, MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM, blockRecord(address), 260);
}
inline Answer writeBlock(MtkPortDriver& d, MtkRequest request, std::uint32_t address, std::span<const std::uint8_t> data) {
    return send(d, request, blockRecord(address, data), 4);
}
// Manufacturer word, device word, mode (0 normal, 1 alternate), ok word; both ways.
inline Answer identifyFlash(MtkPortDriver& d, std::uint32_t mode) {
    return send(d, MtkRequest::IOCTL_MTK_IDENTIFY_FLASHMEM, le32s({0, 0, mode, 0}), 16);
}
// Two reserved words, the alternate-erase flag, a reserved word.
inline Answer erase(MtkPortDriver& d, std::uint32_t alternate) {
    return send(d, MtkRequest::IOCTL_MTK_ERASE_FLASHMEM, le32s({0, 0, alternate, 0}), 4);
}
inline Answer bare(MtkPortDriver& d, MtkRequest request) { return send(d, request, {}, 4); }
// 520 bytes both ways: IDENTIFY PACKET DEVICE data at 0..511, ok byte at 512.
inline Answer atapiIdentify(MtkPortDriver& d) { return send(d, MtkRequest::IOCTL_MTK_ATAPI_IDENTIFY, Bytes(520, 0), 520); }
// 520 bytes in: feature at 0, value at 1.
inline Answer setFeatures(MtkPortDriver& d, std::uint8_t feature, std::uint8_t value) {
    Bytes in(520, 0);
    in[0] = feature;
    in[1] = value;
    return send(d, MtkRequest::IOCTL_MTK_SET_FEATURES, in, 4);
}

}  // namespace tindle::sim::test
