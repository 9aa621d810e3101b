// The tindle program. For now it checks its package, takes its command line and prints what
// it would install; the drive work joins it later.
#include <iostream>
#include <string>
#include <vector>

#include "embedded_package.h"
#include "package/command_line.h"
#include "package/package.h"
#include "package/package_report.h"
#include "package/package_validation.h"

namespace {

// The exit code the program starts with: the unattended edition reports "not done" until an
// update succeeds.
constexpr int kExitNotDone = 259;
// A damaged package ends the program before anything else.
constexpr int kExitDamagedPackage = 1;

}  // namespace

int main(int argc, char** argv) {
    using namespace tindle;
    Package package(embeddedPackage());
    if (const auto fault = validatePackage(package)) {
        std::cerr << "tindle: " << fault->message << "\n";
        return kExitDamagedPackage;
    }
    PackageSettings settings;
    package.normaliseRecords(settings);
    settings.partImage = package.imageBuffer().data();
    if (const auto bad = package.decodeSettings(settings)) {
        // Validation has converted the same digits; this cannot differ.
        std::cerr << "tindle: damaged package: PARA_OPT digit " << bad->digit << "\n";
        return kExitDamagedPackage;
    }
    const int exitCode = settings.variant == 8 ? kExitNotDone : 0;

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const CommandLineDecision decision = processCommandLine(arguments, package, settings);
    if (!decision.proceed()) {
        std::cerr << refusalMessage(decision) << "\n";
        return exitCode;
    }

    std::cout << "Tindle would install:\n" << describePackage(package, settings);
    if (settings.externalImage) std::cout << "image file: " << arguments.back() << "\n";
    if (settings.silentMode) std::cout << "silent mode\n";
    if (decision.vtCheck) {
        std::cout << "check after restart: drive line " << arguments[1] << ", revision "
                  << arguments[2] << "\n";
    }
    if (settings.imageCount == 0) std::cout << "No F/W in executable !\n";
    return exitCode;
}
