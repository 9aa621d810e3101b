// Reading a bench file: JSON that lists the drives, their identity, flash files and faults.
// Unknown keys are errors, so that a misspelt setting never passes silently.
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "sim/bench.h"

namespace tindle::sim {
namespace {

using nlohmann::json;

// Why a bench file was refused; caught at the edge of this file.
struct BenchError {
    std::string message;
};

void onlyKeys(const json& object, std::initializer_list<std::string_view> allowed, const std::string& where) {
    if (!object.is_object()) {
        throw BenchError{where + ": expected an object"};
    }
    const std::set<std::string_view> keys(allowed);
    for (const auto& item : object.items()) {
        if (keys.count(item.key()) == 0) {
            throw BenchError{where + ": unknown key \"" + item.key() + "\""};
        }
    }
}

// "BF 44 00 07", "BF440007" or "3B05": hexadecimal bytes, blanks ignored.
std::vector<std::uint8_t> hexBytes(const std::string& text, const std::string& where) {
    std::string digits;
    for (const char ch : text) {
        if (ch != ' ') {
            digits.push_back(ch);
        }
    }
    if (digits.size() % 2 != 0) {
        throw BenchError{where + ": odd number of hex digits"};
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const std::string pair = digits.substr(i, 2);
        if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            throw BenchError{where + ": not hex: " + pair};
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
    }
    return bytes;
}

template <typename T>
void read(const json& object, const char* key, T& field) {
    if (object.contains(key)) {
        field = object.at(key).get<T>();
    }
}

FlashRange range(const json& j, const std::string& where) {
    onlyKeys(j, {"first", "last"}, where);
    return {j.at("first").get<std::uint32_t>(), j.at("last").get<std::uint32_t>()};
}

BackgroundFormat formatFromName(const std::string& name, const std::string& where) {
    if (name == "none") return BackgroundFormat::None;
    if (name == "suspended") return BackgroundFormat::Suspended;
    if (name == "running") return BackgroundFormat::Running;
    if (name == "complete") return BackgroundFormat::Complete;
    throw BenchError{where + ": unknown background format \"" + name + "\""};
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path, const std::string& where) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw BenchError{where + ": cannot read " + path.string()};
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Fault parseFault(const json& j, const std::string& where) {
    onlyKeys(j, {"kind", "cdb", "nth", "times", "sense", "stallSeconds", "corruptOffset", "corruptXor",
                 "powerLossFraction"},
             where);
    Fault fault;
    const auto kind = faultKindFromName(j.at("kind").get<std::string>());
    if (!kind) {
        throw BenchError{where + ": unknown fault kind"};
    }
    fault.kind = *kind;
    if (j.contains("cdb")) {
        fault.cdbPrefix = hexBytes(j.at("cdb").get<std::string>(), where + ".cdb");
    }
    read(j, "nth", fault.nth);
    read(j, "times", fault.times);
    if (j.contains("sense")) {
        const auto s = hexBytes(j.at("sense").get<std::string>(), where + ".sense");
        if (s.size() != 3) {
            throw BenchError{where + ".sense: expected key, ASC and ASCQ"};
        }
        fault.sense = {s[0], s[1], s[2]};
    }
    read(j, "stallSeconds", fault.stallSeconds);
    read(j, "corruptOffset", fault.corruptOffset);
    read(j, "corruptXor", fault.corruptXor);
    read(j, "powerLossFraction", fault.powerLossFraction);
    return fault;
}

struct ParsedDrive {
    DriveConfig config;
    std::filesystem::path saveTo;
};

ParsedDrive parseDrive(const json& j, const std::filesystem::path& baseDir, const std::string& where) {
    onlyKeys(j,
             {"kind", "root", "address", "unopenable", "vendor", "product", "revision", "vendorInfo", "kiroMark",
              "inquiryAllZero", "vendorIdentity", "extendedRevisionTail", "extendedInquiry", "downloadGuard",
              "trayOpenSignature", "plainDownloadMode", "flash", "preservedRanges", "zeroReadRange", "trayOpen",
              "disc", "lockedByOther", "backgroundFormat", "neverReady", "timing", "faults"},
             where);
    DriveKind kind = DriveKind::Standard;
    if (j.contains("kind")) {
        const auto named = driveKindFromName(j.at("kind").get<std::string>());
        if (!named) {
            throw BenchError{where + ": unknown drive kind \"" + j.at("kind").get<std::string>() + "\""};
        }
        kind = *named;
    }
    ParsedDrive parsed{configForKind(kind), {}};
    DriveConfig& c = parsed.config;
    read(j, "root", c.driveRoot);
    if (j.contains("address")) {
        const json& a = j.at("address");
        if (a.is_string()) {
            const auto word = a.get<std::string>();
            if (word == "failed") {
                c.addressQuery = AddressQuery::Failed;
            } else if (word == "empty") {
                c.addressQuery = AddressQuery::Empty;
            } else {
                throw BenchError{where + ".address: expected an object, \"failed\" or \"empty\""};
            }
        } else {
            onlyKeys(a, {"port", "pathId", "target", "lun"}, where + ".address");
            ScsiAddress address;
            read(a, "port", address.port);
            read(a, "pathId", address.pathId);
            read(a, "target", address.target);
            read(a, "lun", address.lun);
            c.address = address;
        }
    }
    read(j, "unopenable", c.unopenable);
    read(j, "vendor", c.vendor);
    read(j, "product", c.product);
    read(j, "revision", c.revision);
    read(j, "vendorInfo", c.vendorInfo);
    read(j, "kiroMark", c.kiroMark);
    read(j, "inquiryAllZero", c.inquiryAllZero);
    read(j, "vendorIdentity", c.vendorIdentity);
    read(j, "extendedRevisionTail", c.extendedRevisionTail);
    if (j.contains("extendedInquiry")) {
        const json& e = j.at("extendedInquiry");
        if (e.is_null()) {
            c.extendedTag.clear();
        } else {
            onlyKeys(e, {"tag", "length", "flashId", "flashIdReadable", "flags"}, where + ".extendedInquiry");
            read(e, "tag", c.extendedTag);
            read(e, "length", c.extendedLength);
            if (e.contains("flashId")) {
                const auto id = hexBytes(e.at("flashId").get<std::string>(), where + ".flashId");
                if (id.size() != 4) {
                    throw BenchError{where + ".flashId: expected 4 bytes"};
                }
                std::copy(id.begin(), id.end(), c.flashId.begin());
            }
            read(e, "flashIdReadable", c.flashIdReadable);
            read(e, "flags", c.downloadFlags);
        }
    }
    read(j, "downloadGuard", c.downloadGuard);
    read(j, "trayOpenSignature", c.trayOpenSignature);
    read(j, "plainDownloadMode", c.plainDownloadMode);
    if (j.contains("flash")) {
        const json& f = j.at("flash");
        onlyKeys(f, {"size", "file", "saveTo"}, where + ".flash");
        read(f, "size", c.flashSize);
        if (f.contains("file")) {
            c.flash = readFile(baseDir / f.at("file").get<std::string>(), where + ".flash.file");
            if (c.flash.size() > c.flashSize) {
                throw BenchError{where + ".flash.file: larger than the flash"};
            }
        }
        if (f.contains("saveTo")) {
            parsed.saveTo = baseDir / f.at("saveTo").get<std::string>();
        }
    }
    if (j.contains("preservedRanges")) {
        for (const json& r : j.at("preservedRanges")) {
            c.preservedRanges.push_back(range(r, where + ".preservedRanges"));
        }
    }
    if (j.contains("zeroReadRange")) {
        c.zeroReadRange = range(j.at("zeroReadRange"), where + ".zeroReadRange");
    }
    read(j, "trayOpen", c.trayOpen);
    read(j, "disc", c.disc);
    read(j, "lockedByOther", c.lockedByOther);
    if (j.contains("backgroundFormat")) {
        c.backgroundFormat = formatFromName(j.at("backgroundFormat").get<std::string>(), where);
    }
    read(j, "neverReady", c.neverReady);
    if (j.contains("timing")) {
        const json& t = j.at("timing");
        onlyKeys(t, {"command", "becomingReady", "restart", "trayMove", "eraseProgramPer64KiB", "backgroundFormat"},
                 where + ".timing");
        read(t, "command", c.timing.command);
        read(t, "becomingReady", c.timing.becomingReady);
        read(t, "restart", c.timing.restart);
        read(t, "trayMove", c.timing.trayMove);
        read(t, "eraseProgramPer64KiB", c.timing.eraseProgramPer64KiB);
        read(t, "backgroundFormat", c.timing.backgroundFormat);
    }
    if (j.contains("faults")) {
        std::size_t k = 0;
        for (const json& f : j.at("faults")) {
            c.faults.push_back(parseFault(f, where + ".faults[" + std::to_string(k++) + "]"));
        }
    }
    return parsed;
}

}  // namespace

BenchLoad Bench::fromJson(std::string_view text, const std::filesystem::path& baseDir, Clock& clock) {
    const json root = json::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded()) {
        return {nullptr, "bench file: not valid JSON"};
    }
    try {
        onlyKeys(root, {"drives", "saveOnExit", "system"}, "bench file");
        auto bench = std::make_unique<Bench>(clock);
        std::size_t k = 0;
        for (const json& d : root.at("drives")) {
            const std::string where = "drives[" + std::to_string(k) + "]";
            ParsedDrive parsed = parseDrive(d, baseDir, where);
            const SimDrive& added = bench->addDrive(std::move(parsed.config));
            if (bench->findDrive(added.config().driveRoot) != &added) {
                throw BenchError{where + ": drive root " + added.config().driveRoot + " used twice"};
            }
            bench->setFlashOutput(k, std::move(parsed.saveTo));
            ++k;
        }
        bool saveOnExit = false;
        read(root, "saveOnExit", saveOnExit);
        bench->setSaveOnExit(saveOnExit);
        SystemSetup system;
        if (root.contains("system")) {
            const json& s = root.at("system");
            onlyKeys(s, {"administrator", "restartAccepted", "runOnceAccepted", "runOnceFile"}, "system");
            read(s, "administrator", system.answers.isAdministrator);
            read(s, "restartAccepted", system.answers.restartAccepted);
            read(s, "runOnceAccepted", system.answers.runOnceAccepted);
            std::string runOnceFile;
            read(s, "runOnceFile", runOnceFile);
            if (!runOnceFile.empty()) {
                system.runOnceFile = baseDir / runOnceFile;
            }
        }
        return {std::move(bench), {}, std::move(system)};
    } catch (const BenchError& e) {
        return {nullptr, e.message};
    } catch (const json::exception& e) {
        return {nullptr, std::string("bench file: ") + e.what()};
    }
}

BenchLoad Bench::fromJsonFile(const std::filesystem::path& path, Clock& clock) {
    std::ifstream in(path);
    if (!in) {
        return {nullptr, "cannot read bench file " + path.string()};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return fromJson(text.str(), path.parent_path(), clock);
}

}  // namespace tindle::sim
