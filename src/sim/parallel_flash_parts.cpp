// The parallel flash parts the bench knows, one record each, written once from their datasheets.
// Busy times are the datasheets' typical values where they give one, else their maximum;
// docs/sim.md lists which is which and the values that could not be checked.
#include <algorithm>
#include <array>

#include "sim/parallel_flash_part.h"

namespace tindle::sim {
namespace {

constexpr std::uint32_t kKiB = 1024;

// M29W400BB: the bottom boot block, then 64 KiB blocks.
constexpr std::array<std::uint32_t, 4> kM29w400bbBottomBlocks{16 * kKiB, 8 * kKiB, 8 * kKiB, 32 * kKiB};

constexpr std::array kParts{
    // SST39SF010A (SST39SF010A/020A/040): software ID AAh 55h 90h, exit F0h or AAh 55h F0h;
    // A14..A0 decoded in command cycles; 4 KiB sectors. Typical: byte program 14 us, sector
    // erase 18 ms, chip erase 70 ms.
    ParallelFlashPart{.name = "SST39SF010A",
                      .datasheet = "SST39SF010A/020A/040 Multi-Purpose Flash",
                      .capacity = 128 * kKiB,
                      .manufacturerId = 0xBF,
                      .deviceId = 0xB5,
                      .singleCycleReset = true,
                      .byteProgramSeconds = 0.000014,
                      .sectorBytes = 4 * kKiB,
                      .sectorEraseSeconds = 0.018,
                      .chipEraseSeconds = 0.070},
    // SST39SF512: the 64 KiB member of the same family and command set.
    ParallelFlashPart{.name = "SST39SF512",
                      .datasheet = "SST39SF512/010/020 Multi-Purpose Flash",
                      .capacity = 64 * kKiB,
                      .manufacturerId = 0xBF,
                      .deviceId = 0xB4,
                      .singleCycleReset = true,
                      .byteProgramSeconds = 0.000014,
                      .sectorBytes = 4 * kKiB,
                      .sectorEraseSeconds = 0.018,
                      .chipEraseSeconds = 0.070},
    // SST39VF040 (SST39LF/VF010/020/040): 3.3 V, the same command set.
    ParallelFlashPart{.name = "SST39VF040",
                      .datasheet = "SST39LF/VF010/020/040 Multi-Purpose Flash",
                      .capacity = 512 * kKiB,
                      .manufacturerId = 0xBF,
                      .deviceId = 0xD7,
                      .singleCycleReset = true,
                      .byteProgramSeconds = 0.000014,
                      .sectorBytes = 4 * kKiB,
                      .sectorEraseSeconds = 0.018,
                      .chipEraseSeconds = 0.070},
    // M29W400BB in byte mode (BYTE# low): the command interface compares A-1 and A0..A10, the
    // unlock addresses are AAAh and 555h, and the device code is read with A0 high (byte
    // address 2). Bottom boot blocks.
    ParallelFlashPart{.name = "M29W400BB",
                      .datasheet = "M29W400BT/M29W400BB 4 Mbit (512Kb x8 or 256Kb x16, Boot Block)",
                      .capacity = 512 * kKiB,
                      .manufacturerId = 0x20,
                      .deviceId = 0xEF,
                      .commandAddressMask = 0xFFF,
                      .unlock1 = 0xAAA,
                      .unlock2 = 0x555,
                      .deviceIdSelect = 0x2,
                      .singleCycleReset = true,
                      .byteProgramSeconds = 0.000010,
                      .sectorBytes = 64 * kKiB,
                      .bottomBlocks = kM29w400bbBottomBlocks,
                      .sectorEraseSeconds = 0.8,
                      .chipEraseSeconds = 6.0},
    // Am29F040B: A18..A11 are "don't care" in command cycles, so 555h/2AAh (and 5555h/2AAAh,
    // which are the same in the bits compared) unlock it; 64 KiB sectors. Typical: byte program
    // 7 us, sector erase 1 s, chip erase 8 s.
    ParallelFlashPart{.name = "Am29F040B",
                      .datasheet = "Am29F040B 4 Megabit (512 K x 8-Bit) CMOS 5.0 Volt-only, Uniform Sector Flash",
                      .capacity = 512 * kKiB,
                      .manufacturerId = 0x01,
                      .deviceId = 0xA4,
                      .commandAddressMask = 0x7FF,
                      .unlock1 = 0x555,
                      .unlock2 = 0x2AA,
                      .singleCycleReset = true,
                      .byteProgramSeconds = 0.000007,
                      .sectorBytes = 64 * kKiB,
                      .sectorEraseSeconds = 1.0,
                      .chipEraseSeconds = 8.0},
    // W29C020: 128-byte pages, byte-load window 200 us, page write 10 ms (the maximum); bytes of
    // a page that are not loaded are erased to FFh. Identification with the JEDEC three cycles or
    // the original six; exit with AAh 55h F0h. Software chip erase 50 ms.
    ParallelFlashPart{.name = "W29C020",
                      .datasheet = "W29C020 256K x 8 CMOS Flash Memory",
                      .capacity = 256 * kKiB,
                      .manufacturerId = 0xDA,
                      .deviceId = 0x45,
                      .programming = ParallelProgramming::PageWrite,
                      .sixCycleIdEntry = true,
                      .pageBytes = 128,
                      .byteLoadWindow = 0.000200,
                      .pageWriteSeconds = 0.010,
                      .chipEraseSeconds = 0.050},
    // AT29C010A: 128-byte sectors written as pages, byte-load window 150 us, sector program
    // 10 ms (the maximum). Programmed only through software data protection.
    ParallelFlashPart{.name = "AT29C010A",
                      .datasheet = "AT29C010A 1-Megabit (128K x 8) 5-volt Only CMOS Flash Memory",
                      .capacity = 128 * kKiB,
                      .manufacturerId = 0x1F,
                      .deviceId = 0xD5,
                      .programming = ParallelProgramming::PageWrite,
                      .pageBytes = 128,
                      .byteLoadWindow = 0.000150,
                      .pageWriteSeconds = 0.010,
                      .chipEraseSeconds = 0.020},
};

}  // namespace

std::span<const ParallelFlashPart> parallelFlashParts() { return kParts; }

const ParallelFlashPart* findParallelFlashPart(std::string_view name) {
    const auto found = std::find_if(kParts.begin(), kParts.end(), [&](const ParallelFlashPart& p) { return p.name == name; });
    return found != kParts.end() ? &*found : nullptr;
}

}  // namespace tindle::sim
