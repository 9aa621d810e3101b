// The host side of a drive's flash mode for the bench tests: entry (80h) with its parameter, and
// the mailbox's register reads and writes, transfer counts and runs, with the command bytes and
// register addresses the tests state in their own words. It shares nothing with the bench.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/bus_host.h"

namespace tindle::sim::test {

inline constexpr std::uint8_t kEntryParameter = 0x3C;
inline constexpr std::uint8_t kEnterCommand = 0x80;
inline constexpr std::uint8_t kLeaveCommand = 0x81;
inline constexpr std::uint8_t kReadRegisterCommand = 0x00;
inline constexpr std::uint8_t kWriteRegisterCommand = 0x01;
inline constexpr std::uint8_t kCountsCommand = 0x04;
inline constexpr std::uint8_t kRunCommand = 0x05;

// Writes the entry parameter and 80h; the status `wait` seconds later.
inline std::uint8_t enter(BusHost& host, std::uint8_t parameter = kEntryParameter, double wait = 0.05,
                          std::uint8_t device = kMaster) {
    host.select(device);
    host.out(kLbaLowPort, parameter);
    host.out(kCommandPort, kEnterCommand);
    host.pause(wait);
    return host.in(kStatusPort);
}

// The host side of the mailbox, with the register address base and ready status the test
// names for each variant.
struct Mailbox {
    BusHost& host;
    std::uint16_t base;  // register address of transfer-buffer index 0
    std::uint8_t ready;
    std::uint8_t device = kMaster;

    bool waitReady(double seconds = 3.0) {
        const Ticks start = host.now();
        while (host.in(kStatusPort) != ready) {
            if (host.elapsed(start) > seconds) {
                return false;
            }
        }
        return true;
    }
    void address(std::uint16_t index) {
        const auto a = static_cast<std::uint16_t>(base + index);
        host.select(device);
        host.out(kLbaMidPort, static_cast<std::uint8_t>(a & 0xFF));
        host.out(kLbaHighPort, static_cast<std::uint8_t>(a >> 8));
    }
    bool write(std::uint16_t index, std::uint8_t value) {
        address(index);
        host.out(kLbaLowPort, value);
        host.out(kCommandPort, kWriteRegisterCommand);
        return waitReady();
    }
    std::optional<std::uint8_t> read(std::uint16_t index) {
        address(index);
        host.out(kCommandPort, kReadRegisterCommand);
        if (!waitReady()) {
            return std::nullopt;
        }
        return host.in(kLbaLowPort);
    }
    // The count bytes as written to +1, +2, +4 and +5.
    bool counts(const std::array<std::uint8_t, 4>& bytes) {
        host.select(device);
        host.out(kFeaturesPort, bytes[0]);
        host.out(kCountPort, bytes[1]);
        host.out(kLbaMidPort, bytes[2]);
        host.out(kLbaHighPort, bytes[3]);
        host.out(kCommandPort, kCountsCommand);
        return waitReady();
    }
    bool run() {
        host.select(device);
        host.out(kCommandPort, kRunCommand);
        return waitReady();
    }
};

}  // namespace tindle::sim::test
