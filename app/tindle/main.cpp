// The tindle program: checks the package it carries, builds the platform (the real Linux
// drives and system, or a simulated bench), picks the window backend and runs the update.
// The exit status is the low 8 bits of the exit code.
#include <cstdlib>
#include <future>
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
#include "platform/linux/linux_mtk_port_driver.h"
#include "platform/linux/linux_port_access.h"
#include "platform/linux/linux_process_identity.h"
#include "platform/linux/linux_scsi_pass_through.h"
#include "platform/linux/linux_signal_stops.h"
#include "platform/linux/linux_system_services.h"
#include "platform_choice.h"
#include "program_info.h"
#include "qt_backend.h"
#include "run_log.h"
#include "sim/bench.h"
#include "sim/bench_mtk_port_handle.h"
#include "sim/bench_port_access.h"
#include "sim/sim_mtk_port_driver.h"
#include "sim/sim_system_services.h"
#include "system/change_journal.h"
#include "system/virtual_clock.h"
#include "ui/toolkit/backend_choice.h"
#include "ui/toolkit/headless_toolkit.h"
#include "workflow/exit_code.h"
#include "workflow/program_entry.h"
#include "workflow/run_report.h"

namespace {

// What the digest check found: whether the run may go on, and a line for stderr (a refusal or
// a warning), empty when none.
struct DigestVerdict {
    bool runs = false;
    std::string line;
};

// The digest's verdict comes first: a package whose bytes changed on the way may still look
// well formed, and would flash wrong firmware.
DigestVerdict verdictOf(const tindle::DigestCheck& check) {
    using namespace tindle;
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
    // Hashing the 4 MiB package takes milliseconds: it runs beside the choices below and, for a
    // run with windows, beside loading Qt, which shows nothing yet. Its verdict still comes
    // before the package is read or anything reaches a drive or the screen.
    std::future<DigestCheck> digestCheck = std::async(std::launch::async, [] {
        return checkPackageDigest(embeddedPackage(), embeddedDigestRecord());
    });
    RunLogFile runLog(environment("TINDLE_LOG"), std::cerr);
    RunReport::Sinks sinks;
    sinks.logTag = RunLogFile::tag();
    if (runLog.open()) {
        sinks.log = [&runLog](std::string_view line) { runLog.append(line); };
    }
    const PlatformChoice platform = choosePlatform(environment("TINDLE_PLATFORM"));
    const toolkit::BackendEnvironment backendEnvironment = toolkit::processEnvironment(qtBackendCarried());
    const std::optional<std::string> backendRefusal = toolkit::backendRefusal(backendEnvironment);
    toolkit::BackendChoice backend = toolkit::chooseBackend(backendEnvironment);
    const bool sim = platform.kind == PlatformChoice::Kind::Sim;
    const toolkit::HeadlessOptions console = toolkit::consoleOptions();
    const auto clockFor = [&](toolkit::BackendChoice windows) {
        return chooseClock(sim, windows == toolkit::BackendChoice::Console && !console.interactive,
                           environment("TINDLE_CLOCK"));
    };
    ClockChoice clockChoice = clockFor(backend);
    const std::unique_ptr<Clock> realClock = makeRealClock();
    VirtualClock virtualClock;
    const auto chosenClock = [&]() -> Clock& {
        return clockChoice.virtualTime ? static_cast<Clock&>(virtualClock) : *realClock;
    };
    // Qt's libraries are loaded only here, for a run that draws windows. Where they cannot be,
    // or no display can be reached (Qt would end the process), the windows run in the console,
    // on the clock a console run takes.
    QtBackend qt;
    std::string fallback;
    if (backend == toolkit::BackendChoice::Qt && platform.error.empty() && clockChoice.error.empty() &&
        !backendRefusal) {
        qt = loadQtBackend(chosenClock(), argc, argv);
        if (qt.toolkit == nullptr) {
            fallback = qt.noDisplay.empty()
                           ? "tindle: cannot load the window backend (" + qt.error + "): running in the console"
                           : "tindle: no display can be reached (" + qt.noDisplay + "); the windows run in the console";
            backend = toolkit::BackendChoice::Console;
            clockChoice = clockFor(backend);
        }
    }
    Clock& clock = chosenClock();

    // A run refused before it starts: one line on stderr, and its record in the run log.
    const auto refuse = [&sinks](const std::string& line) {
        std::cerr << line << "\n";
        RunReport early(sinks);
        early.started("(not read)");
        early.refused(line);
        early.ended(codeOf(ExitCode::Refused));
        return codeOf(ExitCode::Refused);
    };

    const DigestVerdict digest = verdictOf(digestCheck.get());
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
    if (!platform.error.empty()) {
        return refuse("tindle: " + platform.error);
    }
    if (backendRefusal) {
        return refuse("tindle: " + *backendRefusal);
    }
    if (!clockChoice.error.empty()) {
        return refuse("tindle: " + clockChoice.error);
    }
    if (!fallback.empty()) {
        std::cerr << fallback << "\n";
    }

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

    std::unique_ptr<toolkit::Toolkit> ui = std::move(qt.toolkit);
    if (ui == nullptr) {
        ui = std::make_unique<toolkit::HeadlessToolkit>(clock, console);
    }
    if (trace != nullptr) {
        ui->setWindowReadyListener([&trace] { trace->recordEvent("window-ready"); });
    }

    ProgramOutcome outcome;
    {
        toolkit::Application app(clock, *ui);
        // The recovery routes reach the ports and the device manager of the machine, or of the
        // bench. The MTK route's port driver is, on the machine, the user-space replacement over
        // them, and on the bench the bench's own.
        std::function<std::unique_ptr<PortAccess>()> portAccess;
        std::function<std::unique_ptr<MtkPortDriver>(PortAccess*)> mtkPortDriver;
        if (sim) {
            portAccess = [&]() -> std::unique_ptr<PortAccess> {
                return std::make_unique<sim::BenchPortAccess>(*bench, portTrace.get(), &std::cerr);
            };
            mtkPortDriver = [&](PortAccess*) -> std::unique_ptr<MtkPortDriver> {
                return std::make_unique<sim::BenchMtkPortHandle>(bench->mtkPortDriver());
            };
        } else {
            portAccess = [&]() -> std::unique_ptr<PortAccess> {
                return std::make_unique<linux_platform::LinuxPortAccess>(clock, &journal, portTrace.get(), std::cerr);
            };
            mtkPortDriver = [&](PortAccess* access) -> std::unique_ptr<MtkPortDriver> {
                if (access == nullptr) {
                    return nullptr;
                }
                return std::make_unique<linux_platform::LinuxMtkPortDriver>(access->ports(), clock, access->devices(),
                                                                            access->trace());
            };
        }
        const WorkflowPlatform workflowPlatform{clock,
                                                app,
                                                *services,
                                                *drives,
                                                profiles.has_value() ? &*profiles : nullptr,
                                                portAccess,
                                                mtkPortDriver,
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
