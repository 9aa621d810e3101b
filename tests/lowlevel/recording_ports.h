// A PortIo that passes every access on to the bench's bus and records it, with the port and the
// value read or written, so that a test can state the register bytes it expects in its own
// words. Register names here are the tests' own, not the code's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "lowlevel/port_io.h"
#include "system/clock.h"

namespace tindle::test {

// Offsets of the task-file registers from a command block, as the ATA standard names them.
enum Register : std::uint16_t {
    kDataReg = 0,
    kFeaturesReg = 1,  // write; error when read
    kCountReg = 2,     // write; interrupt reason when read
    kSectorReg = 3,
    kCountLowReg = 4,
    kCountHighReg = 5,
    kDeviceReg = 6,
    kCommandReg = 7,  // write; status when read
};

constexpr std::uint16_t at(std::uint16_t base, Register reg) { return static_cast<std::uint16_t>(base + reg); }

struct Access {
    enum class Kind : std::uint8_t { InByte, OutByte, InWord, OutWord, InDword, OutDword };
    Kind kind = Kind::InByte;
    std::uint16_t port = 0;
    std::uint32_t value = 0;
    friend bool operator==(const Access&, const Access&) = default;
};

inline Access inb(std::uint16_t port, std::uint8_t value) { return {Access::Kind::InByte, port, value}; }
inline Access outb(std::uint16_t port, std::uint8_t value) { return {Access::Kind::OutByte, port, value}; }
inline Access inw(std::uint16_t port, std::uint16_t value) { return {Access::Kind::InWord, port, value}; }
inline Access outw(std::uint16_t port, std::uint16_t value) { return {Access::Kind::OutWord, port, value}; }

inline void PrintTo(const Access& access, std::ostream* os) {
    static const char* const kNames[] = {"inb", "outb", "inw", "outw", "inl", "outl"};
    char text[48];
    std::snprintf(text, sizeof text, "%s %04X=%02X", kNames[static_cast<int>(access.kind)],
                  static_cast<unsigned>(access.port), static_cast<unsigned>(access.value));
    *os << text;
}

class RecordingPorts final : public PortIo {
public:
    // With a clock, each access's reading of it (taken before the access) goes to `times`.
    explicit RecordingPorts(PortIo& inner, Clock* clock = nullptr) : inner_(inner), clock_(clock) {}

    bool ready() const override { return inner_.ready(); }
    std::string refusal() const override { return inner_.refusal(); }
    std::uint8_t readByte(std::uint16_t port) override {
        stamp();
        const std::uint8_t value = inner_.readByte(port);
        log.push_back(inb(port, value));
        return value;
    }
    std::uint16_t readWord(std::uint16_t port) override {
        stamp();
        const std::uint16_t value = inner_.readWord(port);
        log.push_back(inw(port, value));
        return value;
    }
    std::uint32_t readDword(std::uint16_t port) override {
        stamp();
        const std::uint32_t value = inner_.readDword(port);
        log.push_back({Access::Kind::InDword, port, value});
        return value;
    }
    void writeByte(std::uint16_t port, std::uint8_t value) override {
        stamp();
        log.push_back(outb(port, value));
        inner_.writeByte(port, value);
    }
    void writeWord(std::uint16_t port, std::uint16_t value) override {
        stamp();
        log.push_back(outw(port, value));
        inner_.writeWord(port, value);
    }
    void writeDword(std::uint16_t port, std::uint32_t value) override {
        stamp();
        log.push_back({Access::Kind::OutDword, port, value});
        inner_.writeDword(port, value);
    }

    // The accesses after the first one equal to `marker` (none when it never came).
    std::vector<Access> after(const Access& marker) const {
        const auto found = std::find(log.begin(), log.end(), marker);
        return found == log.end() ? std::vector<Access>{} : std::vector<Access>(found + 1, log.end());
    }
    // The accesses after the first contiguous run equal to `run` (none when it never came).
    std::vector<Access> afterRun(const std::vector<Access>& run) const {
        const auto found = std::search(log.begin(), log.end(), run.begin(), run.end());
        return found == log.end() ? std::vector<Access>{}
                                  : std::vector<Access>(found + static_cast<long>(run.size()), log.end());
    }
    // Only the writes (bytes and words) among `accesses`.
    static std::vector<Access> writes(const std::vector<Access>& accesses) {
        std::vector<Access> out;
        std::copy_if(accesses.begin(), accesses.end(), std::back_inserter(out), [](const Access& a) {
            return a.kind == Access::Kind::OutByte || a.kind == Access::Kind::OutWord;
        });
        return out;
    }
    // How many accesses equal `access`.
    std::size_t count(const Access& access) const {
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), access));
    }
    // Whether any access reached first..last.
    bool touched(std::uint16_t first, std::uint16_t last) const {
        return std::any_of(log.begin(), log.end(), [&](const Access& a) { return a.port >= first && a.port <= last; });
    }

    std::vector<Access> log;
    std::vector<Ticks> times;  // with a clock: when each access of `log` was made

private:
    void stamp() {
        if (clock_ != nullptr) {
            times.push_back(clock_->now());
        }
    }

    PortIo& inner_;
    Clock* clock_;
};

}  // namespace tindle::test
