// MtkDriver's typed requests over the MtkPortDriver seam: each builds its input record, sends
// it and reads the answer's fields, so the record layout is handled in one place. Without an
// open driver nothing is sent and every answer reads "not ok". Also the retry loop the recovery
// uses: a request repeated until it answers ok, a fixed number of tries at a fixed pace.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "lowlevel/mtk_flash_chips.h"
#include "lowlevel/mtk_port_driver.h"
#include "system/clock.h"

namespace tindle {

// The open error when there is no port driver on this platform (the system's "file not found"):
// not access denied, so start-up reports a missing drive, not missing rights.
inline constexpr std::uint32_t kMtkNoDriverError = 2;

using MtkDeviceRecord = std::array<std::uint8_t, mtkrecord::kDeviceRecord>;

class MtkRequests {
public:
    // `port` may be null: then the driver never opens.
    explicit MtkRequests(MtkPortDriver* port) : port_(port) {}

    bool hasDriver() const { return port_ != nullptr; }
    // Opens the driver: 0 or the system error code (see MtkPortDriver::open);
    // kMtkNoDriverError without a driver.
    std::uint32_t open();
    bool isOpen() const { return open_; }
    std::string refusal() const;

    // Each answers the ok byte of its answer (true: nonzero).
    bool changeDevice(std::uint16_t base, std::uint8_t select, bool partnerPresent);
    // Sends `record` and replaces it with the answer (left as it was when nothing answered).
    void probe(MtkDeviceRecord& record);
    bool startUnit();
    bool softReset();
    // The IDENTIFY PACKET DEVICE data in `record` (bytes 0..511) when the answer is ok.
    bool atapiIdentify(MtkDeviceRecord& record);
    bool setFeatures(std::uint8_t feature, std::uint8_t value);

    // These answer no ok byte: a request no driver took is all that tells a failure.
    std::optional<std::uint32_t> readPort(std::uint16_t port);
    bool writePort(std::uint16_t port, std::uint32_t value);
    // The 9x family's configuration requests.
    std::optional<std::uint32_t> readPciConfig(std::uint32_t address);
    bool writePciConfig(std::uint32_t address, std::uint32_t value);
    void stopCdrom();

    struct ChipIds {
        std::uint8_t manufacturer = 0;
        std::uint8_t device = 0;
    };
    // The chip's ids in the identification mode (mtkrecord::kIdNormal or kIdAlternate); none
    // when the answer is not ok.
    std::optional<ChipIds> identifyFlash(std::uint32_t mode);
    // One flash byte; none when the answer is not ok.
    std::optional<std::uint8_t> readFlashByte(std::uint32_t address);
    // 256 flash bytes from `address` into `sector` when the answer is ok.
    bool readFlashSector(std::uint32_t address, std::span<std::uint8_t, mtkrecord::kSectorBytes> sector);
    // Programs the 128 bytes at `address` the way the chip kind takes them.
    bool writeFlashBlock(FlashWriteKind kind, std::uint32_t address,
                         std::span<const std::uint8_t, mtkrecord::kBlockBytes> block);
    bool eraseFlash(bool alternateSequence);

private:
    // Sends one request when the driver is open; false, with `answer` as it was, when no open
    // driver took it.
    bool send(MtkRequest request, std::span<const std::uint8_t> input, std::span<std::uint8_t> answer);
    bool okRequest(MtkRequest request, std::span<const std::uint8_t> input = {});

    MtkPortDriver* port_;
    bool open_ = false;
};

// Calls `attempt` until it answers true, at most `tries` times, pausing `pauseMilliseconds`
// on the clock between two tries (on the UI thread its events run meanwhile). True when an
// attempt succeeded.
bool retryUntilOk(Clock& clock, int tries, double pauseMilliseconds, const std::function<bool()>& attempt);

}  // namespace tindle
