// A minimal host for the bench tests: sends raw CDBs that the tests spell out and reads the
// outcome back. It shares nothing with the real command layer on purpose.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "device/scsi_pass_through.h"
#include "system/clock.h"

namespace tindle::sim::test {

using Cdb = std::array<std::uint8_t, 12>;

struct Outcome {
    bool delivered = false;
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    std::vector<std::uint8_t> data;  // data-in as the host buffer holds it afterwards

    bool good() const { return delivered && key == 0 && asc == 0 && ascq == 0; }
    bool is(std::uint8_t k, std::uint8_t a, std::uint8_t q) const {
        return delivered && key == k && asc == a && ascq == q;
    }
    std::string text() const { return std::string(data.begin(), data.end()); }
};

// `target` is a SimDrive or a DriveHandle: anything with execute(request, reply).
template <typename Target>
Outcome send(Target& target, const Cdb& cdb, DataDirection direction, std::vector<std::uint8_t> data,
             std::uint32_t timeoutSeconds = 120) {
    PassThroughRequest request;
    request.cdb = cdb;
    request.direction = direction;
    request.data = data;
    request.timeoutSeconds = timeoutSeconds;
    PassThroughReply reply;
    Outcome out;
    out.delivered = target.execute(request, reply);
    out.key = reply.sense[2] & 0x0F;
    out.asc = reply.sense[12];
    out.ascq = reply.sense[13];
    out.data = std::move(data);
    return out;
}

template <typename Target>
Outcome none(Target& target, const Cdb& cdb) {
    return send(target, cdb, DataDirection::None, {});
}

template <typename Target>
Outcome in(Target& target, const Cdb& cdb, std::size_t length) {
    return send(target, cdb, DataDirection::In, std::vector<std::uint8_t>(length, 0));
}

template <typename Target>
Outcome out(Target& target, const Cdb& cdb, std::vector<std::uint8_t> data) {
    return send(target, cdb, DataDirection::Out, std::move(data));
}

// Big-endian field writers for CDBs.
inline void put16(Cdb& cdb, std::size_t at, std::uint32_t v) {
    cdb[at] = static_cast<std::uint8_t>(v >> 8);
    cdb[at + 1] = static_cast<std::uint8_t>(v);
}
inline void put24(Cdb& cdb, std::size_t at, std::uint32_t v) {
    cdb[at] = static_cast<std::uint8_t>(v >> 16);
    put16(cdb, at + 1, v & 0xFFFFu);
}
inline void put32(Cdb& cdb, std::size_t at, std::uint32_t v) {
    put16(cdb, at, v >> 16);
    put16(cdb, at + 2, v & 0xFFFFu);
}

inline constexpr Cdb kTestUnitReady{0x00};

// TEST UNIT READY every 0.3 s until it is good or reports something other than becoming
// ready or unit attention; at most `seconds` of clock time.
template <typename Target>
Outcome waitReady(Target& target, Clock& clock, double seconds = 120.0) {
    const Ticks end = clock.now() + clock.ticksFromSeconds(seconds);
    for (;;) {
        Outcome o = none(target, kTestUnitReady);
        const bool waiting = o.is(0x02, 0x04, 0x01) || (o.delivered && o.key == 0x06);
        if (!waiting || clock.now() >= end) {
            return o;
        }
        clock.sleepSeconds(0.3);
    }
}

// Random bytes from a fixed seed (a 32-bit LCG), so images are the same every run.
inline std::vector<std::uint8_t> noise(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = seed * 2654435761u + 1u;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

// A firmware image of `size` bytes that carries standard INQUIRY data with `revision` at
// `at`: 05h 80h 00h 32h 5Bh, vendor at +8, product at +16, revision at +32.
inline std::vector<std::uint8_t> firmwareImage(std::size_t size, const std::string& revision, std::uint32_t seed,
                                               std::size_t at = 0x1000) {
    std::vector<std::uint8_t> image = noise(size, seed);
    const std::string text = "SIMDRIVEDVD-RW SIM      " + revision;
    const std::array<std::uint8_t, 5> head{0x05, 0x80, 0x00, 0x32, 0x5B};
    std::copy(head.begin(), head.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(at + 5), 3, std::uint8_t{0});
    std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(at + 8));
    return image;
}

}  // namespace tindle::sim::test
