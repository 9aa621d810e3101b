// A serial flash chip seated behind a drive: reached through the flash-mode mailbox (register
// writes, transfer counts in both variants' byte orders, runs, register reads), holding the same
// flash array that the pass-through's downloads write and the drive restarts into, and chosen
// by name in a bench file.
#include "sim/bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "sim/bus_host.h"
#include "sim/mailbox_host.h"
#include "sim/sim_host.h"
#include "sim/spi_flash_chip.h"
#include "sim/spi_flash_part.h"
#include "system/virtual_clock.h"

namespace tindle::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::BusHost;
using test::Cdb;
using test::kMaster;
using test::Mailbox;

constexpr std::uint32_t k512KiB = 524288;
constexpr Cdb kUnlock{0xDF, 0x00, 0x5A, 0x00, 0x00, 0xC3};
constexpr Cdb kInquiry96{0x12, 0x00, 0x00, 0x00, 96, 0x00};
constexpr Cdb kEnterDownloadMode{0xFD, 0xF1, 'T', 'I', 'N', 'D'};
constexpr std::size_t kRevisionAt = 0x1000 + 32;  // where test::firmwareImage puts the revision

// Serial flash command bytes.
constexpr std::uint8_t kWren = 0x06;
constexpr std::uint8_t kRdsr = 0x05;
constexpr std::uint8_t kRead = 0x03;
constexpr std::uint8_t kPageProgram = 0x02;
constexpr std::uint8_t kSectorErase = 0x20;
constexpr std::uint8_t kJedecId = 0x9F;

// Builds the command byte followed by a 24-bit address, high byte first, then any data bytes. For
// example, a = 0x000FFE gives 03 00 0F FE for a read. Address bits above 24 are dropped.
Bytes withAddress(std::uint8_t code, std::uint32_t a, const Bytes& data = {}) {
    Bytes out(4 + data.size());
    out[0] = code;
    out[1] = static_cast<std::uint8_t>(a >> 16);
    out[2] = static_cast<std::uint8_t>(a >> 8);
    out[3] = static_cast<std::uint8_t>(a);
    std::copy(data.begin(), data.end(), out.begin() + 4);
    return out;
}

// Serial-bus transfers through the mailbox: the bytes sent at buffer indices 0.., the counts in
// the variant's byte order, a run, then the received bytes read from the index after the sent
// ones.
struct SerialBus {
    Mailbox& mailbox;
    bool lowByteFirst;  // variant 0

    // Returns nullopt as soon as any mailbox write, count, run or read fails. A transfer with in =
    // 0 still returns an engaged, empty vector, which is why ASSERT_TRUE on it checks only that
    // the mailbox steps succeeded.
    std::optional<Bytes> transfer(const Bytes& out, std::uint16_t in) {
        for (std::uint16_t i = 0; i < out.size(); ++i) {
            if (!mailbox.write(i, out[i])) return std::nullopt;
        }
        const auto n = static_cast<std::uint16_t>(out.size());
        const auto lo = [](std::uint16_t v) { return static_cast<std::uint8_t>(v & 0xFF); };
        const auto hi = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
        // The four count bytes are the sent count followed by the received count. For the 260-byte
        // page program below, n = 0x0104, so variant 0 sends 04 01 00 00 and variant 1 sends 01 04
        // 00 00.
        const std::array<std::uint8_t, 4> counts =
            lowByteFirst ? std::array<std::uint8_t, 4>{lo(n), hi(n), lo(in), hi(in)}
                         : std::array<std::uint8_t, 4>{hi(n), lo(n), hi(in), lo(in)};
        if (!mailbox.counts(counts) || !mailbox.run()) return std::nullopt;
        Bytes received;
        for (std::uint16_t j = 0; j < in; ++j) {
            // The chip's reply lands after the sent bytes in the buffer, so received byte j is at
            // index n + j.
            const auto b = mailbox.read(static_cast<std::uint16_t>(n + j));
            if (!b) return std::nullopt;
            received.push_back(*b);
        }
        return received;
    }
    // A failed read yields 0xEE, a value that none of the status expectations in this file match.
    std::uint8_t status() { return transfer({kRdsr}, 1).value_or(Bytes{0xEE}).at(0); }
    // Reads the status until BUSY clears; false after `limit` reads.
    bool waitNotBusy(int limit = 100000) {
        // The limit counts reads, not time. The erase test expects at least 60 ms to have passed
        // on the virtual clock once BUSY clears, so the status reads are what advance that clock.
        for (int i = 0; i < limit; ++i) {
            if ((status() & 0x01) == 0) return true;
        }
        return false;
    }
};

// The flash starts as a firmware image with revision "1.00", and the chip's size must equal
// flashSize. The bench refuses a mismatch, as the last test shows.
DriveConfig chipDrive(const char* part, MailboxVariant variant) {
    DriveConfig config = configForKind(DriveKind::OffsetMode);
    config.flashSize = k512KiB;
    config.flash = test::firmwareImage(config.flashSize, "1.00", 3);
    config.ata.seat = IdeSeat{0x1F0, false};
    config.flashMode.variant = variant;
    config.flashMode.serialBus = spiFlashChip(*findSpiFlashPart(part));
    return config;
}

// Bytes 32 to 35 of the 96-byte inquiry data are the revision field, the same place kRevisionAt
// points to in the flash image. "(undelivered)" can never equal a four-character revision.
std::string revisionThroughPassThrough(SimDrive& drive) {
    const auto o = test::in(drive, kInquiry96, 96);
    return o.delivered ? std::string(o.data.begin() + 32, o.data.begin() + 36) : std::string("(undelivered)");
}

TEST(SpiFlashDrive, AChipThroughTheMailbox) {
    struct Case {
        const char* name;
        MailboxVariant variant;
        std::uint16_t base;
        std::uint8_t ready;
        bool lowByteFirst;
    };
    // The two variants differ in mailbox base, ready value and count byte order. Everything else
    // in the loop is the same.
    const Case cases[] = {
        {"variant 0", MailboxVariant::Variant0, 0x8800, 0x72, true},
        {"variant 1", MailboxVariant::Variant1, 0x0000, 0x73, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        VirtualClock clock;
        Bench bench(clock);
        SimDrive& drive = bench.addDrive(chipDrive("MX25L4005", k.variant));
        // A snapshot taken before any chip command, used to show that bytes outside the touched
        // sector keep their image contents.
        const Bytes before = drive.flash();
        BusHost host(bench.ports(), clock);
        // The unlock must succeed before test::enter, and enter must report the variant's ready
        // value before the mailbox is used.
        ASSERT_EQ(host.packet(kMaster, kUnlock, 0xFFFE).status, 0x40);
        ASSERT_EQ(test::enter(host), k.ready);
        Mailbox mailbox{host, k.base, k.ready};
        SerialBus bus{mailbox, k.lowByteFirst};

        EXPECT_EQ(bus.transfer({kJedecId}, 3), (Bytes{0xC2, 0x20, 0x13}));
        EXPECT_EQ(bus.transfer({0x90, 0x00, 0x00, 0x00}, 2), (Bytes{0xC2, 0x12}));
        EXPECT_EQ(bus.status(), 0x00);
        ASSERT_TRUE(bus.transfer({kWren}, 0));
        EXPECT_EQ(bus.status(), 0x02);

        // A 4 KiB sector erase: BUSY for the typical 60 ms, spent on the clock.
        ASSERT_TRUE(bus.transfer(withAddress(kSectorErase, 0x000000), 0));
        // Taken right after the erase command, so the measured span covers only the BUSY time.
        const Ticks erasing = clock.now();
        // Both BUSY and the write-enable bit set by the preceding kWren are shown while the erase
        // runs.
        EXPECT_EQ(bus.status(), 0x03);
        ASSERT_TRUE(bus.waitNotBusy());
        EXPECT_GE(clock.secondsFromTicks(clock.now() - erasing), 0.060);
        EXPECT_EQ(bus.status(), 0x00);

        // A whole page: 260 bytes out, counts above 255.
        Bytes page(256);
        // The pattern runs from 0xFF down to 0x00. After the erase, only the first byte equals the
        // erased value, so a page that was not programmed would fail the read-back.
        for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(0xFF - i);
        // Another kWren is needed because the erase consumed the previous one.
        ASSERT_TRUE(bus.transfer({kWren}, 0));
        ASSERT_TRUE(bus.transfer(withAddress(kPageProgram, 0x000000, page), 0));
        ASSERT_TRUE(bus.waitNotBusy());
        EXPECT_EQ(bus.transfer(withAddress(kRead, 0x000000), 256), page);
        // This read straddles the end of the erased sector. Bytes 0xFFE and 0xFFF are erased,
        // while 0x1000 and 0x1001 still hold the original image.
        EXPECT_EQ(bus.transfer(withAddress(kRead, 0x000FFE), 4), (Bytes{0xFF, 0xFF, before[0x1000], before[0x1001]}));

        const Bytes flash = drive.flash();
        EXPECT_TRUE(std::equal(page.begin(), page.end(), flash.begin()));
        // Of the 4096-byte sector, the 256 programmed bytes differ and the remaining 3840 stay
        // erased.
        EXPECT_EQ(std::count(flash.begin() + 256, flash.begin() + 4096, 0xFF), 4096 - 256);
        // The drive's own flash shows the chip's writes, because the chip and the drive share one
        // array.
        EXPECT_TRUE(std::equal(flash.begin() + 4096, flash.end(), before.begin() + 4096));
    }
}

TEST(SpiFlashDrive, OneFlashThroughThePassThroughAndTheChip) {
    VirtualClock clock;
    Bench bench(clock);
    SimDrive& drive = bench.addDrive(chipDrive("W25X40", MailboxVariant::Variant1));
    BusHost host(bench.ports(), clock);

    // A download through the pass-through writes the flash...
    const Bytes image = test::firmwareImage(k512KiB, "2.00", 4);
    // Bytes 6 to 8 hold the transfer length 0x002000, which must match the 0x2000 bytes sent
    // below.
    const Cdb stage{0x3B, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00};  // offset 0, 8 KiB
    const Cdb commit{0x3B, 0x07};
    // Download mode is entered, then the data is staged, then committed, and the drive must be
    // ready again before it is queried.
    ASSERT_TRUE(test::none(drive, kEnterDownloadMode).good());
    ASSERT_TRUE(test::out(drive, stage, Bytes(image.begin(), image.begin() + 0x2000)).good());
    ASSERT_TRUE(test::none(drive, commit).good());
    test::waitReady(drive, clock);
    // Only the first 8 KiB is downloaded, which is enough because the revision at 0x1020 lies
    // inside it.
    ASSERT_EQ(revisionThroughPassThrough(drive), "2.00");

    // ...which the chip reads.
    ASSERT_EQ(host.packet(kMaster, kUnlock, 0xFFFE).status, 0x40);
    // Variant 1 uses ready value 0x73, base 0 and high-byte-first counts, matching the drive built
    // above.
    ASSERT_EQ(test::enter(host), 0x73);
    Mailbox mailbox{host, 0x0000, 0x73};
    SerialBus bus{mailbox, false};
    EXPECT_EQ(bus.transfer(withAddress(kRead, kRevisionAt), 4), (Bytes{'2', '.', '0', '0'}));

    // Programming over it without an erase only clears bits: '3' (33h) over '2' (32h) stays '2'.
    ASSERT_TRUE(bus.transfer({kWren}, 0));
    ASSERT_TRUE(bus.transfer(withAddress(kPageProgram, kRevisionAt, {'3'}), 0));
    // No BUSY wait here; 10 ms on the virtual clock lets the one-byte program finish before the
    // read. Programming ANDs the new bits in, and 0x33 AND 0x32 is 0x32.
    clock.sleepSeconds(0.01);
    EXPECT_EQ(bus.transfer(withAddress(kRead, kRevisionAt), 1), (Bytes{'2'}));

    // Erase the sector and program it back with the revision changed: the drive restarts into it.
    Bytes sector(image.begin() + 0x1000, image.begin() + 0x2000);
    // The revision sits 32 bytes into the sector starting at 0x1000.
    const std::size_t at = kRevisionAt - 0x1000;
    sector[at] = '3';
    ASSERT_TRUE(bus.transfer({kWren}, 0));
    ASSERT_TRUE(bus.transfer(withAddress(kSectorErase, 0x001000), 0));
    ASSERT_TRUE(bus.waitNotBusy());
    // Sixteen 256-byte pages refill the 4 KiB sector. Each page needs its own kWren and BUSY wait,
    // since each program uses up the write enable.
    for (std::uint32_t page = 0; page < 0x1000; page += 256) {
        ASSERT_TRUE(bus.transfer({kWren}, 0));
        const auto first = sector.begin() + page;
        ASSERT_TRUE(bus.transfer(withAddress(kPageProgram, 0x1000 + page, Bytes(first, first + 256)), 0));
        ASSERT_TRUE(bus.waitNotBusy());
    }
    host.select(kMaster);
    // Leaving the command mode is what makes the drive restart from the flash the chip just
    // rewrote.
    host.out(test::kCommandPort, test::kLeaveCommand);
    test::waitReady(drive, clock);
    EXPECT_EQ(revisionThroughPassThrough(drive), "3.00");
    const Bytes flash = drive.flash();
    EXPECT_TRUE(std::equal(sector.begin(), sector.end(), flash.begin() + 0x1000));
    // The first 4 KiB was never erased, so it still holds the "2.00" download.
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 0x1000, flash.begin()));
}

TEST(SpiFlashDrive, ABenchFileChoosesTheChipByName) {
    // Two drives sit on different channels. Only the W25X40 gives a chipStatus, which seeds its
    // status register, while the other reads 0x00.
    constexpr const char* kText = R"({"drives": [
      {"kind": "offset-mode", "flash": {"size": 524288}, "ide": {"channel": "0x1F0"},
       "flashMode": {"chip": "W25X40", "chipStatus": "1C"}},
      {"kind": "offset-mode", "flash": {"size": 2097152}, "ide": {"channel": "0x170"},
       "flashMode": {"chip": "S25FL016A"}}
    ]})";
    struct Case {
        const char* name;
        std::uint16_t channel;
        std::uint16_t control;
        Bytes jedecId;
        std::uint8_t status;
    };
    // Each drive is reached through its channel's command and control ports, 0x1F0/0x3F6 and
    // 0x170/0x376.
    const Case cases[] = {
        {"W25X40 with its blocks protected", 0x1F0, 0x3F6, {0xEF, 0x30, 0x13}, 0x1C},
        {"S25FL016A", 0x170, 0x376, {0x01, 0x02, 0x14}, 0x00},
    };
    VirtualClock clock;
    const BenchLoad load = Bench::fromJson(kText, ".", clock);
    ASSERT_NE(load.bench, nullptr) << load.error;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BusHost host(load.bench->ports(), clock, k.channel, k.control);
        ASSERT_EQ(host.packet(kMaster, kUnlock, 0xFFFE).status, 0x40);
        // Both drives read 0x73 here, the same ready value test 2 gets from Variant1.
        ASSERT_EQ(test::enter(host), 0x73);
        Mailbox mailbox{host, 0x0000, 0x73};
        SerialBus bus{mailbox, false};
        EXPECT_EQ(bus.transfer({kJedecId}, 3), k.jedecId);
        EXPECT_EQ(bus.status(), k.status);
    }
}

TEST(SpiFlashDrive, ABenchFileRefusesAChipThatDoesNotFit) {
    struct Case {
        const char* name;
        const char* text;
        const char* error;  // a part of the message
    };
    // In the second case no flash size is given, and the expected message shows the drive's flash
    // is then 2097152 bytes.
    const Case cases[] = {
        {"unknown chip", R"({"drives": [{"flash": {"size": 524288}, "flashMode": {"chip": "W25X41"}}]})",
         "drives[0].flashMode.chip: unknown chip \"W25X41\" (known: SST25VF040B, SST25LF040A, MX25L4005, W25X40, "
         "Pm25LV040, S25FL016A, M25P40, AT25F4096)"},
        {"a 512 KiB chip on a 2 MiB flash", R"({"drives": [{"flashMode": {"chip": "MX25L4005"}}]})",
         "drives[0].flashMode.chip: the MX25L4005 holds 524288 bytes, the drive's flash 2097152"},
        {"a 2 MiB chip on a 512 KiB flash",
         R"({"drives": [{"flash": {"size": 524288}, "flashMode": {"chip": "S25FL016A"}}]})",
         "the S25FL016A holds 2097152 bytes, the drive's flash 524288"},
        {"a status without a chip", R"({"drives": [{"flashMode": {"chipStatus": "00"}}]})",
         "drives[0].flashMode.chipStatus: needs a chip"},
        {"a status of two bytes",
         R"({"drives": [{"flash": {"size": 524288}, "flashMode": {"chip": "M25P40", "chipStatus": "1C 00"}}]})",
         "drives[0].flashMode.chipStatus: expected one hex byte"},
        {"a chip that is no text", R"({"drives": [{"flashMode": {"chip": 25}}]})", "drives[0].flashMode.chip"},
    };
    VirtualClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BenchLoad load = Bench::fromJson(c.text, ".", clock);
        EXPECT_EQ(load.bench, nullptr);
        // Each expected error is matched as a substring, so a case can give only part of the
        // message, such as just the field path.
        EXPECT_NE(load.error.find(c.error), std::string::npos) << load.error;
    }
}

}  // namespace
}  // namespace tindle::sim
