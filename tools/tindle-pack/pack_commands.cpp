// build, inspect, help and version.
#include "pack_commands.h"

#include <unistd.h>

#include <system_error>
#include <vector>

#include "desktop_entry.h"
#include "device/checksum_block_image.h"
#include "device/download_protocol.h"
#include "file_bytes.h"
#include "inspection.h"
#include "manifest.h"
#include "package/package.h"
#include "package/package_validation.h"
#include "package/quoted_text.h"
#include "package/settings_table.h"
#include "package_file.h"
#include "package_writer.h"
#include "ui/text/code_page.h"

#ifndef TINDLE_PACK_DEFAULT_EXE
#define TINDLE_PACK_DEFAULT_EXE "tindle"
#endif
#ifndef TINDLE_PACK_INSTALLED_RUNNER
#define TINDLE_PACK_INSTALLED_RUNNER "/usr/local/lib/tindle/tindle-run-package"
#endif
#ifndef TINDLE_VERSION
#error "TINDLE_VERSION comes from the project version"
#endif

namespace tindle::pack {

namespace {

constexpr const char* kUsage =
    "usage: tindle-pack build MANIFEST -o OUTPUT [--exe TINDLE] [--desktop]\n"
    "       tindle-pack inspect [--json] EXECUTABLE\n"
    "       tindle-pack help | --help | -h | --version\n";

constexpr const char* kHelp =
    "\n"
    "  build     fill a copy of the tindle program TINDLE (by default the installed\n"
    "            template) with the package the JSON manifest MANIFEST describes, record\n"
    "            its SHA-256 digest and write it to OUTPUT; with --desktop also write\n"
    "            OUTPUT.desktop, a desktop entry that starts the package through pkexec\n"
    "  inspect   show what a package executable would install: its digest, texts,\n"
    "            settings, parts with the download each will use, and drive records;\n"
    "            --json prints the same as JSON\n"
    "\n"
    "Exit status: 0 done, 1 a bad manifest, an unreadable or unwritable file or a damaged\n"
    "package, 2 a usage error. See tindle-pack(1).\n";

CommandOutcome failure(const std::string& message, int code = 1) {
    return CommandOutcome{code, {}, "tindle-pack: " + message + "\n"};
}

CommandOutcome usageError(const std::string& message) {
    return failure(message + "\n" + kUsage, 2);
}

// The directory of the running program, empty when it cannot be told.
std::filesystem::path programDirectory() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

// A plain part is downloaded in checksum blocks by every drive but the tray-open model, unless
// it is 128 KiB or a recovery route flashes it: warn when its image cannot pass that download.
std::string checksumWarnings(const PackageDescription& description) {
    for (const char* route : {"mtkMode", "serialMode"}) {
        if (description.digits[findSettingDigit(route)->digit - 1] != '0') return {};
    }
    std::string out;
    for (std::size_t g = 0; g < description.parts.size(); ++g) {
        const PartDescription& part = description.parts[g];
        if (part.flag == 'B' || part.image.size() == download::kSmallImageSize) continue;
        const ChecksumImageCheck check = checkChecksumBlockImage(part.image);
        if (!check.fault) continue;
        out += "tindle-pack: warning: parts[" + std::to_string(g) +
               "].image: a plain part is downloaded in checksum blocks, but " +
               describeChecksumImageFault(*check.fault, part.image.size()) +
               ": drives that take this download will refuse it\n";
    }
    return out;
}

std::filesystem::path desktopPathOf(const std::filesystem::path& output) {
    std::filesystem::path path = output;
    path += ".desktop";
    return path;
}

}  // namespace

PackPaths packPaths() {
    PackPaths paths{TINDLE_PACK_DEFAULT_EXE, TINDLE_PACK_INSTALLED_RUNNER};
    const std::filesystem::path directory = programDirectory();
    if (directory.empty()) return paths;
    const std::filesystem::path lib = directory.parent_path() / "lib" / "tindle";
    std::error_code error;
    if (std::filesystem::is_regular_file(lib / "tindle", error)) paths.defaultExecutable = lib / "tindle";
    if (std::filesystem::is_regular_file(lib / "tindle-run-package", error)) paths.runner = lib / "tindle-run-package";
    return paths;
}

CommandOutcome buildPackage(const BuildOptions& options, const PackPaths& paths) {
    const ManifestResult read = readManifestFile(options.manifest);
    if (!read.description) return failure(read.error);
    std::string error;
    auto file = PackageFile::open(options.executable, error);
    if (!file) return failure("the tindle executable: " + error);
    writePackage(*read.description, file->package());
    if (const auto fault = validatePackage(Package(file->package()))) {
        return failure("the package built from " + quotedText(options.manifest.string()) +
                       " is damaged: " + fault->message);
    }
    if (!file->seal()) return failure("cannot record the package digest: SHA-256 is not available");

    std::string desktop;
    std::filesystem::path absoluteOutput;
    if (options.desktop) {
        std::error_code pathError;
        absoluteOutput = std::filesystem::absolute(options.output, pathError).lexically_normal();
        if (pathError) return failure("cannot tell where " + quotedText(options.output.string()) + " lies");
        Package package(file->package());
        PackageSettings settings;
        (void)package.decodeSettings(settings);  // validated above
        const DesktopEntryTexts texts{
            decodePackageText(package.title(), settings.language),
            "Update the firmware of the " + decodePackageText(package.model(), settings.language)};
        const auto entry = desktopEntry(texts, absoluteOutput, paths.runner, error);
        if (!entry) return failure("cannot write a desktop entry: " + error);
        desktop = *entry;
    }

    std::error_code statusError;
    const auto mode = std::filesystem::status(options.executable, statusError).permissions();
    if (!writeFileBytes(options.output, file->bytes(), mode, error)) {
        return failure("cannot write " + quotedText(options.output.string()) + ": " + error);
    }
    CommandOutcome outcome{0, "wrote " + options.output.string() + "\n", checksumWarnings(*read.description)};
    if (options.desktop) {
        const auto path = desktopPathOf(options.output);
        const std::vector<std::uint8_t> bytes(desktop.begin(), desktop.end());
        if (!writeFileBytes(path, bytes, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                            error)) {
            return failure("cannot write " + quotedText(path.string()) + ": " + error);
        }
        outcome.out += "wrote " + path.string() + "\n";
        std::error_code runnerError;
        if (!std::filesystem::is_regular_file(paths.runner, runnerError)) {
            outcome.err += "tindle-pack: warning: the desktop entry starts the package through " +
                           quotedText(paths.runner.string()) + ", which is not installed\n";
        }
    }
    return outcome;
}

CommandOutcome inspectPackage(const std::filesystem::path& executable, bool json) {
    std::string error;
    auto file = PackageFile::open(executable, error);
    if (!file) return failure(error);
    Inspection inspection{executable.string(), checkPackageDigest(file->package(), file->digestRecord())};
    // A copy: inspecting trims the revision bounds as the program does, in memory only.
    std::vector<std::uint8_t> bytes(file->package().begin(), file->package().end());
    Package package(std::span<std::uint8_t, kPackageSize>(bytes.data(), kPackageSize));
    if (const auto fault = validatePackage(package)) {
        return failure(quotedText(executable.string()) + ": " + fault->message);
    }
    PackageSettings settings;
    CommandOutcome outcome{0, json ? inspectionJson(inspection, package, settings)
                                   : inspectionText(inspection, package, settings),
                           {}};
    // The report still helps to see what was damaged; the status says the program refuses it.
    if (inspection.digest.state == DigestState::Mismatch || inspection.digest.state == DigestState::Unreadable) {
        outcome.exitCode = 1;
        outcome.err = "tindle-pack: " + quotedText(executable.string()) + ": damaged package: " +
                      digestSummary(inspection.digest) + "\n";
    }
    return outcome;
}

CommandOutcome runCommand(std::span<const std::string> arguments, const PackPaths& paths) {
    if (arguments.empty()) return usageError("no command");
    const std::string& command = arguments[0];
    if (command == "help" || command == "--help" || command == "-h") {
        return CommandOutcome{0, std::string(kUsage) + kHelp, {}};
    }
    if (command == "--version") return CommandOutcome{0, "tindle-pack " TINDLE_VERSION "\n", {}};
    if (command == "inspect") {
        bool json = false;
        std::optional<std::filesystem::path> executable;
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            if (arguments[i] == "--json") {
                json = true;
            } else if (!executable && !arguments[i].starts_with("-")) {
                executable = arguments[i];
            } else {
                return usageError("unexpected argument " + quotedText(arguments[i]));
            }
        }
        if (!executable) return usageError("inspect takes one executable");
        return inspectPackage(*executable, json);
    }
    if (command == "build") {
        BuildOptions options;
        options.executable = paths.defaultExecutable;
        bool haveManifest = false;
        bool haveOutput = false;
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            const std::string& a = arguments[i];
            if ((a == "-o" || a == "--exe") && i + 1 < arguments.size()) {
                (a == "-o" ? options.output : options.executable) = arguments[++i];
                haveOutput = haveOutput || a == "-o";
            } else if (a == "--desktop") {
                options.desktop = true;
            } else if (!a.empty() && a[0] != '-' && !haveManifest) {
                options.manifest = a;
                haveManifest = true;
            } else {
                return usageError("unexpected argument " + quotedText(a));
            }
        }
        if (!haveManifest || !haveOutput) return usageError("build needs a manifest and -o OUTPUT");
        return buildPackage(options, paths);
    }
    return usageError("unknown command " + quotedText(command));
}

}  // namespace tindle::pack
