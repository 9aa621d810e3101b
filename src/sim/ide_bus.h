// The bench's port I/O: the IDE channels at their command blocks and control ports behind the
// PortIo seam, and the other port devices attached to it (the PCI configuration mechanism).
// Ports that nothing decodes read FFh (bytes) and FFFFh (words). Every access
// costs modelled time on the clock, as an ISA-speed I/O cycle does, so a host that polls a
// status register without pausing still sees time pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lowlevel/port_io.h"
#include "sim/ide_channel.h"
#include "sim/port_device.h"
#include "system/clock.h"

namespace tindle::sim {

struct BusTiming {
    double portAccess = 0.000001;  // one port access; unit: seconds
    // The time owed for accesses is spent on the clock in slices of this much, so that a
    // polling host costs few clock waits (and few real sleeps on the real clock). Unit: seconds.
    double timeSlice = 0.00005;
};

class IdeBus final : public PortIo {
public:
    // The two legacy channels (1F0h/3F6h and 170h/376h) are always there.
    explicit IdeBus(Clock& clock);

    // A channel of an add-in controller. Null when its ports overlap another channel's.
    IdeChannel* addChannel(std::uint16_t commandBase, std::optional<std::uint16_t> controlPort);
    IdeChannel* channel(std::uint16_t commandBase);
    const std::vector<std::unique_ptr<IdeChannel>>& channels() const { return channels_; }
    // A device that answers the accesses it decodes before the channels do. It must outlive
    // the bus's use.
    void attach(PortDevice& device) { devices_.push_back(&device); }

    void setTiming(BusTiming timing);
    // The kernel refuses port access: not ready, reads answer 0, writes do nothing.
    void refuse(std::string reason);

    bool ready() const override { return refusal_.empty(); }
    std::string refusal() const override { return refusal_; }
    std::uint8_t readByte(std::uint16_t port) override;
    std::uint16_t readWord(std::uint16_t port) override;
    std::uint32_t readDword(std::uint16_t port) override;
    void writeByte(std::uint16_t port, std::uint8_t value) override;
    void writeWord(std::uint16_t port, std::uint16_t value) override;
    void writeDword(std::uint16_t port, std::uint32_t value) override;

    // Port accesses so far (unit: accesses).
    std::uint64_t accesses() const { return accesses_.load(); }

private:
    class Access;
    struct Decoded {
        IdeChannel* channel = nullptr;
        bool control = false;
        TaskRegister reg = TaskRegister::Data;
    };

    Decoded decode(std::uint16_t port) const;
    PortDevice* deviceAt(std::uint16_t port, unsigned bytes) const;
    std::uint8_t byteAt(std::uint16_t port);
    void byteTo(std::uint16_t port, std::uint8_t value);
    std::uint16_t wordAt(std::uint16_t port);
    void wordTo(std::uint16_t port, std::uint16_t value);
    void lock();
    void unlock();

    Clock& clock_;
    std::vector<std::unique_ptr<IdeChannel>> channels_;
    std::vector<PortDevice*> devices_;
    std::string refusal_;
    Ticks accessCost_ = 0;
    Ticks timeSlice_ = 0;
    Ticks owed_ = 0;  // written while the bus is held
    std::atomic<bool> held_{false};
    std::atomic<int> waiting_{0};
    std::atomic<std::uint64_t> accesses_{0};
};

}  // namespace tindle::sim
