// build and inspect.
#include "pack_commands.h"

#include <fstream>
#include <vector>

#include "elf_section.h"
#include "file_bytes.h"
#include "manifest.h"
#include "package/package.h"
#include "package/package_report.h"
#include "package/package_validation.h"
#include "package_writer.h"

#ifndef TINDLE_PACK_DEFAULT_EXE
#define TINDLE_PACK_DEFAULT_EXE "tindle"
#endif

namespace tindle::pack {

namespace {

constexpr const char* kUsage =
    "usage: tindle-pack build MANIFEST -o OUTPUT [--exe TINDLE]\n"
    "       tindle-pack inspect EXECUTABLE\n";

CommandOutcome failure(const std::string& message, int code = 1) {
    return CommandOutcome{code, {}, "tindle-pack: " + message + "\n"};
}

// The package section of an executable, checked to hold a whole package.
std::optional<ElfSection> packageSection(const std::vector<std::uint8_t>& file,
                                         const std::filesystem::path& path, std::string& error) {
    const ElfLookup lookup = findElfSection(file, kPackageSection);
    if (!lookup.section) {
        error = path.string() + ": " + lookup.error;
        return std::nullopt;
    }
    // Sanitizer builds may pad the section after the package; the package is at its start.
    if (lookup.section->size < kPackageSize) {
        error = path.string() + ": section " + kPackageSection + " holds " +
                std::to_string(lookup.section->size) + " bytes, fewer than a package's " +
                std::to_string(kPackageSize);
        return std::nullopt;
    }
    return lookup.section;
}

}  // namespace

CommandOutcome buildPackage(const std::filesystem::path& manifest, const std::filesystem::path& output,
                            const std::filesystem::path& executable) {
    const ManifestResult read = readManifestFile(manifest);
    if (!read.description) return failure(read.error);
    std::vector<std::uint8_t> file;
    if (!readFileBytes(executable, file)) return failure("cannot read the tindle executable " + executable.string());
    std::string error;
    const auto section = packageSection(file, executable, error);
    if (!section) return failure(error);
    const auto package = std::span<std::uint8_t>(file).subspan(static_cast<std::size_t>(section->fileOffset))
                             .first<kPackageSize>();
    writePackage(*read.description, package);
    if (const auto fault = validatePackage(Package(package))) {
        return failure("the package built from " + manifest.string() + " is damaged: " + fault->message);
    }
    {
        std::ofstream out(output, std::ios::binary | std::ios::trunc);
        if (!out) return failure("cannot write " + output.string());
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        if (!out.flush()) return failure("cannot write " + output.string());
    }
    std::error_code permissionError;
    std::filesystem::permissions(output, std::filesystem::status(executable).permissions(),
                                 permissionError);
    return CommandOutcome{0, "wrote " + output.string() + "\n", {}};
}

CommandOutcome inspectPackage(const std::filesystem::path& executable) {
    std::vector<std::uint8_t> file;
    if (!readFileBytes(executable, file)) return failure("cannot read " + executable.string());
    std::string error;
    const auto section = packageSection(file, executable, error);
    if (!section) return failure(error);
    // A copy: inspecting trims the revision bounds as the program does, in memory only.
    std::vector<std::uint8_t> bytes(file.begin() + static_cast<std::ptrdiff_t>(section->fileOffset),
                                    file.begin() + static_cast<std::ptrdiff_t>(section->fileOffset + kPackageSize));
    Package package(std::span<std::uint8_t, kPackageSize>(bytes.data(), kPackageSize));
    if (const auto fault = validatePackage(package)) return failure(executable.string() + ": " + fault->message);
    PackageSettings settings;
    package.normaliseRecords(settings);
    (void)package.decodeSettings(settings);  // validation converted the same digits
    const auto digits = package.bytes().subspan(optionDigitOffset(1), kOptionDigitCount);
    std::string out = "package in " + executable.string() + "\n";
    out += "option digits: " + std::string(digits.begin(), digits.end()) + "\n";
    out += describePackage(package, settings);
    return CommandOutcome{0, out, {}};
}

CommandOutcome runCommand(std::span<const std::string> arguments) {
    if (arguments.empty()) return failure(std::string("no command\n") + kUsage, 2);
    const std::string& command = arguments[0];
    if (command == "inspect") {
        if (arguments.size() != 2) return failure(std::string("inspect takes one executable\n") + kUsage, 2);
        return inspectPackage(arguments[1]);
    }
    if (command == "build") {
        std::optional<std::filesystem::path> manifest;
        std::optional<std::filesystem::path> output;
        std::filesystem::path executable = TINDLE_PACK_DEFAULT_EXE;
        for (std::size_t i = 1; i < arguments.size(); ++i) {
            const std::string& a = arguments[i];
            if ((a == "-o" || a == "--exe") && i + 1 < arguments.size()) {
                if (a == "-o") {
                    output = arguments[++i];
                } else {
                    executable = arguments[++i];
                }
            } else if (!a.empty() && a[0] != '-' && !manifest) {
                manifest = a;
            } else {
                return failure("unexpected argument \"" + a + "\"\n" + kUsage, 2);
            }
        }
        if (!manifest || !output) return failure(std::string("build needs a manifest and -o OUTPUT\n") + kUsage, 2);
        return buildPackage(*manifest, *output, executable);
    }
    return failure("unknown command \"" + command + "\"\n" + kUsage, 2);
}

}  // namespace tindle::pack
