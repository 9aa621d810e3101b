// The typed MTK requests: the exact input record of each, the answer fields read back, and
// that nothing is sent before the driver is open.
#include "lowlevel/mtk_requests.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "system/virtual_clock.h"

namespace tindle {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Captures each request whole and answers with a prepared record.
struct CapturingPort final : MtkPortDriver {
    // Returned by open; a nonzero value refuses the driver.
    std::uint32_t openAnswer = 0;
    std::vector<std::pair<MtkRequest, Bytes>> sent;
    // The answer size the caller offered with each request.
    std::vector<std::size_t> answerSizes;
    Bytes answer;  // copied into the answer, as far as it reaches
    std::uint32_t open() override { return openAnswer; }
    std::string refusal() const override { return "refused for the test"; }
    // Records the input bytes and the offered answer size, then copies the prepared answer, cut to
    // that size. It always returns true, so the ok fields in `answer` decide each result.
    bool request(MtkRequest request, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) override {
        sent.emplace_back(request, Bytes(in.begin(), in.end()));
        answerSizes.push_back(out.size());
        std::copy_n(answer.begin(), std::min(answer.size(), out.size()), out.begin());
        return true;
    }
};

// Packs each word little-endian, four bytes per word. For example, 170h becomes 70h, 01h, 00h,
// 00h.
Bytes le(std::initializer_list<std::uint32_t> words) {
    Bytes bytes;
    for (std::uint32_t w : words) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
        }
    }
    return bytes;
}

TEST(MtkRequests, InputRecordsByteForByte) {
    std::array<std::uint8_t, 128> block{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(0x80 + i);
    }
    // Block record: the address word, a zero word and the 128 data bytes, zero-padded to 140. Both
    // write kinds send this same record and differ only in the request code.
    Bytes blockRecord = le({0x00012380, 0});
    blockRecord.insert(blockRecord.end(), block.begin(), block.end());
    blockRecord.resize(140, 0);
    // Sector record: only the address word, zero-padded to 140, with no place for a buffer
    // address.
    Bytes sectorRecord = le({0x00000700});
    sectorRecord.resize(140, 0);
    // SET FEATURES sends 520 bytes, with the subcommand in byte 0 and its value in byte 1.
    Bytes features(520, 0);
    features[0] = 0x03;
    features[1] = 0x22;

    struct Case {
        const char* name;
        std::function<void(MtkRequests&)> call;
        MtkRequest request;
        Bytes input;
        std::size_t answerSize;
    };
    // The offered answer sizes: 4 for plain requests, 8 for a configuration read, 0 for
    // configuration writes and stop CD-ROM, 16 for flash identification and byte reads, 260 for a
    // sector (ok word plus 256 bytes), and 520 for identify packet device.
    const Case cases[] = {
        {"change device", [](MtkRequests& r) { r.changeDevice(0x170, 0xB0, true); },
         MtkRequest::IOCTL_MTK_CHANGE_DEVICE, le({0x170, 0xB0, 1, 1}), 4},
        {"read port", [](MtkRequests& r) { r.readPort(0xCFC); }, MtkRequest::IOCTL_MTK_READ_PORT,
         le({0xCFC, 0, 3, 0}), 4},
        {"write port", [](MtkRequests& r) { r.writePort(0xCF8, 0x80000940); }, MtkRequest::IOCTL_MTK_WRITE_PORT,
         le({0xCF8, 0x80000940, 3, 0}), 4},
        {"read configuration (9x)", [](MtkRequests& r) { r.readPciConfig(0x80000944); },
         MtkRequest::IOCTL_MTK_READ_PCI_CONFIG, le({0x80000944, 0}), 8},
        {"write configuration (9x)", [](MtkRequests& r) { r.writePciConfig(0x80000940, 0x11220503); },
         MtkRequest::IOCTL_MTK_WRITE_PCI_CONFIG, le({0x80000940, 0x11220503}), 0},
        {"stop CD-ROM (9x)", [](MtkRequests& r) { r.stopCdrom(); }, MtkRequest::IOCTL_MTK_STOP_CDROM, {}, 0},
        {"identify the flash, alternate mode", [](MtkRequests& r) { r.identifyFlash(1); },
         MtkRequest::IOCTL_MTK_IDENTIFY_FLASHMEM, le({0, 0, 1, 0}), 16},
        {"read a flash byte", [](MtkRequests& r) { r.readFlashByte(0x1FFFF); }, MtkRequest::IOCTL_MTK_READ_FLASHMEM,
         le({0x1FFFF, 0, 1, 0}), 16},
        {"read a sector: no buffer address", [](MtkRequests& r) {
             std::array<std::uint8_t, 256> sector{};
             r.readFlashSector(0x700, sector);
         },
         MtkRequest::IOCTL_MTK_READ_ONESECTOR_FLASHMEM, sectorRecord, 260},
        {"write a page-write block", [&](MtkRequests& r) { r.writeFlashBlock(FlashWriteKind::PageWrite, 0x12380, block); },
         MtkRequest::IOCTL_MTK_WRITE_FLASHMEM, blockRecord, 4},
        {"write a sector-erase block",
         [&](MtkRequests& r) { r.writeFlashBlock(FlashWriteKind::SectorErase, 0x12380, block); },
         MtkRequest::IOCTL_MTK_WRITE_FLASHMEM_NONBLOCK, blockRecord, 4},
        {"erase, alternate sequence", [](MtkRequests& r) { r.eraseFlash(true); }, MtkRequest::IOCTL_MTK_ERASE_FLASHMEM,
         le({0, 0, 1, 0}), 4},
        {"erase", [](MtkRequests& r) { r.eraseFlash(false); }, MtkRequest::IOCTL_MTK_ERASE_FLASHMEM, le({0, 0, 0, 0}),
         4},
        {"start unit", [](MtkRequests& r) { r.startUnit(); }, MtkRequest::IOCTL_MTK_START_UNIT, {}, 4},
        {"soft reset", [](MtkRequests& r) { r.softReset(); }, MtkRequest::IOCTL_MTK_ATA_SOFTRESET, {}, 4},
        {"identify packet device", [](MtkRequests& r) {
             MtkDeviceRecord record{};
             r.atapiIdentify(record);
         },
         MtkRequest::IOCTL_MTK_ATAPI_IDENTIFY, Bytes(520, 0), 520},
        {"set features", [](MtkRequests& r) { r.setFeatures(3, 0x22); }, MtkRequest::IOCTL_MTK_SET_FEATURES, features,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturingPort port;
        MtkRequests requests(&port);
        // Each case uses a fresh port and opens it first, since requests are sent only after a
        // successful open.
        ASSERT_EQ(requests.open(), 0u);
        c.call(requests);
        // Each typed call must send exactly one request.
        ASSERT_EQ(port.sent.size(), 1u);
        EXPECT_EQ(port.sent[0].first, c.request);
        EXPECT_EQ(port.sent[0].second, c.input);
        EXPECT_EQ(port.answerSizes[0], c.answerSize);
    }
}

TEST(MtkRequests, AnswerFields) {
    CapturingPort port;
    MtkRequests requests(&port);
    ASSERT_EQ(requests.open(), 0u);

    port.answer = le({0x12345678});
    EXPECT_EQ(requests.readPort(0xCFC), 0x12345678u);
    // The configuration value is taken from word 1 of the answer; word 0 holds the address.
    port.answer = le({0x80000000, 0x06301039});
    EXPECT_EQ(requests.readPciConfig(0x80000000), 0x06301039u);

    // The ok flag of a flash byte and of the identification is the low byte of word 3.
    port.answer = le({0x1FFFF, 0x1A5, 1, 0x100});
    // Word 3 is 100h. Only its low byte counts, so the answer is "not ok" even though a bit is
    // set.
    EXPECT_EQ(requests.readFlashByte(0x1FFFF), std::nullopt) << "word 3's low byte is 0";
    port.answer = le({0x1FFFF, 0x1A5, 1, 0x001});
    // The value is the low byte of word 1: 1A5h gives A5h.
    EXPECT_EQ(requests.readFlashByte(0x1FFFF), std::optional<std::uint8_t>(0xA5));
    port.answer = le({0x7F, 0xAF, 0, 1});
    // Manufacturer and device come from words 0 and 1, with ok in word 3.
    const auto ids = requests.identifyFlash(0);
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(ids->manufacturer, 0x7F);
    EXPECT_EQ(ids->device, 0xAF);

    // The ok byte of a plain answer is the low byte of its first word.
    port.answer = le({0x100});
    // 100h has a zero low byte, so the answer is "not ok".
    EXPECT_FALSE(requests.changeDevice(0x1F0, 0xA0, false));
    port.answer = le({0x1});
    EXPECT_TRUE(requests.changeDevice(0x1F0, 0xA0, false));

    // A sector: the ok word, then the 256 bytes.
    port.answer = le({1});
    for (int i = 0; i < 256; ++i) {
        port.answer.push_back(static_cast<std::uint8_t>(255 - i));
    }
    std::array<std::uint8_t, 256> sector{};
    // The ok word takes the first four answer bytes, and the sector is copied from the 256 bytes
    // after it.
    ASSERT_TRUE(requests.readFlashSector(0, sector));
    EXPECT_EQ(sector[0], 255);
    EXPECT_EQ(sector[255], 0);

    // IDENTIFY PACKET DEVICE: ok at byte 512.
    port.answer.assign(520, 0);
    port.answer[127] = 0x04;
    MtkDeviceRecord record{};
    // Byte 512 is still 0, so the identification fails.
    EXPECT_FALSE(requests.atapiIdentify(record));
    port.answer[512] = 1;
    EXPECT_TRUE(requests.atapiIdentify(record));
    // After success, the record holds the answer's first 512 bytes.
    EXPECT_EQ(record[127], 0x04);
}

TEST(MtkRequests, NothingIsSentUntilTheDriverIsOpen) {
    CapturingPort port;
    // A nonzero open answer of 5 makes every later request fail without being sent, even though
    // the prepared answer would say "ok".
    port.openAnswer = 5;
    port.answer = le({1, 1, 1, 1});
    MtkRequests requests(&port);
    EXPECT_EQ(requests.open(), 5u);
    EXPECT_EQ(requests.refusal(), "refused for the test");
    EXPECT_FALSE(requests.changeDevice(0x1F0, 0xA0, false));
    EXPECT_FALSE(requests.startUnit());
    EXPECT_EQ(requests.readFlashByte(0), std::nullopt);
    EXPECT_TRUE(port.sent.empty());

    MtkRequests none(nullptr);
    // With no port at all, open returns 2 and requests fail.
    EXPECT_EQ(none.open(), 2u);
    EXPECT_FALSE(none.softReset());
}

TEST(MtkRequests, RetriesArePacedOnTheClockAndStopAtTheFirstSuccess) {
    struct Case {
        const char* name;
        int tries;
        int succeedOn;  // 0: never
        bool result;
        int calls;
    };
    const Case cases[] = {
        {"first try", 17, 1, true, 1},
        {"last try", 17, 17, true, 17},
        {"never", 17, 0, false, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        int calls = 0;
        // Tries are paced 50 ms apart on the virtual clock. With 17 tries that all fail, the 16
        // pauses come to 0.8 s, while a first-try success spends no time.
        EXPECT_EQ(retryUntilOk(clock, c.tries, 50, [&] { return ++calls == c.succeedOn; }), c.result);
        EXPECT_EQ(calls, c.calls);
        EXPECT_DOUBLE_EQ(clock.secondsFromTicks(clock.now()), 0.05 * (c.calls - 1)) << "pauses only between tries";
    }
}

}  // namespace
}  // namespace tindle
