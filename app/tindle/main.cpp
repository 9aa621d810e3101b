// The tindle program: checks the package it carries, builds the platform (the real Linux
// drives and system, or a simulated bench), picks the window backend and runs the update.
// The exit status is the low 8 bits of the exit code.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/flash_profile_store.h"
#include "device/trace_pass_through.h"
#include "embedded_package.h"
#include "package/package.h"
#include "package/package_digest.h"
#include "package/package_validation.h"
#include "platform/linux/linux_change_restorers.h"
#include "platform/linux/linux_process_identity.h"
#include "platform/linux/linux_scsi_pass_through.h"
#include "platform/linux/linux_system_services.h"
#include "platform_choice.h"
#include "program_info.h"
#include "sim/bench.h"
#include "sim/sim_system_services.h"
#include "system/change_journal.h"
#include "system/virtual_clock.h"
#include "ui/toolkit/backend_choice.h"
#include "ui/toolkit/headless_toolkit.h"
#include "workflow/exit_code.h"
#include "workflow/program_entry.h"
#ifdef TINDLE_WITH_QT
#include "platform/qt/qt_display_probe.h"
#include "platform/qt/qt_toolkit.h"
#endif

namespace {

// The digest check comes first: a package whose bytes changed on the way may still look
// well formed, and would flash wrong firmware. Returns whether the run may go on; a refusal
// or a warning is one line on stderr.
bool packageDigestAllowsRun() {
    using namespace tindle;
    const DigestCheck check = checkPackageDigest(embeddedPackage(), embeddedDigestRecord());
    switch (check.state) {
        case DigestState::Holds:
            return true;
        case DigestState::Missing:
            std::cerr << "tindle: warning: the package carries no digest (it was not built by "
                         "tindle-pack), so damage to it cannot be detected\n";
            return true;
        case DigestState::Mismatch:
            std::cerr << "tindle: damaged package: its contents do not match the SHA-256 digest "
                         "recorded when it was built\n";
            return false;
        case DigestState::Unreadable:
            std::cerr << "tindle: damaged package: its digest record is damaged\n";
            return false;
        case DigestState::Unavailable:
            std::cerr << "tindle: cannot check the package: SHA-256 is not available\n";
            return false;
    }
    return false;
}

std::optional<std::string_view> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string_view(value);
}

#ifdef TINDLE_WITH_QT
constexpr bool kQtBuilt = true;
#else
constexpr bool kQtBuilt = false;
#endif

}  // namespace

int main(int argc, char** argv) {
    using namespace tindle;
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
    if (!packageDigestAllowsRun()) {
        return codeOf(ExitCode::Refused);
    }
    Package package(embeddedPackage());
    if (const auto fault = validatePackage(package)) {
        std::cerr << "tindle: " << fault->message << "\n";
        return codeOf(ExitCode::Refused);
    }
    const PlatformChoice platform = choosePlatform(environment("TINDLE_PLATFORM"));
    if (!platform.error.empty()) {
        std::cerr << "tindle: " << platform.error << "\n";
        return codeOf(ExitCode::Refused);
    }
    const toolkit::BackendEnvironment backendEnvironment = toolkit::processEnvironment(kQtBuilt);
    if (const auto refusal = toolkit::backendRefusal(backendEnvironment)) {
        std::cerr << "tindle: " << *refusal << "\n";
        return codeOf(ExitCode::Refused);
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

    // A bench run in the console that nobody answers runs on virtual time: its 36-second
    // progress display, the drives' restarts and every wait take no real time. Real windows
    // need the real clock, and so does a person at the terminal: the console looks for typed
    // lines in short slices, which on virtual time would spin without ever sleeping.
    const toolkit::HeadlessOptions console = toolkit::consoleOptions();
    const bool virtualTime = sim && backend == toolkit::BackendChoice::Console && !console.interactive;
    const std::unique_ptr<Clock> realClock = makeRealClock();
    VirtualClock virtualClock;
    Clock& clock = virtualTime ? static_cast<Clock&>(virtualClock) : *realClock;

    // Changes to this machine are recorded before they are made; what a crashed or killed run
    // left changed is restored first. The bench changes nothing on the machine.
    linux_platform::LinuxProcessIdentity processIdentity;
    ChangeJournal journal(linux_platform::kRuntimeDirectory, processIdentity);
    if (!sim) {
        linux_platform::restoreLeftoverChanges(journal, "/", clock, std::cerr);
    }

    std::unique_ptr<sim::Bench> bench;
    SimSystemServices simServices;
    linux_platform::LinuxScsiPassThrough linuxDrives("/sys", "/dev", &journal);
    LinuxSystemServices linuxServices;
    ScsiPassThrough* drives = &linuxDrives;
    SystemServices* services = &linuxServices;
    if (sim) {
        sim::BenchLoad load = sim::Bench::fromJsonFile(platform.benchFile, clock);
        if (load.bench == nullptr) {
            std::cerr << "tindle: " << load.error << "\n";
            return codeOf(ExitCode::Refused);
        }
        bench = std::move(load.bench);
        drives = bench.get();
        services = &simServices;
    }
    const std::unique_ptr<TracePassThrough> trace = traceFromEnvironment(*drives, clock);
    if (trace != nullptr) {
        drives = trace.get();
    }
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
        // The recovery drivers have no port access on this platform yet: they find no drive.
        const WorkflowPlatform workflowPlatform{clock, app, *services, *drives,
                                                profiles.has_value() ? &*profiles : nullptr, {}, {}};
        outcome = runTindle(workflowPlatform, package, arguments);
    }
    if (!outcome.refusal.empty()) {
        std::cerr << outcome.refusal << "\n";
    }
    // Linux keeps the low 8 bits: NotDone (259) becomes 3, RestartDue (3010) 194.
    return outcome.exitCode & 0xFF;
}
