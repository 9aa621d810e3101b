// Host CPU cost of a 2 MiB scheme B download on the simulated drive with the virtual clock:
// what the command layer and the bench spend per MiB when the drive's own time costs nothing.
#include <benchmark/benchmark.h>

#include <ctime>

#include "device/atapi_device.h"
#include "device/flash_profile_store.h"
#include "sim/bench.h"
#include "sim/drive_config.h"
#include "system/virtual_clock.h"

namespace tindle {
namespace {

constexpr std::size_t kImageSize = 2u << 20;

std::vector<std::uint8_t> image() {
    std::vector<std::uint8_t> bytes(kImageSize);
    std::uint32_t x = 7;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void SchemeBDownload(benchmark::State& state) {
    const auto firmware = image();
    const auto profiles = FlashProfileStore::builtIn();
    const auto flags = static_cast<std::uint8_t>(state.range(0));
    const auto blockSize = static_cast<std::uint32_t>(state.range(1));
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        VirtualClock clock;
        sim::Bench bench(clock);
        sim::DriveConfig config = sim::configForKind(sim::DriveKind::Standard);
        config.downloadFlags = flags;
        bench.addDrive(config);
        AtapiDevice device(DeviceContext{bench, clock, {}, profiles ? &*profiles : nullptr});
        device.SetBlockSize(blockSize);
        device.SelectDevice(0);
        state.ResumeTiming();
        const double before = cpuSeconds();
        const bool ok = device.DownloadStandard(firmware, false);
        cpu += cpuSeconds() - before;
        if (!ok) {
            state.SkipWithError("download failed");
            break;
        }
    }
    const double mib = static_cast<double>(kImageSize) / static_cast<double>(1u << 20);
    state.counters["cpu_ms_per_MiB"] =
        benchmark::Counter(cpu * 1000.0 / mib / static_cast<double>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kImageSize));
}

// (download flags, block size): whole image in 64 KiB pieces, and 32 segments of 4 KiB pieces.
BENCHMARK(SchemeBDownload)->Args({0x00, 65536})->Args({0x01, 65536})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace tindle
