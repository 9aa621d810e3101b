// The bench's MTK port driver: the MtkPortDriver request set answered over the simulated IDE
// bus (port reads and writes, PCI configuration through CF8h/CFCh, addressing a position,
// probing it, ATAPI identify, soft reset, SET FEATURES, START STOP UNIT) and over the addressed
// drive's debug port onto its parallel flash chip (identification, reads, page writes, byte
// programs, chip erase). Opening, faults of single requests and a record of every request are
// the bench's to steer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lowlevel/mtk_port_driver.h"
#include "sim/clock_lock.h"
#include "sim/mtk_ata_host.h"
#include "sim/mtk_flash_host.h"
#include "system/clock.h"

namespace tindle::sim {

class Bench;

// The request's name as the driver's interface gives it ("IOCTL_MTK_READ_PORT").
std::string_view mtkRequestName(MtkRequest request);
std::optional<MtkRequest> mtkRequestFromName(std::string_view name);

// Requests of one kind fail from the `nth` one (counted from 1 since injection) for `times`
// of them (0: every one from then on). A failed request has no effect: its ok byte (the
// probe's finished word) answers 0. A request without an ok byte (port and PCI access, stopping
// the CD-ROM devices) fails as a call: request() answers false and leaves the answer alone.
struct MtkFault {
    MtkRequest request = MtkRequest::IOCTL_MTK_READ_FLASHMEM;
    std::uint32_t nth = 1;
    std::uint32_t times = 1;
};

// One request as the driver received and answered it.
struct MtkRequestRecord {
    Ticks at = 0;  // when it arrived; unit: ticks of the bench's clock
    MtkRequest request = MtkRequest::IOCTL_MTK_READ_PORT;
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> output;  // the answer as it was given; empty for a failed call
    bool faulted = false;              // an injected fault made it fail
};

struct MtkDriverTiming {
    double flashCycle = 0.000002;  // one bus cycle through the drive's debug port; unit: seconds
    double timeSlice = 0.00005;    // owed cycle time is spent on the clock in slices of this; unit: seconds
};

// Where the driver's requests go now.
struct MtkAddressed {
    std::uint16_t base = 0x1F0;
    std::uint8_t select = 0xA0;
    bool partnerPresent = false;
    // The command cycles of the last flash identification, used by the writes that follow.
    bool alternateCommands = false;
};

class SimMtkPortDriver final : public MtkPortDriver {
public:
    SimMtkPortDriver(Bench& bench, Clock& clock);

    // 0, or access denied (5) while opening is refused or the bench's port access is.
    std::uint32_t open() override;
    std::string refusal() const override;
    bool request(MtkRequest request, std::span<const std::uint8_t> input, std::span<std::uint8_t> output) override;

    // Steering: opening refused with `reason` (empty: allowed again), faults, timing, records.
    void refuseOpening(std::string reason);
    void injectFault(const MtkFault& fault);
    void clearFaults();
    void setTiming(const MtkDriverTiming& timing);
    // Records cost memory (a whole flash read is a request per byte): off until asked for.
    void keepRecords(bool keep);

    // Inspection.
    bool isOpen();
    std::vector<MtkRequestRecord> records();
    std::uint64_t requestCount(MtkRequest request);
    MtkAddressed addressed();

private:
    struct ActiveFault {
        MtkFault fault;
        std::uint32_t seen = 0;
    };

    bool faultHits(MtkRequest request);
    void serve(MtkRequest request, std::span<const std::uint8_t> input, std::span<std::uint8_t> answer);
    void failed(MtkRequest request, std::span<const std::uint8_t> input, std::span<std::uint8_t> answer);
    // Runs `work` on the addressed drive's flash bus; false when nothing answers there.
    bool onFlash(const std::function<void(MtkFlashHost&)>& work);

    Bench& bench_;
    Clock& clock_;
    MtkAtaHost ata_;
    FlashBusTime flashTime_;
    mutable ClockLock serving_;  // one request or one inspection at a time

    std::string refusedWith_;
    bool open_ = false;
    std::string refusal_;
    MtkAddressed addressed_;
    std::vector<ActiveFault> faults_;
    bool keepRecords_ = false;
    std::vector<MtkRequestRecord> records_;
    std::array<std::uint64_t, kMtkRequestCount> counts_{};
};

}  // namespace tindle::sim
