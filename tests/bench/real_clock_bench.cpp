// The real clock's cost per drive command, beside its reference in the same run: N threads
// (one per drive) each send 200 commands of 2 ms to a simulated drive of their own, first on
// the virtual clock, where only the drives' time passes (the reference), then on the real
// clock. Counters:
//   ratio        real wall time / virtual time: the host's share on top of the drives' time
//   ref_s        the virtual time (seconds); wall_s the real run's wall time
//   cpu_pct      the process's CPU time (user + sys) over the real run's wall time, percent
//   late_us      how late a drive woke after a command's time, on average (microseconds)
// Back-to-back 2 ms commands are the hardest case for the clock: every command ends in a
// wake-up. The whole-run figures of a flash (where erasing and restarts dominate), with their
// goals, come from tools/perf/measure.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/bench.h"
#include "sim/drive_config.h"
#include "system/virtual_clock.h"

namespace tindle {
namespace {

constexpr int kCommands = 200;
constexpr double kCommandSeconds = 0.002;

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What one run of the commands took on its clock, and what the bench reports of it.
struct Run {
    double seconds = 0;     // on the clock the run used
    double cpuSeconds = 0;  // the process's, while the commands ran
    sim::BenchReport report;
};

// `drives` threads of kCommands TEST UNIT READY each, one drive each; the bench is made before
// the clock is read, so that only the commands are timed.
Run runCommands(Clock& clock, int drives) {
    sim::Bench bench(clock);
    for (int k = 0; k < drives; ++k) {
        sim::DriveConfig config = sim::configForKind(sim::DriveKind::Standard);
        config.flashSize = 65536;
        config.timing.command = kCommandSeconds;
        bench.addDrive(config);
    }
    Run run;
    // This thread takes part in the clock while it starts the drives' threads, so that virtual
    // time holds still until every one of them has started.
    Clock::Participant self(clock);
    self.bindToCurrentThread();
    const double cpuBefore = processCpuSeconds();
    const Ticks start = clock.now();
    {
        std::vector<Clock::Thread> threads;
        for (int k = 0; k < drives; ++k) {
            threads.push_back(clock.spawn([&bench, k] {
                auto handle = bench.open("/dev/sr" + std::to_string(k)).handle;
                for (int n = 0; n < kCommands; ++n) {
                    PassThroughRequest request;
                    request.cdb = {0x00};  // TEST UNIT READY
                    request.timeoutSeconds = 10;
                    PassThroughReply reply;
                    handle->execute(request, reply);
                }
            }));
        }
        for (Clock::Thread& thread : threads) {
            thread.join();
        }
    }
    run.seconds = clock.secondsFromTicks(clock.now() - start);
    run.cpuSeconds = processCpuSeconds() - cpuBefore;
    run.report = bench.report();
    return run;
}

void RealClockDrives(benchmark::State& state) {
    const int drives = static_cast<int>(state.range(0));
    double reference = 0;
    double wall = 0;
    double cpu = 0;
    double lateness = 0;
    for (auto _ : state) {
        VirtualClock virtualClock;
        reference += runCommands(virtualClock, drives).seconds;
        const auto realClock = makeRealClock();
        const Run real = runCommands(*realClock, drives);
        wall += real.seconds;
        cpu += real.cpuSeconds;
        lateness += real.report.latenessMeanSeconds;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ratio"] = wall / reference;
    state.counters["ref_s"] = reference / n;
    state.counters["wall_s"] = wall / n;
    state.counters["cpu_pct"] = 100.0 * cpu / wall;
    state.counters["late_us"] = 1e6 * lateness / n;
}
BENCHMARK(RealClockDrives)->Arg(1)->Arg(16)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tindle
