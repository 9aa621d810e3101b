// Parallel NOR flash parts as their datasheets describe them: identification, the command
// cycles they decode (the unlock addresses and the address bits compared), how they program
// (a whole page, or byte by byte after an erase), their erase blocks and busy times. Data
// only; ParallelFlashChip gives it behaviour.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tindle::sim {

// How a part is written.
enum class ParallelProgramming : std::uint8_t {
    // Page-write parts (W29C020, AT29C010A): after the software data protection cycles
    // (AAh, 55h, A0h) the host loads bytes of one page; when no byte follows within the
    // byte-load window the part erases and rewrites the whole page.
    PageWrite,
    // Sector-erase parts (SST39, Am29F, M29W): AAh, 55h, A0h, then the address and the byte;
    // programming only clears bits, an erase is the only way back to FFh.
    ByteProgram,
};

struct ParallelFlashPart {
    std::string_view name;       // as the bench file names it, e.g. "SST39SF010A"
    std::string_view datasheet;  // the document the data comes from
    std::uint32_t capacity = 0;  // unit: bytes; a power of two (higher address bits are not decoded)
    std::uint8_t manufacturerId = 0xFF;
    std::uint8_t deviceId = 0xFF;
    ParallelProgramming programming = ParallelProgramming::ByteProgram;

    // Command cycles. The part compares only the address bits in `commandAddressMask`; AAh and
    // the command byte go to `unlock1`, 55h to `unlock2` (5555h/2AAAh on the JEDEC byte-wide
    // parts, AAAh/555h on parts in byte mode whose command interface counts A-1).
    std::uint32_t commandAddressMask = 0x7FFF;
    std::uint32_t unlock1 = 0x5555;
    std::uint32_t unlock2 = 0x2AAA;
    // In identification mode the address bit that selects the device id over the manufacturer
    // id: A0, which is byte address bit 1 on a part in byte mode.
    std::uint32_t deviceIdSelect = 0x1;
    bool sixCycleIdEntry = false;   // AAh 55h 80h AAh 55h 60h enters identification too (Winbond)
    bool singleCycleReset = false;  // F0h at any address returns to reading the array

    // Page writes; unit of the times: seconds.
    std::uint32_t pageBytes = 0;
    double byteLoadWindow = 0.0;  // tBLC: a load later than this after the last one starts the write
    double pageWriteSeconds = 0.0;

    // Byte programs and erases; unit of the times: seconds.
    double byteProgramSeconds = 0.0;
    // Sector or block erase (30h after the six erase cycles): the uniform size, and the sizes of
    // the first blocks when a bottom boot block layout differs. 0: the part has no such erase.
    std::uint32_t sectorBytes = 0;
    std::span<const std::uint32_t> bottomBlocks = {};
    double sectorEraseSeconds = 0.0;
    double chipEraseSeconds = 0.0;  // 10h after the six erase cycles; 0: no chip erase
};

// The parts the bench knows, by name; null for an unknown name.
const ParallelFlashPart* findParallelFlashPart(std::string_view name);
std::span<const ParallelFlashPart> parallelFlashParts();

}  // namespace tindle::sim
