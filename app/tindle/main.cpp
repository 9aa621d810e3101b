// The tindle program: checks the package it carries, builds the platform (the real Linux
// drives and system, or a simulated bench), picks the window backend and runs the update.
// The exit status is the low 8 bits of the exit code.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock_choice.h"
#include "device/flash_profile_store.h"
#include "device/trace_pass_through.h"
#include "embedded_package.h"
#include "lowlevel/port_trace.h"
#include "package/package.h"
#include "package/package_digest.h"
#include "package/package_validation.h"
#include "platform/linux/linux_change_restorers.h"
#include "platform/linux/linux_port_access.h"
#include "platform/linux/linux_process_identity.h"
#include "platform/linux/linux_scsi_pass_through.h"
#include "platform/linux/linux_signal_stops.h"
#include "platform/linux/linux_system_services.h"
#include "platform_choice.h"
#include "program_info.h"
#include "run_log.h"
#include "sim/bench.h"
#include "sim/bench_port_access.h"
#include "sim/sim_system_services.h"
#include "system/change_journal.h"
#include "system/virtual_clock.h"
#include "ui/toolkit/backend_choice.h"
#include "ui/toolkit/headless_toolkit.h"
#include "workflow/exit_code.h"
#include "workflow/program_entry.h"
#include "workflow/run_report.h"
#ifdef TINDLE_WITH_QT
#include "platform/qt/qt_display_probe.h"
#include "platform/qt/qt_toolkit.h"
#endif

namespace {

// What the digest check found: whether the run may go on, and a line for stderr (a refusal or
// a warning), empty when none.
struct DigestVerdict {
    bool runs = false;
    std::string line;
};

// The digest check comes first: a package whose bytes changed on the way may still look
// well formed, and would flash wrong firmware.
DigestVerdict checkDigest() {
    using namespace tindle;
    const DigestCheck check = checkPackageDigest(embeddedPackage(), embeddedDigestRecord());
    switch (check.state) {
        case DigestState::Holds:
            return {true, {}};
        case DigestState::Missing:
            return {true, "tindle: warning: the package carries no digest (it was not built by tindle-pack), so "
                          "damage to it cannot be detected"};
        case DigestState::Mismatch:
            return {false, "tindle: damaged package: its contents do not match the SHA-256 digest recorded when it "
                           "was built"};
        case DigestState::Unreadable:
            return {false, "tindle: damaged package: its digest record is damaged"};
        case DigestState::Unavailable:
            return {false, "tindle: cannot check the package: SHA-256 is not available"};
    }
    return {false, "tindle: cannot check the package"};
}

std::optional<std::string_view> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string_view(value);
}

// The program as a later start finds it again: the running executable, whatever the command
// line called it (a relative name would be looked up from wherever that start runs).
std::string programPath(const char* argv0) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && self.is_absolute()) {
        return self.string();
    }
    if (argv0 == nullptr || *argv0 == '\0') {
        return {};
    }
    const std::filesystem::path absolute = std::filesystem::absolute(argv0, error);
    return error ? std::string() : absolute.lexically_normal().string();
}

#ifdef TINDLE_WITH_QT
constexpr bool kQtBuilt = true;
#else
constexpr bool kQtBuilt = false;
#endif

}  // namespace

int main(int argc, char** argv) {
    using namespace tindle;
    // First of all, before any other thread exists (they inherit it): the signals that ask the
    // program to end are read as requests, so that a flash in progress is never cut short.
    linux_platform::SignalStops signalStops;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    switch (infoRequest(arguments)) {
        case InfoRequest::Help:
            std::cout << helpText();
            return 0;
        case InfoRequest::Version:
            std::cout << versionText();
            return 0;
        case InfoRequest::None:
            break;
    }
    RunLogFile runLog(environment("TINDLE_LOG"), std::cerr);
    RunReport::Sinks sinks;
    sinks.logTag = RunLogFile::tag();
    if (runLog.open()) {
        sinks.log = [&runLog](std::string_view line) { runLog.append(line); };
    }
    // A run refused before it starts: one line on stderr, and its record in the run log.
    const auto refuse = [&sinks](const std::string& line) {
        std::cerr << line << "\n";
        RunReport early(sinks);
        early.started("(not read)");
        early.refused(line);
        early.ended(codeOf(ExitCode::Refused));
        return codeOf(ExitCode::Refused);
    };

    const DigestVerdict digest = checkDigest();
    if (!digest.runs) {
        return refuse(digest.line);
    }
    if (!digest.line.empty()) {
        std::cerr << digest.line << "\n";
    }
    Package package(embeddedPackage());
    if (const auto fault = validatePackage(package)) {
        return refuse("tindle: " + fault->message);
    }
    const PlatformChoice platform = choosePlatform(environment("TINDLE_PLATFORM"));
    if (!platform.error.empty()) {
        return refuse("tindle: " + platform.error);
    }
    const toolkit::BackendEnvironment backendEnvironment = toolkit::processEnvironment(kQtBuilt);
    if (const auto refusal = toolkit::backendRefusal(backendEnvironment)) {
        return refuse("tindle: " + *refusal);
    }
    toolkit::BackendChoice backend = toolkit::chooseBackend(backendEnvironment);
#ifdef TINDLE_WITH_QT
    // Qt ends the process when it finds no display: ask first, and fall back to the console.
    if (backend == toolkit::BackendChoice::Qt) {
        const toolkit::DisplayProbe probe =
            toolkit::probeDisplay(toolkit::processDisplayEnvironment(), toolkit::systemDisplayReach());
        if (!probe.reachable) {
            std::cerr << "tindle: no display can be reached (" << probe.why << "); the windows run in the console\n";
            backend = toolkit::BackendChoice::Console;
        } else if (!probe.qtPlatform.empty()) {
            ::setenv("QT_QPA_PLATFORM", probe.qtPlatform.c_str(), 1);
        }
    }
#endif
    const bool sim = platform.kind == PlatformChoice::Kind::Sim;

    const toolkit::HeadlessOptions console = toolkit::consoleOptions();
    const ClockChoice clockChoice = chooseClock(sim, backend == toolkit::BackendChoice::Console && !console.interactive,
                                                environment("TINDLE_CLOCK"));
    if (!clockChoice.error.empty()) {
        return refuse("tindle: " + clockChoice.error);
    }
    const std::unique_ptr<Clock> realClock = makeRealClock();
    VirtualClock virtualClock;
    Clock& clock = clockChoice.virtualTime ? static_cast<Clock&>(virtualClock) : *realClock;

    // Changes to this machine are recorded before they are made; what a crashed or killed run
    // left changed is restored first. The bench changes nothing on the machine: it keeps a
    // journal of its own, beside its bench file.
    linux_platform::LinuxProcessIdentity processIdentity;
    ChangeJournal journal(linux_platform::kRuntimeDirectory, processIdentity);
    if (!sim) {
        linux_platform::restoreLeftoverChanges(journal, "/", clock, std::cerr);
    }

    std::unique_ptr<ChangeJournal> benchJournal;
    std::unique_ptr<sim::Bench> bench;
    std::unique_ptr<SimSystemServices> simServices;
    linux_platform::LinuxScsiPassThrough linuxDrives("/sys", "/dev", &journal);
    LinuxSystemServices linuxServices;
    ScsiPassThrough* drives = &linuxDrives;
    SystemServices* services = &linuxServices;
    if (sim) {
        sim::BenchLoad load = sim::Bench::fromJsonFile(platform.benchFile, clock);
        if (load.bench == nullptr) {
            return refuse("tindle: " + load.error);
        }
        bench = std::move(load.bench);
        simServices = std::make_unique<SimSystemServices>(load.system.answers, load.system.runOnceFile);
        simServices->setRestartLog(bench->restartLog());
        if (!bench->journalDirectory().empty()) {
            benchJournal = std::make_unique<ChangeJournal>(bench->journalDirectory(), processIdentity);
            bench->addRestorers(*benchJournal);
            for (const std::string& line : benchJournal->restoreLeftovers()) {
                std::cerr << line << "\n";
            }
            bench->setJournal(benchJournal.get());
        }
        drives = bench.get();
        services = simServices.get();
    }
    const std::unique_ptr<TracePassThrough> trace = traceFromEnvironment(*drives, clock);
    if (trace != nullptr) {
        drives = trace.get();
        sinks.trace = [&trace](std::string_view reason) { trace->recordFailure(reason); };
    }
    const std::unique_ptr<PortTrace> portTrace = portTraceFromEnvironment(clock);
    // Failure reasons go to stderr where no window shows anything but their texts.
    sinks.terminal = &std::cerr;
    sinks.reasonsOnTerminal = backend == toolkit::BackendChoice::Console;
    RunReport report(sinks);
    const std::optional<FlashProfileStore> profiles = FlashProfileStore::builtIn();

    std::unique_ptr<toolkit::Toolkit> ui;
#ifdef TINDLE_WITH_QT
    if (backend == toolkit::BackendChoice::Qt) {
        ui = std::make_unique<toolkit::QtToolkit>(clock, argc, argv);
    }
#endif
    if (ui == nullptr) {
        ui = std::make_unique<toolkit::HeadlessToolkit>(clock, console);
    }

    ProgramOutcome outcome;
    {
        toolkit::Application app(clock, *ui);
        // The serial route reaches the ports and the device manager of the machine, or of the
        // bench. The MTK route has no port access on this platform yet: it finds no drive.
        std::function<std::unique_ptr<PortAccess>()> serialAccess;
        if (sim) {
            serialAccess = [&]() -> std::unique_ptr<PortAccess> {
                return std::make_unique<sim::BenchPortAccess>(*bench, portTrace.get(), &std::cerr);
            };
        } else {
            serialAccess = [&]() -> std::unique_ptr<PortAccess> {
                return std::make_unique<linux_platform::LinuxPortAccess>(clock, &journal, portTrace.get(), std::cerr);
            };
        }
        const WorkflowPlatform workflowPlatform{clock,
                                                app,
                                                *services,
                                                *drives,
                                                profiles.has_value() ? &*profiles : nullptr,
                                                {},
                                                serialAccess,
                                                programPath(argc > 0 ? argv[0] : nullptr),
                                                &report,
                                                signalStops.ready() ? &signalStops : nullptr};
        outcome = runTindle(workflowPlatform, package, arguments);
    }
    if (!outcome.refusal.empty()) {
        std::cerr << outcome.refusal << "\n";
    }
    // Linux keeps the low 8 bits: NotDone (259) becomes 3, RestartDue (3010) 194.
    return statusOf(outcome.exitCode);
}
