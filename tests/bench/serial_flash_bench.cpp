// A serial-flash run programming 512 KiB on the bench, with each chip's datasheet timings and the
// bench's port and mailbox timings: the host CPU time it costs beside the time it models, and
// within that the port accesses' time (1 us each; the host polls the status while the drive and
// the chip are busy, so most of the chip's time is spent polling) and the chip's own busy time
// (each program, erase and status write it carried out, at its datasheet time).
#include <benchmark/benchmark.h>

#include <array>
#include <ctime>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "lowlevel/serial_driver.h"
#include "lowlevel/serial_flash.h"
#include "sim/bench.h"
#include "sim/bench_port_access.h"
#include "sim/spi_flash_chip.h"
#include "system/virtual_clock.h"

namespace tindle {
namespace {

constexpr std::size_t kImageSize = 512 * 1024;

const char* const kParts[] = {"Pm25LV040", "W25X40", "M25P40", "SST25VF040B", "SST25LF040A"};

std::vector<std::uint8_t> image() {
    std::vector<std::uint8_t> bytes(kImageSize);
    std::uint32_t x = 11;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

// Counts each command byte a cycle on the drive's serial bus starts with, on its way to the chip.
class CountingBus final : public sim::SpiDevice {
public:
    CountingBus(std::unique_ptr<sim::SpiDevice> chip, std::shared_ptr<std::array<double, 256>> counts)
        : chip_(std::move(chip)), counts_(std::move(counts)) {}
    void cycle(std::span<const std::uint8_t> out, std::span<std::uint8_t> in) override {
        if (!out.empty()) {
            (*counts_)[out[0]] += 1;
        }
        chip_->cycle(out, in);
    }

private:
    std::unique_ptr<sim::SpiDevice> chip_;
    std::shared_ptr<std::array<double, 256>> counts_;
};

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void SerialFlashProgram512KiB(benchmark::State& state) {
    const sim::SpiFlashPart& part = *sim::findSpiFlashPart(kParts[state.range(0)]);
    state.SetLabel(std::string(part.name));
    const auto firmware = image();
    double cpu = 0;
    double modelled = 0;
    double port = 0;
    double chip = 0;
    double operations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        VirtualClock clock;
        sim::Bench bench(clock);
        sim::DriveConfig config;
        config.ata.seat = sim::IdeSeat{0x1F0, false};
        config.flashSize = part.capacity;
        auto counts = std::make_shared<std::array<double, 256>>();
        const sim::SpiDeviceFactory chipOf = sim::spiFlashChip(part);
        config.flashMode.serialBus = [chipOf, counts](std::span<std::uint8_t> flash, Clock& chipClock) {
            return std::make_unique<CountingBus>(chipOf(flash, chipClock), counts);
        };
        sim::SimDrive& drive = bench.addDrive(config);
        TSerialDriver driver(clock, std::make_unique<sim::BenchPortAccess>(bench), std::make_unique<SerialFlash>(clock));
        driver.CreatePortAccess();
        driver.ScanPorts(true);
        driver.SetImage(firmware.data(), static_cast<std::uint32_t>(firmware.size()));
        const std::uint64_t accessesBefore = bench.bus().accesses();
        const Ticks start = clock.now();
        state.ResumeTiming();
        const double before = cpuSeconds();
        const bool ok = driver.Flash(true);
        cpu += cpuSeconds() - before;
        state.PauseTiming();
        modelled += clock.secondsFromTicks(clock.now() - start);
        port += static_cast<double>(bench.bus().accesses() - accessesBefore) * sim::BusTiming{}.portAccess;
        operations += static_cast<double>(drive.mailboxOperations());
        for (const sim::SpiCommand& command : part.commands) {
            chip += (*counts)[command.opcode] * command.seconds;
        }
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError(("result code " + std::to_string(driver.ResultCode())).c_str());
            break;
        }
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["cpu_s"] = benchmark::Counter(cpu / runs);
    state.counters["modelled_s"] = benchmark::Counter(modelled / runs);
    state.counters["port_s"] = benchmark::Counter(port / runs);
    state.counters["chip_s"] = benchmark::Counter(chip / runs);
    state.counters["mailbox_ops"] = benchmark::Counter(operations / runs);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kImageSize));
}

BENCHMARK(SerialFlashProgram512KiB)
    ->DenseRange(0, static_cast<int>(std::size(kParts)) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace tindle
