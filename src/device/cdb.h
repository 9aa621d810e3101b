// 12-byte command descriptor blocks: a template of zeros with the opcode in byte 0, and
// big-endian fields as MMC and SPC lay them out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tindle {

using Cdb = std::array<std::uint8_t, 12>;

constexpr Cdb makeCdb(std::uint8_t opcode) {
    Cdb cdb{};
    cdb[0] = opcode;
    return cdb;
}

constexpr void putBigEndian16(Cdb& cdb, std::size_t at, std::uint32_t value) {
    cdb[at] = static_cast<std::uint8_t>(value >> 8);
    cdb[at + 1] = static_cast<std::uint8_t>(value);
}

constexpr void putBigEndian24(Cdb& cdb, std::size_t at, std::uint32_t value) {
    cdb[at] = static_cast<std::uint8_t>(value >> 16);
    putBigEndian16(cdb, at + 1, value);
}

constexpr void putBigEndian32(Cdb& cdb, std::size_t at, std::uint32_t value) {
    cdb[at] = static_cast<std::uint8_t>(value >> 24);
    putBigEndian24(cdb, at + 1, value);
}

}  // namespace tindle
