// The parallel flash chips against their datasheets, on bus read and write cycles:
// identification with the 5555h/2AAAh and the AAAh/555h unlock cycles and the six-cycle entry,
// the exits, byte programs that only clear bits, sector and chip erase, page writes that
// replace the page after the byte-load window, data polling and the toggle bit while busy,
// busy times on the virtual clock, worn cells, and the address bits a chip does not decode.
#include "sim/parallel_flash_chip.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sim/parallel_flash_part.h"
#include "system/virtual_clock.h"

namespace tindle::sim {
namespace {

constexpr std::uint32_t k64KiB = 65536;
constexpr std::uint32_t k128KiB = 131072;
constexpr std::uint32_t k256KiB = 262144;
constexpr std::uint32_t k512KiB = 524288;

// The two ways a host unlocks a part: byte-wide JEDEC addresses, and byte mode counting A-1.
struct Unlock {
    std::uint32_t first;
    std::uint32_t second;
};
constexpr Unlock kJedec{0x5555, 0x2AAA};
constexpr Unlock kByteMode{0xAAA, 0x555};

constexpr std::uint8_t kToggle = 0x40;  // DQ6
constexpr std::uint8_t kPolling = 0x80;  // DQ7

const ParallelFlashPart& part(const std::string& name) {
    const ParallelFlashPart* found = findParallelFlashPart(name);
    if (found == nullptr) {
        throw std::runtime_error("no part " + name);
    }
    return *found;
}

// Array bytes before anything is written: 0 -> 12h, 1 -> 34h, 2 -> 56h, the rest A5h.
std::vector<std::uint8_t> patterned(std::uint32_t size) {
    std::vector<std::uint8_t> memory(size, 0xA5);
    memory[0] = 0x12;
    memory[1] = 0x34;
    memory[2] = 0x56;
    return memory;
}

// One chip over its own memory, on a virtual clock the test moves by hand.
struct Rig {
    VirtualClock clock;
    std::vector<std::uint8_t> memory;
    ParallelFlashChip chip;

    Rig(const std::string& name, std::uint32_t size, std::vector<StuckBits> stuck = {})
        : memory(patterned(size)), chip(part(name), memory, clock, std::move(stuck)) {}

    void command(const Unlock& u, std::uint8_t code) {
        chip.write(u.first, 0xAA);
        chip.write(u.second, 0x55);
        chip.write(u.first, code);
    }
    void program(const Unlock& u, std::uint32_t address, std::uint8_t value) {
        command(u, 0xA0);
        chip.write(address, value);
    }
    void eraseCommand(const Unlock& u, std::uint32_t address, std::uint8_t code) {
        command(u, 0x80);
        chip.write(u.first, 0xAA);
        chip.write(u.second, 0x55);
        chip.write(address, code);
    }
    void pass(double seconds) { clock.advance(clock.ticksFromSeconds(seconds)); }
};

TEST(ParallelFlashChip, IdentificationAnswersOnlyTheCyclesThePartDecodes) {
    struct Case {
        const char* name;
        const char* part;
        std::uint32_t size;
        Unlock unlock;
        std::uint32_t deviceAddress;
        std::uint8_t manufacturer;
        std::uint8_t device;
    };
    const Case cases[] = {
        {"SST39SF010A, JEDEC cycles", "SST39SF010A", k128KiB, kJedec, 1, 0xBF, 0xB5},
        {"SST39SF010A, byte-mode cycles: still the array", "SST39SF010A", k128KiB, kByteMode, 2, 0x12, 0x56},
        {"SST39SF512, JEDEC cycles", "SST39SF512", k64KiB, kJedec, 1, 0xBF, 0xB4},
        {"SST39VF040, JEDEC cycles", "SST39VF040", k512KiB, kJedec, 1, 0xBF, 0xD7},
        {"M29W400BB, JEDEC cycles: still the array", "M29W400BB", k512KiB, kJedec, 1, 0x12, 0x34},
        {"M29W400BB, byte-mode cycles, device id at byte 2", "M29W400BB", k512KiB, kByteMode, 2, 0x20, 0xEF},
        {"M29W400BB, byte-mode cycles, byte 1 is A-1 high: the manufacturer", "M29W400BB", k512KiB, kByteMode, 1,
         0x20, 0x20},
        {"Am29F040B, JEDEC cycles (A10..A0 give 555h/2AAh)", "Am29F040B", k512KiB, kJedec, 1, 0x01, 0xA4},
        {"Am29F040B, byte-mode cycles: still the array", "Am29F040B", k512KiB, kByteMode, 2, 0x12, 0x56},
        {"W29C020, JEDEC cycles", "W29C020", k256KiB, kJedec, 1, 0xDA, 0x45},
        {"AT29C010A, JEDEC cycles", "AT29C010A", k128KiB, kJedec, 1, 0x1F, 0xD5},
        {"AT29C010A, byte-mode cycles: still the array", "AT29C010A", k128KiB, kByteMode, 2, 0x12, 0x56},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig(k.part, k.size);
        rig.command(k.unlock, 0x90);
        EXPECT_EQ(rig.chip.read(0), k.manufacturer);
        EXPECT_EQ(rig.chip.read(k.deviceAddress), k.device);
        rig.command(k.unlock, 0xF0);
        EXPECT_EQ(rig.chip.read(0), 0x12);
        EXPECT_EQ(rig.chip.read(1), 0x34);
    }
}

TEST(ParallelFlashChip, SixCycleEntryAndTheExits) {
    struct Case {
        const char* name;
        const char* part;
        std::uint32_t size;
        bool sixCycle;            // enter with AA 55 80 AA 55 60 instead of AA 55 90
        bool singleF0;            // leave with F0h alone instead of AA 55 F0
        std::uint8_t idByte0;     // byte 0 in identification (12h: not entered)
        std::uint8_t afterExit0;  // byte 0 after the exit (BFh/DAh: still identifying)
    };
    const Case cases[] = {
        {"W29C020 takes the six-cycle entry", "W29C020", k256KiB, true, false, 0xDA, 0x12},
        {"W29C020 stays identifying after a lone F0h", "W29C020", k256KiB, false, true, 0xDA, 0xDA},
        {"AT29C010A has no six-cycle entry", "AT29C010A", k128KiB, true, false, 0x12, 0x12},
        {"SST39SF010A leaves on a lone F0h", "SST39SF010A", k128KiB, false, true, 0xBF, 0x12},
        {"SST39SF010A has no six-cycle entry", "SST39SF010A", k128KiB, true, false, 0x12, 0x12},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig(k.part, k.size);
        if (k.sixCycle) {
            rig.eraseCommand(kJedec, 0x5555, 0x60);
        } else {
            rig.command(kJedec, 0x90);
        }
        EXPECT_EQ(rig.chip.read(0), k.idByte0);
        if (k.singleF0) {
            rig.chip.write(0x1234, 0xF0);
        } else {
            rig.command(kJedec, 0xF0);
        }
        EXPECT_EQ(rig.chip.read(0), k.afterExit0);
    }
}

TEST(ParallelFlashChip, ByteProgramOnlyClearsBitsAndTakesItsTime) {
    struct Case {
        const char* name;
        const char* part;
        std::uint32_t size;
        Unlock unlock;
        double busySeconds;  // the datasheet's typical byte program
    };
    const Case cases[] = {
        {"SST39SF010A", "SST39SF010A", k128KiB, kJedec, 0.000014},
        {"SST39VF040", "SST39VF040", k512KiB, kJedec, 0.000014},
        {"M29W400BB", "M29W400BB", k512KiB, kByteMode, 0.000010},
        {"Am29F040B", "Am29F040B", k512KiB, kJedec, 0.000007},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig(k.part, k.size);
        rig.memory[0x100] = 0xF0;
        rig.program(k.unlock, 0x100, 0x3C);  // F0h AND 3Ch
        // While it programs: DQ7 is the complement of bit 7 of 3Ch, DQ6 toggles.
        const std::uint8_t first = rig.chip.read(0x100);
        const std::uint8_t second = rig.chip.read(0x100);
        EXPECT_EQ(first & kPolling, kPolling);
        EXPECT_NE(first & kToggle, second & kToggle);
        // A command while busy is ignored.
        rig.program(k.unlock, 0x200, 0x00);
        rig.pass(k.busySeconds * 0.9);
        EXPECT_TRUE(rig.chip.busy());
        rig.pass(k.busySeconds * 0.2);
        EXPECT_FALSE(rig.chip.busy());
        EXPECT_EQ(rig.chip.read(0x100), 0x30);
        EXPECT_EQ(rig.chip.read(0x200), 0xA5);
        // Without the unlock cycles a write changes nothing.
        rig.chip.write(0x300, 0x00);
        EXPECT_EQ(rig.chip.read(0x300), 0xA5);
        // Programming 1s over 0s leaves the 0s.
        rig.program(k.unlock, 0x100, 0xFF);
        rig.pass(0.001);
        EXPECT_EQ(rig.chip.read(0x100), 0x30);
    }
}

TEST(ParallelFlashChip, EraseSetsItsRegionToFfAndTakesItsTime) {
    struct Case {
        const char* name;
        const char* part;
        std::uint32_t size;
        Unlock unlock;
        std::uint32_t address;  // where the erase command's last cycle goes
        std::uint8_t code;      // 10h chip, 30h sector
        std::uint32_t first;    // the erased region
        std::uint32_t end;
        double seconds;
    };
    const Case cases[] = {
        {"SST39SF010A chip erase", "SST39SF010A", k128KiB, kJedec, 0x5555, 0x10, 0, k128KiB, 0.070},
        {"SST39SF010A 4 KiB sector", "SST39SF010A", k128KiB, kJedec, 0x3456, 0x30, 0x3000, 0x4000, 0.018},
        {"M29W400BB 16 KiB boot block", "M29W400BB", k512KiB, kByteMode, 0x0123, 0x30, 0, 0x4000, 0.8},
        {"M29W400BB second 8 KiB parameter block", "M29W400BB", k512KiB, kByteMode, 0x6000, 0x30, 0x6000, 0x8000,
         0.8},
        {"M29W400BB 64 KiB main block", "M29W400BB", k512KiB, kByteMode, 0x2ABCD, 0x30, 0x20000, 0x30000, 0.8},
        {"Am29F040B 64 KiB sector", "Am29F040B", k512KiB, kJedec, 0x71234, 0x30, 0x70000, 0x80000, 1.0},
        {"W29C020 software chip erase", "W29C020", k256KiB, kJedec, 0x5555, 0x10, 0, k256KiB, 0.050},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig(k.part, k.size);
        rig.eraseCommand(k.unlock, k.address, k.code);
        EXPECT_EQ(rig.chip.read(k.first) & kPolling, 0x00);  // DQ7 is 0 while erasing
        rig.pass(k.seconds * 0.99);
        EXPECT_TRUE(rig.chip.busy());
        rig.pass(k.seconds * 0.02);
        EXPECT_FALSE(rig.chip.busy());
        const auto erased = [&](std::uint32_t a) { return rig.memory[a] == 0xFF; };
        EXPECT_TRUE(erased(k.first));
        EXPECT_TRUE(erased(k.end - 1));
        if (k.first > 0) {
            EXPECT_EQ(rig.memory[k.first - 1], 0xA5);
        }
        if (k.end < k.size) {
            EXPECT_EQ(rig.memory[k.end], 0xA5);
        }
    }
}

TEST(ParallelFlashChip, PageWriteReplacesThePageAfterTheLoadWindow) {
    struct Case {
        const char* name;
        const char* part;
        std::uint32_t size;
        double window;   // tBLC
        double seconds;  // the page write
    };
    const Case cases[] = {
        {"W29C020", "W29C020", k256KiB, 0.000200, 0.010},
        {"AT29C010A", "AT29C010A", k128KiB, 0.000150, 0.010},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig(k.part, k.size);
        for (std::uint32_t i = 0x4000; i < 0x4080; ++i) {
            rig.memory[i] = 0x00;  // a page of zeros, so the write must set bits too
        }
        rig.command(kJedec, 0xA0);
        for (std::uint32_t i = 0; i < 100; ++i) {  // bytes 100..127 are not loaded
            rig.chip.write(0x4000 + i, static_cast<std::uint8_t>(0x80 + i));
            rig.pass(k.window * 0.5);  // each within the window of the one before
        }
        rig.chip.write(0x4080, 0x11);  // another page: not taken
        EXPECT_TRUE(rig.chip.busy());  // loading counts as busy
        EXPECT_EQ(rig.memory[0x4000], 0x00);
        rig.pass(k.window * 0.6);  // the window has closed: the write runs
        EXPECT_TRUE(rig.chip.busy());
        EXPECT_EQ(rig.chip.read(0x4000) & kPolling, 0x00);  // the complement of bit 7 of E3h, the last byte loaded
        rig.pass(k.seconds * 0.95);
        EXPECT_TRUE(rig.chip.busy());
        rig.pass(k.seconds * 0.1);
        EXPECT_FALSE(rig.chip.busy());
        EXPECT_EQ(rig.chip.read(0x4000), 0x80);
        EXPECT_EQ(rig.chip.read(0x4063), 0xE3);
        EXPECT_EQ(rig.chip.read(0x4064), 0xFF);  // not loaded: erased
        EXPECT_EQ(rig.chip.read(0x407F), 0xFF);
        EXPECT_EQ(rig.chip.read(0x4080), 0xA5);  // the other page untouched
        EXPECT_EQ(rig.chip.read(0x3FFF), 0xA5);
        // Without the protection cycles a load is refused.
        rig.chip.write(0x5000, 0x00);
        rig.pass(0.02);
        EXPECT_EQ(rig.chip.read(0x5000), 0xA5);
    }
}

TEST(ParallelFlashChip, WornCellsKeepTheirStuckBits) {
    struct Case {
        const char* name;
        const char* part;
        std::uint32_t size;
        bool page;
    };
    const Case cases[] = {
        {"byte program", "SST39SF010A", k128KiB, false},
        {"page write", "W29C020", k256KiB, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig(k.part, k.size, {{0x0805, 0x01}});
        EXPECT_EQ(rig.memory[0x0805], 0xA5);  // bit 0 already 1
        if (k.page) {
            rig.command(kJedec, 0xA0);
            for (std::uint32_t i = 0; i < 128; ++i) {
                rig.chip.write(0x0800 + i, 0x00);
            }
        } else {
            rig.program(kJedec, 0x0805, 0x00);
            rig.pass(0.001);
            rig.program(kJedec, 0x0804, 0x00);
        }
        rig.pass(0.05);
        EXPECT_EQ(rig.chip.read(0x0805), 0x01);
        EXPECT_EQ(rig.chip.read(0x0804), 0x00);
    }
}

TEST(ParallelFlashChip, AddressBitsAboveTheCapacityAreNotDecoded) {
    Rig rig("SST39SF512", k64KiB);
    rig.program(kJedec, 0x10040, 0x5A);  // lands at 0040h
    rig.pass(0.001);
    EXPECT_EQ(rig.memory[0x0040], 0x00);  // A5h AND 5Ah
    EXPECT_EQ(rig.chip.read(0x30002), 0x56);
}

TEST(ParallelFlashChip, MemoryOfTheWrongSizeIsRefused) {
    VirtualClock clock;
    std::vector<std::uint8_t> memory(k64KiB, 0xFF);
    EXPECT_THROW(ParallelFlashChip(part("SST39SF010A"), memory, clock), std::invalid_argument);
}

}  // namespace
}  // namespace tindle::sim
