// Serial-bus devices for the bench tests: one that records each chip-select cycle and answers
// a counting pattern, and a bare flash that reads (03h) and stores (02h) bytes of the drive's
// flash array, so a test can show that the mailbox reaches the same bytes as the pass-through.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/spi_device.h"

namespace tindle::sim::test {

struct SpiCycle {
    std::vector<std::uint8_t> out;
    std::size_t inCount = 0;
};

// Answers byte i of a cycle's input with C0h + i.
class RecordingSpi final : public SpiDevice {
public:
    explicit RecordingSpi(std::shared_ptr<std::vector<SpiCycle>> log) : log_(std::move(log)) {}
    void cycle(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) override {
        log_->push_back({{out.begin(), out.end()}, in.size()});
        for (std::size_t i = 0; i < in.size(); ++i) {
            in[i] = static_cast<std::uint8_t>(0xC0 + i);
        }
    }

private:
    std::shared_ptr<std::vector<SpiCycle>> log_;
};

// 03h and a 24-bit address: read from there; 02h, an address and data: store the data there.
class BareFlash final : public SpiDevice {
public:
    explicit BareFlash(std::span<std::uint8_t> flash) : flash_(flash) {}
    void cycle(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) override {
        if (out.size() < 4) {
            return;
        }
        std::size_t address = (std::size_t{out[1]} << 16) | (std::size_t{out[2]} << 8) | out[3];
        if (out[0] == 0x03) {
            for (std::uint8_t& b : in) {
                b = address < flash_.size() ? flash_[address++] : std::uint8_t{0xFF};
            }
        } else if (out[0] == 0x02) {
            for (std::size_t i = 4; i < out.size() && address < flash_.size(); ++i) {
                flash_[address++] = out[i];
            }
        }
    }

private:
    std::span<std::uint8_t> flash_;
};

inline SpiDeviceFactory recordingBus(std::shared_ptr<std::vector<SpiCycle>> log) {
    return [log](std::span<std::uint8_t>, Clock&) { return std::make_unique<RecordingSpi>(log); };
}

inline SpiDeviceFactory bareFlash() {
    return [](std::span<std::uint8_t> flash, Clock&) { return std::make_unique<BareFlash>(flash); };
}

}  // namespace tindle::sim::test
