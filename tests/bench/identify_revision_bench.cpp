// identifyRevision over a full 4 MiB image, the whole-buffer scan an image file can ask for,
// with the accepted candidate at the very end. Each run also times a bare memchr walk over the
// same bytes, from one 80h to the next and nothing else: the reference beside the scan's figure.
//   GBps      the scan, 10^9 bytes per second
//   ref_GBps  the memchr walk over the same image
//   ratio     GBps / ref_GBps
// Goal: GBps >= 4 on firmware-like data. Both are timed on the thread's CPU clock, so that other
// work on a loaded machine does not count against them.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "package/image_file.h"
#include "package/package.h"
#include "package/package_template.h"

namespace {

using namespace tindle;
using namespace std::string_literals;

const std::string kBootCandidate = "\x05\x80\x00\x32\x1F\x00\x00\x00TINDLE  BOOT            B100"s;
const std::string kLastCandidate = "\x05\x80\x00\x32\x1F\x00\x00\x00TINDLE  DEMO DVD-RW DW1 DM02"s;

void put(std::span<std::uint8_t> image, std::size_t at, const std::string& bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

// Firmware as a drive's flash holds it: stretches of code (bytes without pattern), erased
// flash (FFh), zero-filled tables and text, in 64 KiB blocks; a boot block's inquiry data
// near the start (skipped) and the firmware's at the end.
void fillFirmwareLike(std::span<std::uint8_t> image) {
    std::uint32_t x = 0x54494E44u;
    const std::string text = "Drive firmware: servo, laser power calibration, OPC table. ";
    for (std::size_t block = 0; block * 65536 < image.size(); ++block) {
        const std::size_t from = block * 65536;
        const std::size_t to = std::min(image.size(), from + 65536);
        for (std::size_t i = from; i < to; ++i) {
            switch (block % 10) {
                case 7:
                    image[i] = 0xFF;
                    break;
                case 8:
                    image[i] = (i % 64) < 48 ? 0x00 : static_cast<std::uint8_t>(i);
                    break;
                case 9:
                    image[i] = static_cast<std::uint8_t>(text[i % text.size()]);
                    break;
                default:
                    x = x * 1664525u + 1013904223u;
                    image[i] = static_cast<std::uint8_t>(x >> 24);
                    break;
            }
        }
    }
    put(image, 0x400, kBootCandidate);
    put(image, image.size() - kLastCandidate.size(), kLastCandidate);
}

// Worst case: filler that starts like inquiry data (05h 80h 00h) every 8 bytes without
// completing it, and skipped form-A candidates every 64 KiB.
void fillNearMisses(std::span<std::uint8_t> image) {
    const std::uint8_t pattern[] = {0x05, 0x80, 0x00, 0x30, 0x41, 0x42, 0x43, 0x44};
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = pattern[i % sizeof pattern];
    }
    for (std::size_t at = 0; at + 64 < image.size(); at += 65536) {
        put(image, at, kBootCandidate);
    }
    put(image, image.size() - kLastCandidate.size(), kLastCandidate);
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void scan(benchmark::State& state, void (*fill)(std::span<std::uint8_t>)) {
    std::vector<std::uint8_t> bytes(kPackageSize);
    const std::span<std::uint8_t, kPackageSize> span(bytes.data(), kPackageSize);
    writePackageTemplate(span);
    Package package(span);
    const auto image = package.imageBuffer();
    fill(image);
    const auto memchrWalk = [&] {
        std::size_t hits = 0;
        const std::uint8_t* p = image.data();
        const std::uint8_t* const end = p + image.size();
        while (const void* hit = std::memchr(p, 0x80, static_cast<std::size_t>(end - p))) {
            ++hits;
            p = static_cast<const std::uint8_t*>(hit) + 1;
        }
        return hits;
    };

    double scanSeconds = 0;
    double referenceSeconds = 0;
    for (auto _ : state) {
        const double t0 = threadCpuSeconds();
        benchmark::DoNotOptimize(identifyRevision(package, image.size()));
        benchmark::ClobberMemory();
        const double t1 = threadCpuSeconds();
        benchmark::DoNotOptimize(memchrWalk());
        benchmark::ClobberMemory();
        const double t2 = threadCpuSeconds();
        scanSeconds += t1 - t0;
        referenceSeconds += t2 - t1;
    }
    if (package.newRevisionText(0).substr(0, 4) != "DM02") state.SkipWithError("revision not found");
    const double bytesScanned = static_cast<double>(state.iterations()) * static_cast<double>(image.size());
    const double gbps = bytesScanned / scanSeconds / 1e9;
    const double refGbps = bytesScanned / referenceSeconds / 1e9;
    state.counters["GBps"] = gbps;
    state.counters["ref_GBps"] = refGbps;
    state.counters["ratio"] = gbps / refGbps;
}

void IdentifyRevisionFirmwareLike(benchmark::State& state) {
    scan(state, fillFirmwareLike);
}
void IdentifyRevisionNearMisses(benchmark::State& state) {
    scan(state, fillNearMisses);
}
BENCHMARK(IdentifyRevisionFirmwareLike)->Unit(benchmark::kMillisecond);
BENCHMARK(IdentifyRevisionNearMisses)->Unit(benchmark::kMillisecond);

}  // namespace
