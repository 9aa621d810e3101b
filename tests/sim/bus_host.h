// A minimal host for the IDE bus tests: port reads and writes at one channel, with the
// register names and bits the tests state in their own words, and the PIO PACKET protocol
// followed block by block. It shares nothing with the bench's model on purpose.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lowlevel/port_io.h"
#include "system/clock.h"

namespace tindle::sim::test {

// Offsets from the command-block base.
inline constexpr std::uint16_t kDataPort = 0;
inline constexpr std::uint16_t kErrorPort = 1;     // read
inline constexpr std::uint16_t kFeaturesPort = 1;  // write
inline constexpr std::uint16_t kCountPort = 2;     // sector count; interrupt reason on a packet device
inline constexpr std::uint16_t kLbaLowPort = 3;    // sector number
inline constexpr std::uint16_t kLbaMidPort = 4;    // byte count low
inline constexpr std::uint16_t kLbaHighPort = 5;   // byte count high
inline constexpr std::uint16_t kSelectPort = 6;
inline constexpr std::uint16_t kStatusPort = 7;    // read
inline constexpr std::uint16_t kCommandPort = 7;   // write

inline constexpr std::uint8_t kMaster = 0xA0;
inline constexpr std::uint8_t kSlave = 0xB0;

inline constexpr std::uint8_t kBusy = 0x80;
inline constexpr std::uint8_t kReady = 0x40;
inline constexpr std::uint8_t kDataRequest = 0x08;
inline constexpr std::uint8_t kCheck = 0x01;

inline constexpr std::uint8_t kReasonCommand = 0x01;  // CoD
inline constexpr std::uint8_t kReasonToHost = 0x02;   // IO

inline constexpr std::uint8_t kSoftReset = 0x04;  // device control SRST

inline constexpr std::uint8_t kDeviceResetCommand = 0x08;
inline constexpr std::uint8_t kPacketCommand = 0xA0;
inline constexpr std::uint8_t kIdentifyPacketCommand = 0xA1;

struct TaskFile {
    std::uint8_t error = 0;
    std::uint8_t count = 0;
    std::uint8_t lbaLow = 0;
    std::uint8_t lbaMid = 0;
    std::uint8_t lbaHigh = 0;
    std::uint8_t select = 0;
    std::uint8_t status = 0;
};

// One DRQ block of a packet command's data phase as the host saw it.
struct DrqBlock {
    std::uint16_t byteCount = 0;
    std::uint8_t reason = 0;
};

struct PacketRun {
    bool packetAsked = false;      // DRQ came for the command bytes
    std::vector<DrqBlock> blocks;
    std::vector<std::uint8_t> dataIn;  // every byte the device sent
    std::uint8_t status = 0;       // after the last phase
    std::uint8_t error = 0;
    std::uint8_t reason = 0;
    bool timedOut = false;
};

class BusHost {
public:
    BusHost(PortIo& io, Clock& clock, std::uint16_t base = 0x1F0, std::uint16_t control = 0x3F6)
        : io_(io), clock_(clock), base_(base), control_(control) {}

    std::uint8_t in(std::uint16_t offset) { return io_.readByte(static_cast<std::uint16_t>(base_ + offset)); }
    void out(std::uint16_t offset, std::uint8_t value) {
        io_.writeByte(static_cast<std::uint16_t>(base_ + offset), value);
    }
    std::uint16_t inWord() { return io_.readWord(base_); }
    void outWord(std::uint16_t word) { io_.writeWord(base_, word); }
    std::uint8_t alternateStatus() { return io_.readByte(control_); }
    void deviceControl(std::uint8_t value) { io_.writeByte(control_, value); }
    void select(std::uint8_t device) { out(kSelectPort, device); }

    TaskFile taskFile() {
        return {in(kErrorPort), in(kCountPort), in(kLbaLowPort), in(kLbaMidPort),
                in(kLbaHighPort), in(kSelectPort), in(kStatusPort)};
    }

    void pause(double seconds) { clock_.sleepSeconds(seconds); }
    double elapsed(Ticks since) { return clock_.secondsFromTicks(clock_.now() - since); }
    Ticks now() { return clock_.now(); }

    // Reads the status until BSY is clear; false when `seconds` of clock time pass first.
    bool waitNotBusy(double seconds = 2.0) {
        const Ticks end = clock_.now() + clock_.ticksFromSeconds(seconds);
        while ((in(kStatusPort) & kBusy) != 0) {
            if (clock_.now() >= end) {
                return false;
            }
        }
        return true;
    }

    // DEVICE RESET to one position and the wait for it.
    bool deviceReset(std::uint8_t device) {
        select(device);
        out(kCommandPort, kDeviceResetCommand);
        return waitNotBusy();
    }

    // SRST through the device control register.
    bool softReset() {
        deviceControl(kSoftReset);
        pause(0.000005);
        deviceControl(0x00);
        return waitNotBusy();
    }

    // A PACKET command in PIO: the byte count limit goes to LBA mid/high, the 12 command bytes
    // as six words, then every DRQ block is read (data to the host) or written from `dataOut`
    // (zeros past its end) until the device ends the command.
    PacketRun packet(std::uint8_t device, const std::array<std::uint8_t, 12>& cdb, std::uint16_t limit,
                     const std::vector<std::uint8_t>& dataOut = {}) {
        PacketRun run;
        select(device);
        if (!waitNotBusy()) {
            run.timedOut = true;
            return run;
        }
        out(kFeaturesPort, 0x00);
        out(kLbaMidPort, static_cast<std::uint8_t>(limit & 0xFF));
        out(kLbaHighPort, static_cast<std::uint8_t>(limit >> 8));
        out(kCommandPort, kPacketCommand);
        if (!waitNotBusy()) {
            run.timedOut = true;
            return run;
        }
        const std::uint8_t asked = in(kStatusPort);
        run.packetAsked = (asked & (kBusy | kDataRequest | kCheck)) == kDataRequest &&
                          in(kCountPort) == kReasonCommand;
        if ((asked & kDataRequest) == 0) {
            run.status = asked;
            run.error = in(kErrorPort);
            return run;
        }
        for (std::size_t k = 0; k < cdb.size(); k += 2) {
            outWord(static_cast<std::uint16_t>(cdb[k] | (cdb[k + 1] << 8)));
        }
        std::size_t sent = 0;
        for (;;) {
            if (!waitNotBusy()) {
                run.timedOut = true;
                return run;
            }
            const std::uint8_t status = in(kStatusPort);
            if ((status & kDataRequest) == 0) {
                run.status = status;
                run.error = in(kErrorPort);
                run.reason = in(kCountPort);
                return run;
            }
            DrqBlock block{static_cast<std::uint16_t>(in(kLbaMidPort) | (in(kLbaHighPort) << 8)), in(kCountPort)};
            run.blocks.push_back(block);
            for (std::size_t done = 0; done < block.byteCount; done += 2) {
                if ((block.reason & kReasonToHost) != 0) {
                    const std::uint16_t word = inWord();
                    run.dataIn.push_back(static_cast<std::uint8_t>(word & 0xFF));
                    if (done + 1 < block.byteCount) {
                        run.dataIn.push_back(static_cast<std::uint8_t>(word >> 8));
                    }
                } else {
                    const auto at = [&](std::size_t i) { return i < dataOut.size() ? dataOut[i] : std::uint8_t{0}; };
                    outWord(static_cast<std::uint16_t>(at(sent) | (at(sent + 1) << 8)));
                    sent += 2;
                }
            }
        }
    }

    // IDENTIFY PACKET DEVICE: the 256 words.
    std::vector<std::uint16_t> identifyPacket(std::uint8_t device) {
        select(device);
        out(kCommandPort, kIdentifyPacketCommand);
        std::vector<std::uint16_t> words;
        if (!waitNotBusy() || (in(kStatusPort) & kDataRequest) == 0) {
            return words;
        }
        for (int k = 0; k < 256; ++k) {
            words.push_back(inWord());
        }
        return words;
    }

private:
    PortIo& io_;
    Clock& clock_;
    std::uint16_t base_;
    std::uint16_t control_;
};

// An ATA string from IDENTIFY data: two characters per word, the first in the high byte.
inline std::string ataString(const std::vector<std::uint16_t>& words, std::size_t first, std::size_t count) {
    std::string text;
    for (std::size_t k = first; k < first + count && k < words.size(); ++k) {
        text.push_back(static_cast<char>(words[k] >> 8));
        text.push_back(static_cast<char>(words[k] & 0xFF));
    }
    return text;
}

}  // namespace tindle::sim::test
