// The serial flash chips against their datasheets, on the bytes of the serial bus: the
// identification answers in both ways a host asks, the write-enable latch and status bits,
// status writes with and without EWSR, block protection refusing erase and program, erase,
// page program wrapping in its page, SST auto-address increment done right and wrong, read and
// fast read, the NOR rule, and busy times on the virtual clock.
#include "sim/spi_flash_chip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/spi_flash_part.h"
#include "system/virtual_clock.h"

namespace tindle::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Command bytes by their datasheet names.
constexpr std::uint8_t kWren = 0x06;
constexpr std::uint8_t kWrdi = 0x04;
constexpr std::uint8_t kRdsr = 0x05;
constexpr std::uint8_t kWrsr = 0x01;
constexpr std::uint8_t kEwsr = 0x50;
constexpr std::uint8_t kRead = 0x03;
constexpr std::uint8_t kFastRead = 0x0B;
constexpr std::uint8_t kProgram = 0x02;
constexpr std::uint8_t kAaiWord = 0xAD;  // SST 25VF040B
constexpr std::uint8_t kAaiByte = 0xAF;  // SST 25LF040A
// The four identification commands. IdentificationAsEachPartAnswers sends each of them both with
// and without a following address.
constexpr std::uint8_t kRdid = 0x90;
constexpr std::uint8_t kRes = 0xAB;
constexpr std::uint8_t kAtmelRdid = 0x15;
constexpr std::uint8_t kJedecId = 0x9F;

// BUSY is bit 0 of the status register. Tests mask with it where other status bits vary from case
// to case.
constexpr std::uint8_t kBusyBit = 0x01;
// Array sizes in bytes: 512 × 1024 and 2 × 1024 × 1024.
constexpr std::uint32_t k512KiB = 524288;
constexpr std::uint32_t k2MiB = 2097152;

// Throws instead of returning null, so a mistyped part name fails the test at once.
const SpiFlashPart& part(const std::string& name) {
    const SpiFlashPart* found = findSpiFlashPart(name);
    if (found == nullptr) {
        throw std::runtime_error("no part " + name);
    }
    return *found;
}

// One chip over its own memory, on a virtual clock the test moves by hand.
struct Rig {
    VirtualClock clock;
    std::vector<std::uint8_t> memory;
    // The chip is constructed from memory and clock, which are declared before it so that both are
    // already built when its constructor runs.
    SpiFlashChip chip;

    // With status left as nullopt the part keeps its own power-up status, which
    // TheWriteEnableLatchInTheStatus checks. The default fill of FFh is the erased state that
    // programmedBytes counts against.
    Rig(const std::string& name, std::uint32_t size, std::optional<std::uint8_t> status = std::nullopt,
        std::uint8_t fill = 0xFF)
        : memory(size, fill), chip(part(name), memory, clock, status) {}

    // One chip-select cycle; the answer to the `in` bytes clocked after `out`.
    Bytes cycle(const Bytes& out, std::size_t in = 0) {
        // Prefilled with 5Ah so that any byte the chip leaves unwritten shows up as 5Ah instead of
        // passing for a driven 00h or FFh.
        Bytes answer(in, 0x5A);
        chip.cycle(out, answer);
        return answer;
    }
    std::uint8_t status() { return cycle({kRdsr}, 1)[0]; }
    // Only the virtual clock moves; a wait of 30 seconds costs no real time.
    void wait(double seconds) { clock.advance(clock.ticksFromSeconds(seconds)); }
    // Reads the array directly, not through the bus, so it sees memory contents even while the
    // chip is busy and refusing reads.
    Bytes at(std::uint32_t address, std::size_t count) const {
        const auto first = memory.begin() + static_cast<std::ptrdiff_t>(address);
        return {first, first + static_cast<std::ptrdiff_t>(count)};
    }
    std::size_t programmedBytes() const {
        // Counts bytes other than FFh. With a fill of 00h, this is the number of bytes an erase
        // left alone.
        return static_cast<std::size_t>(std::count_if(memory.begin(), memory.end(), [](std::uint8_t b) { return b != 0xFF; }));
    }
};

// Builds the command byte, then a 24-bit address most significant byte first, then the data. For
// example, address(02h, 0012F0h, {AAh}) gives 02 00 12 F0 AA.
Bytes address(std::uint8_t code, std::uint32_t a, Bytes data = {}) {
    Bytes out{code, static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a)};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

TEST(SpiFlashChip, IdentificationAsEachPartAnswers) {
    // "With address": the command and three 00h bytes, five bytes clocked in. "Alone": the command
    // only, four bytes clocked in (the controller drives 00h meanwhile, which a part that wants
    // an address takes as one).
    struct Case {
        const char* name;
        const char* part;  // null: nothing on the bus
        Bytes out;
        // Number of bytes clocked in after `out` within the same chip-select cycle.
        std::size_t in;
        Bytes expected;
    };
    const Case cases[] = {
        {"25VF040B 90h with address", "SST25VF040B", {0x90, 0, 0, 0}, 5, {0xBF, 0x8D, 0xBF, 0x8D, 0xBF}},
        {"25VF040B 90h with address 000001h", "SST25VF040B", {0x90, 0, 0, 1}, 5, {0x8D, 0xBF, 0x8D, 0xBF, 0x8D}},
        {"25VF040B ABh with address", "SST25VF040B", {0xAB, 0, 0, 0}, 5, {0xBF, 0x8D, 0xBF, 0x8D, 0xBF}},
        {"25VF040B 15h with address", "SST25VF040B", {0x15, 0, 0, 0}, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"25VF040B 9Fh with address", "SST25VF040B", {0x9F, 0, 0, 0}, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"25VF040B 90h alone", "SST25VF040B", {0x90}, 4, {0xFF, 0xFF, 0xFF, 0xBF}},
        {"25VF040B 15h alone", "SST25VF040B", {0x15}, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"25VF040B 9Fh alone", "SST25VF040B", {0x9F}, 4, {0xBF, 0x25, 0x8D, 0xFF}},
        {"25LF040A 90h with address", "SST25LF040A", {0x90, 0, 0, 0}, 5, {0xBF, 0x44, 0xBF, 0x44, 0xBF}},
        {"25LF040A ABh with address 000001h", "SST25LF040A", {0xAB, 0, 0, 1}, 5, {0x44, 0xBF, 0x44, 0xBF, 0x44}},
        {"25LF040A 9Fh alone", "SST25LF040A", {0x9F}, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"25LF040A ABh alone", "SST25LF040A", {0xAB}, 4, {0xFF, 0xFF, 0xFF, 0xBF}},
        {"MX25L4005 90h with address", "MX25L4005", {0x90, 0, 0, 0}, 5, {0xC2, 0x12, 0xC2, 0x12, 0xC2}},
        {"MX25L4005 90h with address 000001h", "MX25L4005", {0x90, 0, 0, 1}, 5, {0x12, 0xC2, 0x12, 0xC2, 0x12}},
        {"MX25L4005 ABh with address", "MX25L4005", {0xAB, 0, 0, 0}, 5, {0x12, 0x12, 0x12, 0x12, 0x12}},
        {"MX25L4005 15h with address", "MX25L4005", {0x15, 0, 0, 0}, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"MX25L4005 90h alone", "MX25L4005", {0x90}, 4, {0xFF, 0xFF, 0xFF, 0xC2}},
        {"MX25L4005 ABh alone", "MX25L4005", {0xAB}, 4, {0xFF, 0xFF, 0xFF, 0x12}},
        {"MX25L4005 9Fh alone", "MX25L4005", {0x9F}, 4, {0xC2, 0x20, 0x13, 0xFF}},
        {"W25X40 90h with address", "W25X40", {0x90, 0, 0, 0}, 5, {0xEF, 0x12, 0xEF, 0x12, 0xEF}},
        {"W25X40 ABh with address", "W25X40", {0xAB, 0, 0, 0}, 5, {0x12, 0x12, 0x12, 0x12, 0x12}},
        {"W25X40 9Fh alone", "W25X40", {0x9F}, 4, {0xEF, 0x30, 0x13, 0xFF}},
        {"W25X40 15h alone", "W25X40", {0x15}, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"Pm25LV040 90h with address", "Pm25LV040", {0x90, 0, 0, 0}, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"Pm25LV040 ABh with address", "Pm25LV040", {0xAB, 0, 0, 0}, 5, {0x9D, 0x7E, 0x9D, 0x7E, 0x9D}},
        {"Pm25LV040 ABh alone", "Pm25LV040", {0xAB}, 4, {0xFF, 0xFF, 0xFF, 0x9D}},
        {"S25FL016A 90h with address", "S25FL016A", {0x90, 0, 0, 0}, 5, {0x01, 0x14, 0x01, 0x14, 0x01}},
        {"S25FL016A ABh with address", "S25FL016A", {0xAB, 0, 0, 0}, 5, {0x14, 0x14, 0x14, 0x14, 0x14}},
        {"S25FL016A 9Fh alone", "S25FL016A", {0x9F}, 4, {0x01, 0x02, 0x14, 0xFF}},
        {"M25P40 90h with address", "M25P40", {0x90, 0, 0, 0}, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"M25P40 ABh with address", "M25P40", {0xAB, 0, 0, 0}, 5, {0x12, 0x12, 0x12, 0x12, 0x12}},
        {"M25P40 9Fh alone", "M25P40", {0x9F}, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"M25P40 ABh alone", "M25P40", {0xAB}, 4, {0xFF, 0xFF, 0xFF, 0x12}},
        {"AT25F4096 15h alone", "AT25F4096", {0x15}, 4, {0x1F, 0x64, 0xFF, 0xFF}},
        {"AT25F4096 1Dh alone (bit 3 not decoded)", "AT25F4096", {0x1D}, 4, {0x1F, 0x64, 0xFF, 0xFF}},
        {"AT25F4096 15h with address", "AT25F4096", {0x15, 0, 0, 0}, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"AT25F4096 90h with address", "AT25F4096", {0x90, 0, 0, 0}, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"AT25F4096 ABh with address", "AT25F4096", {0xAB, 0, 0, 0}, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"AT25F4096 9Fh alone", "AT25F4096", {0x9F}, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"no chip: 90h with address", nullptr, {0x90, 0, 0, 0}, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"no chip: 9Fh alone", nullptr, {0x9F}, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Zero-filled, so the no-chip case passes only if the floating bus writes FFh over every
        // byte.
        Bytes answer(k.in, 0x00);
        if (k.part == nullptr) {
            // With no part fitted, the cycle goes to a FloatingSpiBus, and every expected byte is
            // FFh.
            FloatingSpiBus bus;
            bus.cycle(k.out, answer);
        } else {
            // The part's own capacity is used because the chip rejects memory of any other size
            // (see HoldsExactlyItsCapacity).
            Rig rig(k.part, part(k.part).capacity);
            answer = rig.cycle(k.out, k.in);
        }
        EXPECT_EQ(answer, k.expected);
    }
}

TEST(SpiFlashChip, TheWriteEnableLatchInTheStatus) {
    struct Case {
        const char* part;
        std::uint8_t atPowerUp;  // SST parts start with every block protected
        std::uint8_t afterWren;
        // The opcode sent for the write enable that must be accepted; for one part in the table it
        // differs from kWren.
        std::uint8_t wrenOpcode;
    };
    const Case cases[] = {
        {"SST25VF040B", 0x1C, 0x1E, 0x06}, {"SST25LF040A", 0x0C, 0x0E, 0x06}, {"MX25L4005", 0x00, 0x02, 0x06},
        {"W25X40", 0x00, 0x02, 0x06},      {"Pm25LV040", 0x00, 0x02, 0x06},   {"S25FL016A", 0x00, 0x02, 0x06},
        {"M25P40", 0x00, 0x02, 0x06},      {"AT25F4096", 0x00, 0x02, 0x0E},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.part);
        Rig rig(k.part, part(k.part).capacity);
        // A status read keeps returning the status for as long as bytes are clocked, here three
        // identical bytes.
        EXPECT_EQ(rig.cycle({kRdsr}, 3), (Bytes{k.atPowerUp, k.atPowerUp, k.atPowerUp})) << "read as long as clocked";
        // WREN followed by an extra byte must be ignored, so the status stays at its power-up
        // value.
        rig.cycle({kWren, 0x00});
        EXPECT_EQ(rig.status(), k.atPowerUp) << "WREN with a byte more is not taken";
        rig.cycle({k.wrenOpcode});
        // afterWren is the power-up value with bit 1 added; for example, 1Ch becomes 1Eh.
        EXPECT_EQ(rig.status(), k.afterWren);
        rig.cycle({kWrdi});
        EXPECT_EQ(rig.status(), k.atPowerUp);
    }
}

TEST(SpiFlashChip, StatusWritesWithAndWithoutEwsr) {
    struct Case {
        const char* name;
        const char* part;
        // Sent in order, each in its own chip-select cycle. This is what makes the "EWSR opens
        // only the next cycle" case meaningful.
        std::vector<Bytes> cycles;
        std::uint8_t statusAtOnce;
        std::uint8_t statusLater;  // one second on
    };
    const Case cases[] = {
        {"25VF040B: EWSR then WRSR", "SST25VF040B", {{kEwsr}, {kWrsr, 0x00}}, 0x00, 0x00},
        {"25VF040B: WREN then WRSR, which clears WEL", "SST25VF040B", {{kWren}, {kWrsr, 0x00}}, 0x00, 0x00},
        {"25VF040B: WRSR alone", "SST25VF040B", {{kWrsr, 0x00}}, 0x1C, 0x1C},
        {"25VF040B: EWSR opens only the next cycle", "SST25VF040B", {{kEwsr}, {kRdsr}, {kWrsr, 0x00}}, 0x1C, 0x1C},
        {"25VF040B: only BP0..BP3 and BPL are written", "SST25VF040B", {{kEwsr}, {kWrsr, 0xFF}}, 0xBC, 0xBC},
        {"25LF040A: EWSR then WRSR", "SST25LF040A", {{kEwsr}, {kWrsr, 0x00}}, 0x00, 0x00},
        {"25LF040A: WREN does not open the status", "SST25LF040A", {{kWren}, {kWrsr, 0x00}}, 0x0E, 0x0E},
        {"25LF040A: only BP0, BP1 and BPL are written", "SST25LF040A", {{kEwsr}, {kWrsr, 0xFF}}, 0x8C, 0x8C},
        {"MX25L4005: WRSR without WREN", "MX25L4005", {{kWrsr, 0x1C}}, 0x00, 0x00},
        {"MX25L4005: WREN then WRSR, busy for its write time", "MX25L4005", {{kWren}, {kWrsr, 0x1C}}, 0x1F, 0x1C},
        {"MX25L4005: EWSR is no command of it", "MX25L4005", {{kEwsr}, {kWrsr, 0x1C}}, 0x00, 0x00},
        {"MX25L4005: WRSR with two data bytes", "MX25L4005", {{kWren}, {kWrsr, 0x1C, 0x00}}, 0x02, 0x02},
        {"MX25L4005: only BP0..BP2 and SRWD are written", "MX25L4005", {{kWren}, {kWrsr, 0xFF}}, 0x9F, 0x9C},
        {"W25X40: BP0..BP2, TB and SRP are written", "W25X40", {{kWren}, {kWrsr, 0xFF}}, 0xBF, 0xBC},
        {"S25FL016A: BP0..BP2 and SRWD", "S25FL016A", {{kWren}, {kWrsr, 0xFF}}, 0x9F, 0x9C},
        {"M25P40: BP0..BP2 and SRWD", "M25P40", {{kWren}, {kWrsr, 0xFF}}, 0x9F, 0x9C},
        {"Pm25LV040: BP0..BP2 and SRWD", "Pm25LV040", {{kWren}, {kWrsr, 0xFF}}, 0x9C, 0x9C},
        {"AT25F4096: BP0..BP2 and WPEN", "AT25F4096", {{kWren}, {kWrsr, 0xFF}}, 0x9F, 0x9C},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig(k.part, part(k.part).capacity);
        for (const Bytes& c : k.cycles) {
            rig.cycle(c);
        }
        // The status is read at once and again one second later. The two differ only where the
        // write leaves the part busy, e.g. 1Fh at once (1Ch written, plus WEL and BUSY) and then
        // 1Ch.
        EXPECT_EQ(rig.status(), k.statusAtOnce);
        rig.wait(1.0);
        EXPECT_EQ(rig.status(), k.statusLater);
    }
}

TEST(SpiFlashChip, ProtectedAreasRefuseEraseAndProgram) {
    // The memory starts as 5Ah everywhere. `status` protects the area from `lockedAt`; `freeAt`
    // lies outside it. A one-byte 02h cycle programs on every part (byte or page program).
    struct Case {
        const char* name;
        const char* part;
        // Preset at construction, so the protection is in place without any status write.
        std::uint8_t status;
        std::uint8_t eraseOpcode;
        std::uint32_t lockedAt;
        std::uint32_t freeAt;
    };
    const Case cases[] = {
        {"25VF040B BP0: upper 1/8", "SST25VF040B", 0x04, 0x20, 0x70000, 0x6F000},
        {"25VF040B BP2: everything", "SST25VF040B", 0x10, 0x20, 0x00000, 0x00000},
        {"25LF040A BP0: upper 1/4", "SST25LF040A", 0x04, 0x20, 0x60000, 0x5F000},
        {"25LF040A BP1: upper 1/2", "SST25LF040A", 0x08, 0x52, 0x40000, 0x38000},
        {"MX25L4005 BP0: upper 1/8", "MX25L4005", 0x04, 0x20, 0x70000, 0x6F000},
        {"MX25L4005 BP1+BP0: upper 1/2", "MX25L4005", 0x0C, 0xD8, 0x40000, 0x30000},
        {"W25X40 BP0: upper 1/8", "W25X40", 0x04, 0x20, 0x7F000, 0x6F000},
        {"W25X40 TB+BP0: lower 1/8", "W25X40", 0x24, 0x20, 0x0F000, 0x10000},
        {"Pm25LV040 BP1: upper 1/4", "Pm25LV040", 0x08, 0xD7, 0x60000, 0x5F000},
        {"S25FL016A BP0: upper 1/32", "S25FL016A", 0x04, 0xD8, 0x1F0000, 0x1E0000},
        {"S25FL016A BP2+BP0: upper 1/2", "S25FL016A", 0x14, 0xD8, 0x100000, 0x0F0000},
        {"M25P40 BP0: upper 1/8", "M25P40", 0x04, 0xD8, 0x70000, 0x60000},
        {"AT25F4096 BP1: upper 1/4", "AT25F4096", 0x08, 0x52, 0x60000, 0x50000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The fill of 5Ah makes both outcomes visible: an erase would leave FFh and the program
        // would leave 00h.
        Rig rig(k.part, part(k.part).capacity, k.status, 0x5A);
        // The preset protection bits plus WEL; for example, 04h becomes 06h.
        const std::uint8_t writeEnabled = static_cast<std::uint8_t>(k.status | 0x02);
        rig.cycle({kWren});
        // An erase aimed into the protected area must be refused before it starts. The chip does
        // not go busy, and WEL stays set because nothing began.
        rig.cycle(address(k.eraseOpcode, k.lockedAt));
        EXPECT_EQ(rig.status(), writeEnabled) << "not busy, and WEL still set";
        EXPECT_EQ(rig.at(k.lockedAt, 2), (Bytes{0x5A, 0x5A}));
        rig.cycle(address(kProgram, k.lockedAt, {0x00}));
        EXPECT_EQ(rig.status(), writeEnabled);
        EXPECT_EQ(rig.at(k.lockedAt, 1), (Bytes{0x5A}));
        // One part uses its own chip-erase opcode. Both that opcode and 60h are sent, so whichever
        // the part takes as chip erase is tried, and both must be refused.
        const std::uint8_t chipErase = k.part == std::string("AT25F4096") ? 0x62 : 0xC7;
        const std::uint8_t sstChipErase = 0x60;
        rig.cycle({chipErase});
        rig.cycle({sstChipErase});
        EXPECT_EQ(rig.status(), writeEnabled) << "no chip erase while any area is protected";
        EXPECT_EQ(rig.at(0, 1), (Bytes{0x5A}));

        // Cases with lockedAt equal to freeAt protect the whole array, so the program at freeAt
        // must be refused as well.
        const bool everything = k.lockedAt == k.freeAt;
        // No WREN is sent first: WEL is still set from the start because every refused command
        // left it alone.
        rig.cycle(address(kProgram, k.freeAt, {0x00}));
        // 30 seconds is longer than any busy time in BusyForTheDatasheetTimeOnTheClock, the
        // longest being 16 s.
        rig.wait(30.0);
        EXPECT_EQ(rig.at(k.freeAt, 1), (Bytes{static_cast<std::uint8_t>(everything ? 0x5A : 0x00)}));
        // A finished program clears WEL, leaving only the preset bits. A refused program leaves
        // WEL set.
        EXPECT_EQ(rig.status(), everything ? writeEnabled : k.status);
    }
}

TEST(SpiFlashChip, EraseSetsItsAlignedRegionToFF) {
    struct Case {
        const char* part;
        std::uint8_t opcode;
        std::uint32_t at;      // any address inside the region
        // The address `at` rounded down to the region size. For example, 12345h in a 4 KiB sector
        // gives 12000h.
        std::uint32_t first;
        std::uint32_t bytes;
    };
    const Case cases[] = {
        {"SST25VF040B", 0x20, 0x12345, 0x12000, 0x1000},  {"SST25VF040B", 0x52, 0x1ABCD, 0x18000, 0x8000},
        {"SST25VF040B", 0xD8, 0x1ABCD, 0x10000, 0x10000}, {"SST25VF040B", 0x60, 0x00000, 0x00000, 0x80000},
        {"SST25VF040B", 0xC7, 0x00000, 0x00000, 0x80000}, {"SST25LF040A", 0x20, 0x7FFFF, 0x7F000, 0x1000},
        {"SST25LF040A", 0x52, 0x7FFFF, 0x78000, 0x8000},  {"SST25LF040A", 0x60, 0x00000, 0x00000, 0x80000},
        {"MX25L4005", 0x20, 0x00FFF, 0x00000, 0x1000},    {"MX25L4005", 0x52, 0x2FFFF, 0x20000, 0x10000},
        {"MX25L4005", 0xD8, 0x20000, 0x20000, 0x10000},   {"MX25L4005", 0x60, 0x00000, 0x00000, 0x80000},
        {"W25X40", 0x20, 0x3F001, 0x3F000, 0x1000},       {"W25X40", 0xD8, 0x3F001, 0x30000, 0x10000},
        {"W25X40", 0xC7, 0x00000, 0x00000, 0x80000},      {"Pm25LV040", 0xD7, 0x01234, 0x01000, 0x1000},
        {"Pm25LV040", 0xD8, 0x01234, 0x00000, 0x10000},   {"Pm25LV040", 0xC7, 0x00000, 0x00000, 0x80000},
        {"S25FL016A", 0xD8, 0x1F1234, 0x1F0000, 0x10000}, {"S25FL016A", 0xC7, 0x00000, 0x00000, 0x200000},
        {"M25P40", 0xD8, 0x45678, 0x40000, 0x10000},      {"M25P40", 0xC7, 0x00000, 0x00000, 0x80000},
        {"AT25F4096", 0x52, 0x45678, 0x40000, 0x10000},   {"AT25F4096", 0x62, 0x00000, 0x00000, 0x80000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.part) + " " + std::to_string(k.opcode));
        // Status 00h removes all protection. The fill of 00h makes every erased byte show as FFh,
        // so programmedBytes counts exactly the bytes that survived.
        Rig rig(k.part, part(k.part).capacity, 0x00, 0x00);
        // Chip-erase opcodes take no address. Those cases are recognised by a region size equal to
        // the part's capacity.
        const Bytes command = k.bytes == part(k.part).capacity ? Bytes{k.opcode} : address(k.opcode, k.at);
        rig.cycle(command);
        // Without WREN the erase must not happen, so every byte is still 00h.
        EXPECT_EQ(rig.programmedBytes(), rig.memory.size()) << "no erase without WREN";
        rig.cycle({kWren});
        rig.cycle(command);
        // An accepted erase sets BUSY at once. The exact time is checked in
        // BusyForTheDatasheetTimeOnTheClock.
        EXPECT_EQ(rig.status() & kBusyBit, kBusyBit);
        rig.wait(30.0);
        EXPECT_EQ(rig.status(), 0x00) << "WEL ends with the erase";
        EXPECT_EQ(rig.programmedBytes(), rig.memory.size() - k.bytes);
        EXPECT_EQ(rig.at(k.first, 1), (Bytes{0xFF}));
        EXPECT_EQ(rig.at(k.first + k.bytes - 1, 1), (Bytes{0xFF}));
        // Both neighbours of the region stay 00h, which shows the erase neither fell short of the
        // aligned region nor spilled past it. Each check is skipped where the region touches an
        // end of the array.
        if (k.first > 0) {
            EXPECT_EQ(rig.at(k.first - 1, 1), (Bytes{0x00}));
        }
        if (k.first + k.bytes < rig.memory.size()) {
            EXPECT_EQ(rig.at(k.first + k.bytes, 1), (Bytes{0x00}));
        }
    }
}

TEST(SpiFlashChip, PageProgramWrapsInsideItsPage) {
    Bytes sixteenFromF0;  // what 32 bytes from offset F0h leave at F0h..FFh, then at 00h..0Fh
    Bytes tail;
    // Builds A0h..AFh for the part that fits before the page end and B0h..BFh for the part that
    // wraps.
    for (std::uint8_t i = 0; i < 16; ++i) {
        sixteenFromF0.push_back(static_cast<std::uint8_t>(0xA0 + i));
        tail.push_back(static_cast<std::uint8_t>(0xB0 + i));
    }
    // 32 bytes sent from offset F0h of page 1200h. The first 16 land at 12F0h..12FFh, and the next
    // 16 wrap to 1200h..120Fh instead of reaching 1300h.
    Bytes data = sixteenFromF0;
    data.insert(data.end(), tail.begin(), tail.end());
    // 260 bytes from the page start: the last 256 are the ones kept, so the first four (11h) are
    // overwritten by the last four (00h..03h) at offsets 0..3.
    Bytes longer(260);
    for (std::size_t i = 0; i < longer.size(); ++i) longer[i] = i < 4 ? 0x11 : static_cast<std::uint8_t>(i);

    // Only parts with page program. The byte-program parts are covered by
    // SstByteProgramTakesExactlyOneByte.
    for (const char* name : {"MX25L4005", "W25X40", "Pm25LV040", "S25FL016A", "M25P40", "AT25F4096"}) {
        SCOPED_TRACE(name);
        Rig rig(name, part(name).capacity, 0x00);
        rig.cycle({kWren});
        rig.cycle(address(kProgram, 0x0012F0, data));
        rig.wait(1.0);
        EXPECT_EQ(rig.at(0x12F0, 16), sixteenFromF0);
        EXPECT_EQ(rig.at(0x1200, 16), tail);
        // The byte just past the wrapped tail and the first byte of the next page both stay
        // erased.
        EXPECT_EQ(rig.at(0x1210, 1), (Bytes{0xFF}));
        EXPECT_EQ(rig.at(0x1300, 1), (Bytes{0xFF}));
        EXPECT_EQ(rig.programmedBytes(), 32u);

        rig.cycle({kWren});
        rig.cycle(address(kProgram, 0x002000, longer));
        rig.wait(1.0);
        // Offsets 4 and 5 hold 04h and 05h from the first pass through the page. Offsets 0..3 were
        // overwritten by the wrapped bytes 256..259, whose values truncate to 00h..03h.
        EXPECT_EQ(rig.at(0x2000, 6), (Bytes{0x00, 0x01, 0x02, 0x03, 0x04, 0x05}));
        EXPECT_EQ(rig.at(0x20FC, 4), (Bytes{0xFC, 0xFD, 0xFE, 0xFF}));
        // 260 bytes still stay inside one page, so the next page is untouched.
        EXPECT_EQ(rig.at(0x2100, 1), (Bytes{0xFF}));

        // The program before this one finished and cleared WEL, so this cycle, sent without WREN,
        // must change nothing.
        rig.cycle(address(kProgram, 0x003000, {0x00}));
        rig.wait(1.0);
        EXPECT_EQ(rig.at(0x3000, 1), (Bytes{0xFF})) << "no program without WREN";
        rig.cycle({kWren});
        rig.cycle(address(kProgram, 0x003000));
        // 02h means WEL is still set and the chip is not busy, because the cycle brought an
        // address but no data byte.
        EXPECT_EQ(rig.status(), 0x02) << "an address without data programs nothing";
    }
}

TEST(SpiFlashChip, SstByteProgramTakesExactlyOneByte) {
    for (const char* name : {"SST25VF040B", "SST25LF040A"}) {
        SCOPED_TRACE(name);
        Rig rig(name, k512KiB, 0x00);
        rig.cycle({kWren});
        // Two data bytes in a byte program are refused as a whole: no write, no busy, and WEL
        // remains (02h).
        rig.cycle(address(kProgram, 0x000100, {0x11, 0x22}));
        EXPECT_EQ(rig.status(), 0x02);
        // Exactly one data byte is accepted. After 1 ms, which is longer than either part's
        // byte-program time, WEL has cleared and 101h is still FFh.
        rig.cycle(address(kProgram, 0x000100, {0x11}));
        rig.wait(0.001);
        EXPECT_EQ(rig.status(), 0x00);
        EXPECT_EQ(rig.at(0x100, 2), (Bytes{0x11, 0xFF}));
    }
}

TEST(SpiFlashChip, AutoAddressIncrementRightAndWrong) {
    struct Step {
        Bytes out;
        double wait = 0.0001;  // after the cycle; more than one word or byte takes
        std::size_t in = 0;
        Bytes answer = {};     // checked when `in` is not 0
    };
    struct Case {
        const char* name;
        const char* part;
        // Preset protection bits; 04h protects the top eighth of the array in the protected-area
        // cases.
        std::uint8_t status;
        std::vector<Step> steps;
        std::uint32_t at;
        Bytes expected;  // the memory from `at`; every other byte stays FFh
        std::uint8_t statusAfter;
    };
    // The `at` window covers the programmed bytes plus their neighbours. In the busy case, the 0.0
    // wait makes the second word arrive while the first still programs, so 33h and 44h never
    // appear. In the end-of-array case, the window starts two bytes early to show they stay FFh.
    const Case cases[] = {
        {"25VF040B: ADh with an odd address and two bytes, ADh and two bytes, WRDI",
         "SST25VF040B",
         0x00,
         {{{kWren}}, {{kAaiWord, 0x01, 0x00, 0x01, 0x11, 0x22}}, {{kAaiWord, 0x33, 0x44}}, {{kWrdi}}},
         0x10000,
         {0x11, 0x22, 0x33, 0x44, 0xFF},
         0x00},
        {"25VF040B: one data byte in the first cycle is no AAI cycle",
         "SST25VF040B",
         0x00,
         {{{kWren}}, {{kAaiWord, 0x01, 0x00, 0x00, 0x11}}, {{kAaiWord, 0x22, 0x33}}},
         0x10000,
         {0xFF, 0xFF},
         0x02},
        {"25VF040B: one byte a cycle programs nothing (AFh is no command of it)",
         "SST25VF040B",
         0x00,
         {{{kWren}}, {{kAaiWord, 0x00, 0x00, 0x00, 0x11}}, {{kAaiByte, 0x22}}, {{kAaiByte, 0x33}}, {{kWrdi}}},
         0x00000,
         {0xFF, 0xFF, 0xFF},
         0x00},
        {"25VF040B: no AAI without WREN",
         "SST25VF040B",
         0x00,
         {{{kAaiWord, 0x01, 0x00, 0x00, 0x11, 0x22}}},
         0x10000,
         {0xFF, 0xFF},
         0x00},
        {"25VF040B: in AAI mode a read is ignored and the mode goes on",
         "SST25VF040B",
         0x00,
         {{{kWren}},
          {{kAaiWord, 0x01, 0x00, 0x00, 0x11, 0x22}},
          {{kRead, 0x01, 0x00, 0x00}, 0.0001, 2, {0xFF, 0xFF}},
          {{kRdsr}, 0.0001, 1, {0x42}},
          {{kAaiWord, 0x33, 0x44}},
          {{kWrdi}}},
         0x10000,
         {0x11, 0x22, 0x33, 0x44},
         0x00},
        {"25VF040B: a word sent while the last one programs is lost",
         "SST25VF040B",
         0x00,
         {{{kWren}},
          {{kAaiWord, 0x01, 0x00, 0x00, 0x11, 0x22}, 0.0},
          {{kAaiWord, 0x33, 0x44}},
          {{kAaiWord, 0x55, 0x66}},
          {{kWrdi}}},
         0x10000,
         {0x11, 0x22, 0x55, 0x66, 0xFF},
         0x00},
        {"25VF040B: an address again in AAI mode is not taken",
         "SST25VF040B",
         0x00,
         {{{kWren}},
          {{kAaiWord, 0x01, 0x00, 0x00, 0x11, 0x22}},
          {{kAaiWord, 0x01, 0x00, 0x08, 0x33, 0x44}},
          {{kAaiWord, 0x55, 0x66}},
          {{kWrdi}}},
         0x10000,
         {0x11, 0x22, 0x55, 0x66, 0xFF},
         0x00},
        {"25VF040B: the end of the array ends AAI, with no wrap",
         "SST25VF040B",
         0x00,
         {{{kWren}}, {{kAaiWord, 0x07, 0xFF, 0xFE, 0x11, 0x22}}, {{kAaiWord, 0x33, 0x44}}},
         0x7FFFC,
         {0xFF, 0xFF, 0x11, 0x22},
         0x00},
        {"25VF040B: AAI into a protected area is refused",
         "SST25VF040B",
         0x04,
         {{{kWren}}, {{kAaiWord, 0x07, 0x00, 0x00, 0x11, 0x22}}},
         0x70000,
         {0xFF, 0xFF},
         0x06},
        {"25VF040B: AAI ends below the protected area",
         "SST25VF040B",
         0x04,
         {{{kWren}}, {{kAaiWord, 0x06, 0xFF, 0xFE, 0x11, 0x22}}, {{kAaiWord, 0x33, 0x44}}},
         0x6FFFE,
         {0x11, 0x22, 0xFF, 0xFF},
         0x04},
        {"25LF040A: AFh with the address and a byte, then AFh and a byte each, WRDI",
         "SST25LF040A",
         0x00,
         {{{kWren}}, {{kAaiByte, 0x02, 0x00, 0x00, 0x11}}, {{kAaiByte, 0x22}}, {{kAaiByte, 0x33}}, {{kWrdi}}},
         0x20000,
         {0x11, 0x22, 0x33, 0xFF},
         0x00},
        {"25LF040A: ADh is no command of it",
         "SST25LF040A",
         0x00,
         {{{kWren}}, {{kAaiWord, 0x02, 0x00, 0x00, 0x11, 0x22}}},
         0x20000,
         {0xFF, 0xFF},
         0x02},
        {"25LF040A: two bytes in one AFh cycle are not taken",
         "SST25LF040A",
         0x00,
         {{{kWren}}, {{kAaiByte, 0x02, 0x00, 0x00, 0x11}}, {{kAaiByte, 0x22, 0x33}}, {{kAaiByte, 0x44}}, {{kWrdi}}},
         0x20000,
         {0x11, 0x44, 0xFF},
         0x00},
        {"25LF040A: the status shows AAI and WEL between bytes",
         "SST25LF040A",
         0x00,
         {{{kWren}}, {{kAaiByte, 0x02, 0x00, 0x00, 0x11}}, {{kRdsr}, 0.0001, 2, {0x42, 0x42}}},
         0x20000,
         {0x11, 0xFF},
         0x42},
        {"25LF040A: the end of the array ends AAI",
         "SST25LF040A",
         0x00,
         {{{kWren}}, {{kAaiByte, 0x07, 0xFF, 0xFF, 0x11}}, {{kAaiByte, 0x22}}},
         0x7FFFE,
         {0xFF, 0x11},
         0x00},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // All parts here are 512 KiB, so k512KiB matches each capacity.
        Rig rig(k.part, k512KiB, k.status);
        for (const Step& s : k.steps) {
            const Bytes answer = rig.cycle(s.out, s.in);
            if (s.in != 0) {
                EXPECT_EQ(answer, s.answer);
            }
            rig.wait(s.wait);
        }
        EXPECT_EQ(rig.at(k.at, k.expected.size()), k.expected);
        // The count of non-FFh bytes in `expected`. Compared with programmedBytes over the whole
        // array, it shows nothing was written outside the window.
        const auto programmed = static_cast<std::size_t>(
            std::count_if(k.expected.begin(), k.expected.end(), [](std::uint8_t b) { return b != 0xFF; }));
        EXPECT_EQ(rig.programmedBytes(), programmed);
        EXPECT_EQ(rig.status(), k.statusAfter);
    }
}

TEST(SpiFlashChip, ReadAndFastRead) {
    struct Case {
        const char* name;
        const char* part;
        Bytes out;
        std::size_t in;
        Bytes expected;
    };
    // Out of four bytes sent, the fast read's fifth byte is the dummy, so the first byte clocked
    // in is FFh. If the dummy is sent, data starts at once. The wrap cases read 11h 22h from the
    // top, then 33h 44h from address 0. F81234h reads from 1234h.
    const Case cases[] = {
        {"MX25L4005 read", "MX25L4005", {kRead, 0x00, 0x12, 0x34}, 4, {0xDE, 0xAD, 0xBE, 0xEF}},
        {"MX25L4005 fast read: the dummy byte clocked in", "MX25L4005", {kFastRead, 0x00, 0x12, 0x34}, 5,
         {0xFF, 0xDE, 0xAD, 0xBE, 0xEF}},
        {"MX25L4005 fast read: the dummy byte sent", "MX25L4005", {kFastRead, 0x00, 0x12, 0x34, 0x00}, 4,
         {0xDE, 0xAD, 0xBE, 0xEF}},
        {"MX25L4005 read wraps from the top to 0", "MX25L4005", {kRead, 0x07, 0xFF, 0xFE}, 4, {0x11, 0x22, 0x33, 0x44}},
        {"MX25L4005 address bits above 512 KiB", "MX25L4005", {kRead, 0xF8, 0x12, 0x34}, 2, {0xDE, 0xAD}},
        {"25VF040B fast read", "SST25VF040B", {kFastRead, 0x00, 0x12, 0x34}, 5, {0xFF, 0xDE, 0xAD, 0xBE, 0xEF}},
        {"25LF040A read", "SST25LF040A", {kRead, 0x00, 0x12, 0x34}, 4, {0xDE, 0xAD, 0xBE, 0xEF}},
        {"25LF040A has no fast read", "SST25LF040A", {kFastRead, 0x00, 0x12, 0x34}, 5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"W25X40 fast read", "W25X40", {kFastRead, 0x00, 0x12, 0x34}, 5, {0xFF, 0xDE, 0xAD, 0xBE, 0xEF}},
        {"Pm25LV040 fast read", "Pm25LV040", {kFastRead, 0x00, 0x12, 0x34}, 5, {0xFF, 0xDE, 0xAD, 0xBE, 0xEF}},
        {"S25FL016A read wraps at 2 MiB", "S25FL016A", {kRead, 0x1F, 0xFF, 0xFE}, 4, {0x11, 0x22, 0x33, 0x44}},
        {"M25P40 fast read", "M25P40", {kFastRead, 0x00, 0x12, 0x34}, 5, {0xFF, 0xDE, 0xAD, 0xBE, 0xEF}},
        {"AT25F4096 read", "AT25F4096", {kRead, 0x00, 0x12, 0x34}, 4, {0xDE, 0xAD, 0xBE, 0xEF}},
        {"AT25F4096 takes 0Bh as a read (bit 3 not decoded)", "AT25F4096", {kFastRead, 0x00, 0x12, 0x34}, 5,
         {0xDE, 0xAD, 0xBE, 0xEF, 0xFF}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::uint32_t size = part(k.part).capacity;
        Rig rig(k.part, size);
        // The marks at 1234h and at both ends of the array let the cases tell a correct read from
        // a wrap or a masked address.
        const Bytes mark{0xDE, 0xAD, 0xBE, 0xEF};
        std::copy(mark.begin(), mark.end(), rig.memory.begin() + 0x1234);
        rig.memory[size - 2] = 0x11;
        rig.memory[size - 1] = 0x22;
        rig.memory[0] = 0x33;
        rig.memory[1] = 0x44;
        EXPECT_EQ(rig.cycle(k.out, k.in), k.expected);
    }
}

TEST(SpiFlashChip, ProgrammingOnlyClearsBitsAndEraseSetsThem) {
    struct Case {
        const char* part;
        std::uint8_t eraseOpcode;
    };
    // Each part's erase opcode for a small region that contains 100h.
    const Case cases[] = {{"SST25VF040B", 0x20}, {"SST25LF040A", 0x20}, {"MX25L4005", 0x20}, {"W25X40", 0x20},
                          {"Pm25LV040", 0xD7},   {"S25FL016A", 0xD8},   {"M25P40", 0xD8},    {"AT25F4096", 0x52}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.part);
        Rig rig(k.part, part(k.part).capacity, 0x00);
        // Every program needs its own WREN because a finished program clears WEL. The 10 ms wait
        // is longer than any program time in BusyForTheDatasheetTimeOnTheClock, the longest being
        // 2.5 ms.
        const auto program = [&](std::uint8_t value) {
            rig.cycle({kWren});
            rig.cycle(address(kProgram, 0x000100, {value}));
            rig.wait(0.01);
            return rig.at(0x100, 1)[0];
        };
        EXPECT_EQ(program(0xF0), 0xF0);
        // Programming ANDs the new value into the cell: F0h AND 3Ch = 30h, because bits can only
        // be cleared.
        EXPECT_EQ(program(0x3C), 0x30) << "F0h then 3Ch";
        EXPECT_EQ(program(0xFF), 0x30) << "FFh changes nothing";
        rig.cycle({kWren});
        rig.cycle(address(k.eraseOpcode, 0x000100));
        rig.wait(30.0);
        // The erase sets the bits back to 1, so 3Ch can then be written in full.
        EXPECT_EQ(rig.at(0x100, 1), (Bytes{0xFF}));
        EXPECT_EQ(program(0x3C), 0x3C);
    }
}

TEST(SpiFlashChip, BusyForTheDatasheetTimeOnTheClock) {
    // Typical times from each datasheet. While BUSY only the status read is answered.
    struct Case {
        const char* name;
        const char* part;
        Bytes operation;  // after WREN
        double seconds;
        // For the AAI cases, 43h falls to 42h and not to 00h: as AutoAddressIncrementRightAndWrong
        // shows, the AAI bit and WEL stay set between words.
        std::uint8_t statusWhileBusy;
        std::uint8_t statusAfter;
    };
    const Case cases[] = {
        {"25VF040B byte program", "SST25VF040B", address(kProgram, 0x100, {0x00}), 0.000007, 0x03, 0x00},
        {"25VF040B AAI word", "SST25VF040B", address(kAaiWord, 0x100, {0x00, 0x00}), 0.000007, 0x43, 0x42},
        {"25VF040B 4 KiB sector erase", "SST25VF040B", address(0x20, 0x1000), 0.018, 0x03, 0x00},
        {"25VF040B 32 KiB block erase", "SST25VF040B", address(0x52, 0x8000), 0.018, 0x03, 0x00},
        {"25VF040B 64 KiB block erase", "SST25VF040B", address(0xD8, 0x10000), 0.018, 0x03, 0x00},
        {"25VF040B chip erase", "SST25VF040B", {0x60}, 0.035, 0x03, 0x00},
        {"25LF040A byte program", "SST25LF040A", address(kProgram, 0x100, {0x00}), 0.000014, 0x03, 0x00},
        {"25LF040A AAI byte", "SST25LF040A", address(kAaiByte, 0x100, {0x00}), 0.000014, 0x43, 0x42},
        {"25LF040A sector erase", "SST25LF040A", address(0x20, 0x1000), 0.018, 0x03, 0x00},
        {"25LF040A chip erase", "SST25LF040A", {0x60}, 0.070, 0x03, 0x00},
        {"MX25L4005 page program", "MX25L4005", address(kProgram, 0x100, {0x00}), 0.0014, 0x03, 0x00},
        {"MX25L4005 sector erase", "MX25L4005", address(0x20, 0x1000), 0.060, 0x03, 0x00},
        {"MX25L4005 block erase", "MX25L4005", address(0xD8, 0x10000), 1.0, 0x03, 0x00},
        {"MX25L4005 chip erase", "MX25L4005", {0xC7}, 4.0, 0x03, 0x00},
        {"MX25L4005 status write", "MX25L4005", {kWrsr, 0x00}, 0.005, 0x03, 0x00},
        {"W25X40 page program", "W25X40", address(kProgram, 0x100, {0x00}), 0.0015, 0x03, 0x00},
        {"W25X40 sector erase", "W25X40", address(0x20, 0x1000), 0.150, 0x03, 0x00},
        {"W25X40 block erase", "W25X40", address(0xD8, 0x10000), 1.0, 0x03, 0x00},
        {"W25X40 chip erase", "W25X40", {0xC7}, 4.0, 0x03, 0x00},
        {"W25X40 status write", "W25X40", {kWrsr, 0x00}, 0.010, 0x03, 0x00},
        {"Pm25LV040 page program", "Pm25LV040", address(kProgram, 0x100, {0x00}), 0.002, 0x03, 0x00},
        {"Pm25LV040 sector erase", "Pm25LV040", address(0xD7, 0x1000), 0.040, 0x03, 0x00},
        {"Pm25LV040 chip erase", "Pm25LV040", {0xC7}, 0.040, 0x03, 0x00},
        {"S25FL016A page program", "S25FL016A", address(kProgram, 0x100, {0x00}), 0.0015, 0x03, 0x00},
        {"S25FL016A sector erase", "S25FL016A", address(0xD8, 0x10000), 0.5, 0x03, 0x00},
        {"S25FL016A bulk erase", "S25FL016A", {0xC7}, 16.0, 0x03, 0x00},
        {"S25FL016A status write", "S25FL016A", {kWrsr, 0x00}, 0.015, 0x03, 0x00},
        {"M25P40 page program", "M25P40", address(kProgram, 0x100, {0x00}), 0.0015, 0x03, 0x00},
        {"M25P40 sector erase", "M25P40", address(0xD8, 0x10000), 2.0, 0x03, 0x00},
        {"M25P40 bulk erase", "M25P40", {0xC7}, 5.0, 0x03, 0x00},
        {"M25P40 status write", "M25P40", {kWrsr, 0x00}, 0.005, 0x03, 0x00},
        {"AT25F4096 program", "AT25F4096", address(kProgram, 0x100, {0x00}), 0.0025, 0x03, 0x00},
        {"AT25F4096 sector erase", "AT25F4096", address(0x52, 0x10000), 1.1, 0x03, 0x00},
        {"AT25F4096 chip erase", "AT25F4096", {0x62}, 4.4, 0x03, 0x00},
        {"AT25F4096 status write", "AT25F4096", {kWrsr, 0x00}, 0.010, 0x03, 0x00},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig(k.part, part(k.part).capacity, 0x00, 0x00);
        // The fill of 00h with one FFh byte at 100h means the program of 00h there actually
        // changes a bit. The read while busy would return 00h from address 0 if it were answered.
        rig.memory[0x100] = 0xFF;
        rig.cycle({kWren});
        rig.cycle(k.operation);
        // The datasheet time in ticks. The chip must still be busy one tick before it and done
        // exactly at it.
        const Ticks done = rig.clock.ticksFromSeconds(k.seconds);
        EXPECT_EQ(rig.status(), k.statusWhileBusy);
        rig.clock.advance(done - 1);
        EXPECT_EQ(rig.status(), k.statusWhileBusy) << "one tick before the datasheet time";
        // The read must not be answered while busy, so FFh comes back even though memory at
        // address 0 holds 00h.
        EXPECT_EQ(rig.cycle({kRead, 0x00, 0x00, 0x00}, 2), (Bytes{0xFF, 0xFF})) << "a read while busy";
        rig.cycle({kWrdi});
        // WRDI is ignored while busy, so WEL is still set.
        EXPECT_EQ(rig.status(), k.statusWhileBusy) << "WRDI while busy";
        // This single tick reaches the datasheet time, so BUSY clears, along with WEL except in
        // the AAI cases.
        rig.clock.advance(1);
        EXPECT_EQ(rig.status(), k.statusAfter);
    }
}

TEST(SpiFlashChip, HoldsExactlyItsCapacity) {
    VirtualClock clock;
    std::vector<std::uint8_t> memory(k2MiB, 0xFF);
    // The extra parentheses keep the commas of the constructor call from splitting the macro's
    // arguments. Memory of 2 MiB for a 512 KiB part must throw invalid_argument.
    EXPECT_THROW((SpiFlashChip(part("W25X40"), memory, clock)), std::invalid_argument);
    std::vector<std::uint8_t> fits(k512KiB, 0xFF);
    EXPECT_NO_THROW((SpiFlashChip(part("W25X40"), fits, clock)));
}

}  // namespace
}  // namespace tindle::sim
