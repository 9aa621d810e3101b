// Flash command sequences of the simulated port driver, after the JEDEC byte-wide command set
// the parts' datasheets share.
#include "sim/mtk_flash_host.h"

#include <algorithm>

namespace tindle::sim {
namespace {

constexpr std::uint8_t kIdentify = 0x90;
constexpr std::uint8_t kReset = 0xF0;
constexpr std::uint8_t kProgram = 0xA0;
constexpr std::uint8_t kEraseSetup = 0x80;
constexpr std::uint8_t kChipErase = 0x10;
constexpr std::uint8_t kToggleBit = 0x40;  // DQ6

// Waits; unit: seconds. Generous beside the parts' maximum times (a byte 150 us, a page 10 ms,
// a chip erase 64 s on the slowest part).
constexpr double kIdentifyPause = 0.00001;  // the Winbond parts ask 10 us after the entry and exit
constexpr double kByteWait = 0.001;
constexpr double kPageWait = 0.05;
constexpr double kEraseWait = 120.0;
constexpr double kPagePoll = 0.0001;
constexpr double kErasePoll = 0.001;

}  // namespace

FlashBusTime::FlashBusTime(Clock& clock, double cycleSeconds, double sliceSeconds)
    : clock_(clock), cycle_(clock.ticksFromSeconds(cycleSeconds)), slice_(clock.ticksFromSeconds(sliceSeconds)) {}

void FlashBusTime::setCosts(double cycleSeconds, double sliceSeconds) {
    cycle_ = clock_.ticksFromSeconds(cycleSeconds);
    slice_ = clock_.ticksFromSeconds(sliceSeconds);
}

void FlashBusTime::cycle() {
    owed_ += cycle_;
    if (owed_ >= slice_) {
        payOwed();
    }
}

void FlashBusTime::payOwed() {
    if (owed_ > 0) {
        clock_.sleepUntil(clock_.now() + owed_);
        owed_ = 0;
    }
}

void FlashBusTime::pause(double seconds) {
    payOwed();
    clock_.sleepUntil(clock_.now() + clock_.ticksFromSeconds(seconds));
}

std::uint8_t MtkFlashHost::read(std::uint32_t address) {
    time_.cycle();
    return chip_.read(address);
}

void MtkFlashHost::write(std::uint32_t address, std::uint8_t value) {
    time_.cycle();
    chip_.write(address, value);
}

void MtkFlashHost::command(const FlashCommandSet& set, std::uint8_t code) {
    write(set.unlock1, 0xAA);
    write(set.unlock2, 0x55);
    write(set.unlock1, code);
}

std::array<std::uint8_t, 2> MtkFlashHost::identify(const FlashCommandSet& set) {
    command(set, kReset);  // from whatever mode the chip was left in
    command(set, kIdentify);
    time_.pause(kIdentifyPause);
    const std::array<std::uint8_t, 2> ids{read(0), read(set.deviceIdAddress)};
    command(set, kReset);
    time_.pause(kIdentifyPause);
    return ids;
}

bool MtkFlashHost::waitReady(std::uint32_t address, double seconds, double pause) {
    time_.payOwed();
    Clock& clock = time_.clock();
    const Ticks deadline = clock.now() + clock.ticksFromSeconds(seconds);
    for (;;) {
        const std::uint8_t first = read(address);
        const std::uint8_t second = read(address);
        if (((first ^ second) & kToggleBit) == 0) {
            return true;
        }
        time_.payOwed();
        if (clock.now() >= deadline) {
            return false;
        }
        if (pause > 0) {
            time_.pause(pause);
        }
    }
}

bool MtkFlashHost::writePage(std::uint32_t address, std::span<const std::uint8_t> bytes, const FlashCommandSet& set) {
    command(set, kProgram);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        write(address + static_cast<std::uint32_t>(i), bytes[i]);
    }
    return waitReady(address, kPageWait, kPagePoll);
}

bool MtkFlashHost::programBytes(std::uint32_t address, std::span<const std::uint8_t> bytes, const FlashCommandSet& set) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto at = address + static_cast<std::uint32_t>(i);
        command(set, kProgram);
        write(at, bytes[i]);
        if (!waitReady(at, kByteWait, 0.0)) {
            return false;
        }
    }
    return true;
}

bool MtkFlashHost::eraseChip(const FlashCommandSet& set) {
    command(set, kEraseSetup);
    command(set, kChipErase);
    return waitReady(0, kEraseWait, kErasePoll);
}

}  // namespace tindle::sim
