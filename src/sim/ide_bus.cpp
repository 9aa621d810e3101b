// Port decoding, the bus's own lock and the time each access costs.
#include "sim/ide_bus.h"

#include <algorithm>
#include <utility>

namespace tindle::sim {
namespace {

struct LegacyChannel {
    std::uint16_t command;
    std::uint16_t control;
};
constexpr LegacyChannel kLegacyChannels[] = {{0x1F0, 0x3F6}, {0x170, 0x376}};

bool within(std::uint16_t port, std::uint16_t first, std::uint16_t count) {
    return port >= first && port - first < count;
}

}  // namespace

// Holds the bus for one port access; the time it costs is spent after the bus is let go.
class IdeBus::Access {
public:
    explicit Access(IdeBus& bus) : bus_(bus) {
        bus_.lock();
        bus_.accesses_.fetch_add(1, std::memory_order_relaxed);
        bus_.owed_ += bus_.accessCost_;
        if (bus_.owed_ >= bus_.timeSlice_) {
            pay_ = std::exchange(bus_.owed_, 0);
        }
    }
    ~Access() {
        bus_.unlock();
        if (pay_ > 0) {
            bus_.clock_.sleepUntil(bus_.clock_.now() + pay_);
        }
    }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

private:
    IdeBus& bus_;
    Ticks pay_ = 0;
};

IdeBus::IdeBus(Clock& clock) : clock_(clock) {
    for (const LegacyChannel& legacy : kLegacyChannels) {
        channels_.push_back(std::make_unique<IdeChannel>(legacy.command, legacy.control));
    }
    setTiming({});
}

void IdeBus::setTiming(BusTiming timing) {
    accessCost_ = clock_.ticksFromSeconds(timing.portAccess);
    timeSlice_ = std::max(clock_.ticksFromSeconds(timing.timeSlice), accessCost_);
}

void IdeBus::refuse(std::string reason) {
    refusal_ = reason.empty() ? std::string("port access refused") : std::move(reason);
}

IdeChannel* IdeBus::addChannel(std::uint16_t commandBase, std::optional<std::uint16_t> controlPort) {
    const auto taken = [&](std::uint16_t port) { return decode(port).channel != nullptr; };
    for (std::uint16_t k = 0; k < kCommandBlockPorts; ++k) {
        if (commandBase > 0xFFFF - k || taken(static_cast<std::uint16_t>(commandBase + k))) {
            return nullptr;
        }
    }
    if (controlPort && (taken(*controlPort) || within(*controlPort, commandBase, kCommandBlockPorts))) {
        return nullptr;
    }
    channels_.push_back(std::make_unique<IdeChannel>(commandBase, controlPort));
    return channels_.back().get();
}

IdeChannel* IdeBus::channel(std::uint16_t commandBase) {
    for (const auto& c : channels_) {
        if (c->commandBase() == commandBase) {
            return c.get();
        }
    }
    return nullptr;
}

PortDevice* IdeBus::deviceAt(std::uint16_t port, unsigned bytes) const {
    for (PortDevice* d : devices_) {
        if (d->decodes(port, bytes)) {
            return d;
        }
    }
    return nullptr;
}

IdeBus::Decoded IdeBus::decode(std::uint16_t port) const {
    for (const auto& c : channels_) {
        if (within(port, c->commandBase(), kCommandBlockPorts)) {
            return {c.get(), false, static_cast<TaskRegister>(port - c->commandBase())};
        }
        if (c->controlPort() == port) {
            return {c.get(), true, TaskRegister::Data};
        }
    }
    return {};
}

void IdeBus::lock() {
    // Uncontended, a flag. A thread that finds the bus held waits on the clock, so that virtual
    // time can move on for the holder if it waits for the drive.
    bool expected = false;
    if (held_.compare_exchange_strong(expected, true)) {
        return;
    }
    waiting_.fetch_add(1);
    for (;;) {
        clock_.wait([this] { return !held_.load(); }, std::nullopt);
        expected = false;
        if (held_.compare_exchange_strong(expected, true)) {
            break;
        }
    }
    waiting_.fetch_sub(1);
}

void IdeBus::unlock() {
    held_.store(false);
    if (waiting_.load() > 0) {
        clock_.notify([] {});
    }
}

std::uint8_t IdeBus::byteAt(std::uint16_t port) {
    const Decoded d = decode(port);
    if (d.channel == nullptr) {
        return 0xFF;
    }
    if (d.control) {
        return d.channel->readAlternateStatus();
    }
    if (d.reg == TaskRegister::Data) {
        return static_cast<std::uint8_t>(d.channel->readData() & 0xFFu);
    }
    return d.channel->readRegister(d.reg);
}

void IdeBus::byteTo(std::uint16_t port, std::uint8_t value) {
    const Decoded d = decode(port);
    if (d.channel == nullptr) {
        return;
    }
    if (d.control) {
        return d.channel->writeDeviceControl(value);
    }
    if (d.reg == TaskRegister::Data) {
        return d.channel->writeData(value);
    }
    d.channel->writeRegister(d.reg, value);
}

std::uint16_t IdeBus::wordAt(std::uint16_t port) {
    const Decoded d = decode(port);
    if (d.channel != nullptr && !d.control && d.reg == TaskRegister::Data) {
        return d.channel->readData();
    }
    // An 8-bit register read as a word: the cycle is split into its two byte ports.
    const std::uint8_t low = byteAt(port);
    const std::uint8_t high = byteAt(static_cast<std::uint16_t>(port + 1));
    return static_cast<std::uint16_t>(low | (high << 8));
}

void IdeBus::wordTo(std::uint16_t port, std::uint16_t value) {
    const Decoded d = decode(port);
    if (d.channel != nullptr && !d.control && d.reg == TaskRegister::Data) {
        return d.channel->writeData(value);
    }
    byteTo(port, static_cast<std::uint8_t>(value & 0xFFu));
    byteTo(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

std::uint8_t IdeBus::readByte(std::uint16_t port) {
    if (!ready()) {
        return 0;
    }
    const Access access(*this);
    if (PortDevice* d = deviceAt(port, 1)) {
        return static_cast<std::uint8_t>(d->read(port, 1));
    }
    return byteAt(port);
}

std::uint16_t IdeBus::readWord(std::uint16_t port) {
    if (!ready()) {
        return 0;
    }
    const Access access(*this);
    if (PortDevice* d = deviceAt(port, 2)) {
        return static_cast<std::uint16_t>(d->read(port, 2));
    }
    return wordAt(port);
}

std::uint32_t IdeBus::readDword(std::uint16_t port) {
    if (!ready()) {
        return 0;
    }
    // 32-bit PIO on the data port is two word transfers; elsewhere two word-sized halves.
    const Access access(*this);
    if (PortDevice* device = deviceAt(port, 4)) {
        return device->read(port, 4);
    }
    const Decoded d = decode(port);
    const bool data = d.channel != nullptr && !d.control && d.reg == TaskRegister::Data;
    const std::uint16_t low = wordAt(port);
    const std::uint16_t high = wordAt(data ? port : static_cast<std::uint16_t>(port + 2));
    return low | (std::uint32_t{high} << 16);
}

void IdeBus::writeByte(std::uint16_t port, std::uint8_t value) {
    if (!ready()) {
        return;
    }
    const Access access(*this);
    if (PortDevice* d = deviceAt(port, 1)) {
        return d->write(port, 1, value);
    }
    byteTo(port, value);
}

void IdeBus::writeWord(std::uint16_t port, std::uint16_t value) {
    if (!ready()) {
        return;
    }
    const Access access(*this);
    if (PortDevice* d = deviceAt(port, 2)) {
        return d->write(port, 2, value);
    }
    wordTo(port, value);
}

void IdeBus::writeDword(std::uint16_t port, std::uint32_t value) {
    if (!ready()) {
        return;
    }
    const Access access(*this);
    if (PortDevice* device = deviceAt(port, 4)) {
        return device->write(port, 4, value);
    }
    const Decoded d = decode(port);
    const bool data = d.channel != nullptr && !d.control && d.reg == TaskRegister::Data;
    wordTo(port, static_cast<std::uint16_t>(value & 0xFFFFu));
    wordTo(data ? port : static_cast<std::uint16_t>(port + 2), static_cast<std::uint16_t>(value >> 16));
}

}  // namespace tindle::sim
