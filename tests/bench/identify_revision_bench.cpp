// identifyRevision over a full 4 MiB image: the whole-buffer scan that an image file can ask
// for, with the accepted candidate at the very end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "package/image_file.h"
#include "package/package.h"
#include "package/package_template.h"

namespace {

using namespace tindle;
using namespace std::string_literals;

void IdentifyRevisionFullImage(benchmark::State& state) {
    std::vector<std::uint8_t> bytes(kPackageSize);
    const std::span<std::uint8_t, kPackageSize> span(bytes.data(), kPackageSize);
    writePackageTemplate(span);
    Package package(span);
    auto image = package.imageBuffer();
    // Filler that often starts like inquiry data (05h 80h 00h) without completing it, so the
    // scan's early exits are exercised, and skipped form-A candidates every 64 KiB.
    for (std::size_t i = 0; i < image.size(); ++i) {
        const std::uint8_t pattern[] = {0x05, 0x80, 0x00, 0x30, 0x41, 0x42, 0x43, 0x44};
        image[i] = pattern[i % sizeof pattern];
    }
    const std::string skipped = "\x05\x80\x00\x32\x1F\x00\x00\x00TINDLE  BOOT            B100"s;
    for (std::size_t at = 0; at + 64 < image.size(); at += 65536) {
        std::copy(skipped.begin(), skipped.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    }
    const std::string last = "\x05\x80\x00\x32\x1F\x00\x00\x00TINDLE  DEMO DVD-RW DW1 DM02"s;
    std::copy(last.begin(), last.end(), image.end() - static_cast<std::ptrdiff_t>(last.size()));

    for (auto _ : state) {
        benchmark::DoNotOptimize(identifyRevision(package, image.size()));
        benchmark::ClobberMemory();
    }
    if (package.newRevisionText(0).substr(0, 4) != "DM02") state.SkipWithError("revision not found");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(IdentifyRevisionFullImage)->Unit(benchmark::kMillisecond);

}  // namespace
