// Reading a bench file: JSON that lists the drives, their identity, flash files and faults.
// A bench file is input like any other: unknown keys, wrong types and numbers out of range are
// refused with the field named, so that a misspelt or overflowing setting never passes
// silently.
#include <cmath>
#include <concepts>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "package/quoted_text.h"
#include "sim/bench.h"

namespace tindle::sim {
namespace {

using nlohmann::json;

// Why a bench file was refused; caught at the edge of this file.
struct BenchError {
    std::string message;
};

// The largest simulated flash: far above any drive's, small enough to hold in memory.
constexpr std::int64_t kMaxFlashSize = std::int64_t{64} << 20;
// Times are seconds on the clock; a day is more than any test or demo waits.
constexpr double kMaxSeconds = 86400.0;

// "drives[0].flash" and "size" give "drives[0].flash.size"; at the top, just the key.
std::string fieldName(const std::string& where, std::string_view key) {
    return where.empty() ? std::string(key) : where + "." + std::string(key);
}

[[noreturn]] void refuse(const std::string& field, const std::string& what) {
    throw BenchError{(field.empty() ? std::string("the top level") : field) + ": " + what};
}

void onlyKeys(const json& object, std::initializer_list<std::string_view> allowed, const std::string& where) {
    if (!object.is_object()) {
        refuse(where, "expected an object");
    }
    const std::set<std::string_view> keys(allowed);
    for (const auto& item : object.items()) {
        if (keys.count(item.key()) == 0) {
            refuse(where, "unknown key " + quotedText(item.key()));
        }
    }
}

const json& list(const json& object, const char* key, const std::string& where) {
    const json& value = object.at(key);
    if (!value.is_array()) {
        refuse(fieldName(where, key), "must be a list");
    }
    return value;
}

std::string text(const json& value, const std::string& field) {
    if (!value.is_string()) {
        refuse(field, "must be a text");
    }
    return value.get<std::string>();
}

void read(const json& object, const char* key, bool& field, const std::string& where) {
    if (!object.contains(key)) return;
    const json& value = object.at(key);
    if (!value.is_boolean()) {
        refuse(fieldName(where, key), "must be true or false");
    }
    field = value.get<bool>();
}

void read(const json& object, const char* key, std::string& field, const std::string& where) {
    if (object.contains(key)) {
        field = text(object.at(key), fieldName(where, key));
    }
}

// A whole number within low..high: a fraction, 1e300, -1 for an unsigned field or 2^32 for a
// 32-bit one is refused, never wrapped or truncated.
template <std::integral T>
void read(const json& object, const char* key, T& field, const std::string& where,
          std::int64_t low = static_cast<std::int64_t>(std::numeric_limits<T>::min()),
          std::int64_t high = static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
    if (!object.contains(key)) return;
    const json& value = object.at(key);
    const std::string range = " within " + std::to_string(low) + ".." + std::to_string(high);
    if (!value.is_number_integer()) {
        refuse(fieldName(where, key), "must be a whole number" + range);
    }
    // Large unsigned numbers are compared as unsigned: as int64 they would wrap below `high`.
    const bool inside = value.is_number_unsigned()
                            ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(high) &&
                                  static_cast<std::int64_t>(value.get<std::uint64_t>()) >= low
                            : value.get<std::int64_t>() >= low && value.get<std::int64_t>() <= high;
    if (!inside) {
        refuse(fieldName(where, key), "must be a whole number" + range);
    }
    field = static_cast<T>(value.get<std::int64_t>());
}

void read(const json& object, const char* key, double& field, const std::string& where, double low, double high) {
    if (!object.contains(key)) return;
    const json& value = object.at(key);
    const double number = value.is_number() ? value.get<double>() : std::nan("");
    if (!std::isfinite(number) || number < low || number > high) {
        std::ostringstream range;
        range << " within " << low << ".." << high;
        refuse(fieldName(where, key), "must be a number" + range.str());
    }
    field = number;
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
        refuse(where, "odd number of hex digits");
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const std::string pair = digits.substr(i, 2);
        if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            refuse(where, "not hex: " + quotedText(pair));
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
    }
    return bytes;
}

FlashRange range(const json& j, const std::string& where) {
    onlyKeys(j, {"first", "last"}, where);
    for (const char* key : {"first", "last"}) {
        if (!j.contains(key)) refuse(fieldName(where, key), "is missing");
    }
    FlashRange r;
    read(j, "first", r.first, where);
    read(j, "last", r.last, where);
    if (r.first > r.last) refuse(where, "first lies after last");
    return r;
}

BackgroundFormat formatFromName(const std::string& name, const std::string& where) {
    if (name == "none") return BackgroundFormat::None;
    if (name == "suspended") return BackgroundFormat::Suspended;
    if (name == "running") return BackgroundFormat::Running;
    if (name == "complete") return BackgroundFormat::Complete;
    refuse(where + ".backgroundFormat", "unknown background format " + quotedText(name));
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path, const std::string& where) {
    // A folder or a FIFO named here would throw from the stream or block: only regular files.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (std::filesystem::is_directory(status)) {
        refuse(where, quotedText(path.string()) + " is a folder, not a flash file");
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        refuse(where, quotedText(path.string()) + " is not a regular file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        refuse(where, "cannot read " + quotedText(path.string()));
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        refuse(where, "cannot read " + quotedText(path.string()));
    }
    return bytes;
}

Fault parseFault(const json& j, const std::string& where) {
    onlyKeys(j, {"kind", "cdb", "nth", "times", "sense", "stallSeconds", "corruptOffset", "corruptXor",
                 "powerLossFraction"},
             where);
    Fault fault;
    if (!j.contains("kind")) refuse(fieldName(where, "kind"), "is missing");
    const std::string kindName = text(j.at("kind"), fieldName(where, "kind"));
    const auto kind = faultKindFromName(kindName);
    if (!kind) {
        refuse(fieldName(where, "kind"), "unknown fault kind " + quotedText(kindName));
    }
    fault.kind = *kind;
    if (j.contains("cdb")) {
        fault.cdbPrefix = hexBytes(text(j.at("cdb"), where + ".cdb"), where + ".cdb");
    }
    read(j, "nth", fault.nth, where, 1);
    read(j, "times", fault.times, where);
    if (j.contains("sense")) {
        const auto s = hexBytes(text(j.at("sense"), where + ".sense"), where + ".sense");
        if (s.size() != 3) {
            refuse(where + ".sense", "expected key, ASC and ASCQ");
        }
        fault.sense = {s[0], s[1], s[2]};
    }
    read(j, "stallSeconds", fault.stallSeconds, where, 0.0, kMaxSeconds);
    read(j, "corruptOffset", fault.corruptOffset, where);
    read(j, "corruptXor", fault.corruptXor, where);
    read(j, "powerLossFraction", fault.powerLossFraction, where, 0.0, 1.0);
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
        const std::string name = text(j.at("kind"), fieldName(where, "kind"));
        const auto named = driveKindFromName(name);
        if (!named) {
            refuse(fieldName(where, "kind"), "unknown drive kind " + quotedText(name));
        }
        kind = *named;
    }
    ParsedDrive parsed{configForKind(kind), {}};
    DriveConfig& c = parsed.config;
    read(j, "root", c.driveRoot, where);
    if (j.contains("address")) {
        const json& a = j.at("address");
        if (a.is_string()) {
            const auto word = a.get<std::string>();
            if (word == "failed") {
                c.addressQuery = AddressQuery::Failed;
            } else if (word == "empty") {
                c.addressQuery = AddressQuery::Empty;
            } else {
                refuse(where + ".address", "expected an object, \"failed\" or \"empty\"");
            }
        } else {
            onlyKeys(a, {"port", "pathId", "target", "lun"}, where + ".address");
            ScsiAddress address;
            read(a, "port", address.port, where + ".address");
            read(a, "pathId", address.pathId, where + ".address");
            read(a, "target", address.target, where + ".address");
            read(a, "lun", address.lun, where + ".address");
            c.address = address;
        }
    }
    read(j, "unopenable", c.unopenable, where);
    read(j, "vendor", c.vendor, where);
    read(j, "product", c.product, where);
    read(j, "revision", c.revision, where);
    read(j, "vendorInfo", c.vendorInfo, where);
    read(j, "kiroMark", c.kiroMark, where);
    read(j, "inquiryAllZero", c.inquiryAllZero, where);
    read(j, "vendorIdentity", c.vendorIdentity, where);
    read(j, "extendedRevisionTail", c.extendedRevisionTail, where);
    if (j.contains("extendedInquiry")) {
        const json& e = j.at("extendedInquiry");
        const std::string inquiry = where + ".extendedInquiry";
        if (e.is_null()) {
            c.extendedTag.clear();
        } else {
            onlyKeys(e, {"tag", "length", "flashId", "flashIdReadable", "flags"}, inquiry);
            read(e, "tag", c.extendedTag, inquiry);
            read(e, "length", c.extendedLength, inquiry);
            if (e.contains("flashId")) {
                const auto id = hexBytes(text(e.at("flashId"), inquiry + ".flashId"), where + ".flashId");
                if (id.size() != 4) {
                    refuse(where + ".flashId", "expected 4 bytes");
                }
                std::copy(id.begin(), id.end(), c.flashId.begin());
            }
            read(e, "flashIdReadable", c.flashIdReadable, inquiry);
            read(e, "flags", c.downloadFlags, inquiry);
        }
    }
    read(j, "downloadGuard", c.downloadGuard, where);
    read(j, "trayOpenSignature", c.trayOpenSignature, where);
    read(j, "plainDownloadMode", c.plainDownloadMode, where);
    if (j.contains("flash")) {
        const json& f = j.at("flash");
        const std::string flash = where + ".flash";
        onlyKeys(f, {"size", "file", "saveTo"}, flash);
        read(f, "size", c.flashSize, flash, 1, kMaxFlashSize);
        if (f.contains("file")) {
            c.flash = readFile(baseDir / text(f.at("file"), flash + ".file"), flash + ".file");
            if (c.flash.size() > c.flashSize) {
                refuse(flash + ".file", "larger than the flash");
            }
        }
        if (f.contains("saveTo")) {
            parsed.saveTo = baseDir / text(f.at("saveTo"), flash + ".saveTo");
            // Found now rather than when the bench writes its flash back at the end.
            std::error_code error;
            if (std::filesystem::is_directory(parsed.saveTo, error)) {
                refuse(flash + ".saveTo", quotedText(parsed.saveTo.string()) + " is a folder, not a file");
            }
        }
    }
    if (j.contains("preservedRanges")) {
        std::size_t k = 0;
        for (const json& r : list(j, "preservedRanges", where)) {
            c.preservedRanges.push_back(range(r, where + ".preservedRanges[" + std::to_string(k++) + "]"));
        }
    }
    if (j.contains("zeroReadRange")) {
        c.zeroReadRange = range(j.at("zeroReadRange"), where + ".zeroReadRange");
    }
    read(j, "trayOpen", c.trayOpen, where);
    read(j, "disc", c.disc, where);
    read(j, "lockedByOther", c.lockedByOther, where);
    if (j.contains("backgroundFormat")) {
        c.backgroundFormat = formatFromName(text(j.at("backgroundFormat"), where + ".backgroundFormat"), where);
    }
    read(j, "neverReady", c.neverReady, where);
    if (j.contains("timing")) {
        const json& t = j.at("timing");
        const std::string timing = where + ".timing";
        onlyKeys(t, {"command", "becomingReady", "restart", "trayMove", "eraseProgramPer64KiB", "backgroundFormat"},
                 timing);
        read(t, "command", c.timing.command, timing, 0.0, kMaxSeconds);
        read(t, "becomingReady", c.timing.becomingReady, timing, 0.0, kMaxSeconds);
        read(t, "restart", c.timing.restart, timing, 0.0, kMaxSeconds);
        read(t, "trayMove", c.timing.trayMove, timing, 0.0, kMaxSeconds);
        read(t, "eraseProgramPer64KiB", c.timing.eraseProgramPer64KiB, timing, 0.0, kMaxSeconds);
        read(t, "backgroundFormat", c.timing.backgroundFormat, timing, 0.0, kMaxSeconds);
    }
    if (j.contains("faults")) {
        std::size_t k = 0;
        for (const json& f : list(j, "faults", where)) {
            c.faults.push_back(parseFault(f, where + ".faults[" + std::to_string(k++) + "]"));
        }
    }
    return parsed;
}

// `text` read as a bench file; every refusal is "LABEL: FIELD: what is wrong".
BenchLoad load(std::string_view text, const std::filesystem::path& baseDir, Clock& clock, const std::string& label) {
    json root;
    try {
        root = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        // The library's text names line and column; its "[json.exception...]" tag is dropped.
        std::string what = e.what();
        if (const auto found = what.find("] "); found != std::string::npos) what = what.substr(found + 2);
        return {nullptr, label + ": not valid JSON: " + what};
    }
    try {
        onlyKeys(root, {"drives", "saveOnExit", "report"}, "");
        if (!root.contains("drives")) refuse("drives", "is missing");
        auto bench = std::make_unique<Bench>(clock);
        std::size_t k = 0;
        for (const json& d : list(root, "drives", "")) {
            const std::string where = "drives[" + std::to_string(k) + "]";
            ParsedDrive parsed = parseDrive(d, baseDir, where);
            const SimDrive& added = bench->addDrive(std::move(parsed.config));
            if (bench->findDrive(added.config().driveRoot) != &added) {
                refuse(where, "drive root " + quotedText(added.config().driveRoot) + " used twice");
            }
            bench->setFlashOutput(k, std::move(parsed.saveTo));
            ++k;
        }
        bool saveOnExit = false;
        read(root, "saveOnExit", saveOnExit, "");
        bench->setSaveOnExit(saveOnExit);
        if (root.contains("report")) {
            const std::filesystem::path report = baseDir / sim::text(root.at("report"), "report");
            std::error_code error;
            if (std::filesystem::is_directory(report, error)) {
                refuse("report", quotedText(report.string()) + " is a folder, not a file");
            }
            bench->setReportOutput(report);
        }
        return {std::move(bench), {}};
    } catch (const BenchError& e) {
        return {nullptr, label + ": " + e.message};
    } catch (const json::exception& e) {
        return {nullptr, label + ": " + e.what()};
    }
}

}  // namespace

BenchLoad Bench::fromJson(std::string_view text, const std::filesystem::path& baseDir, Clock& clock) {
    return load(text, baseDir, clock, "bench file");
}

BenchLoad Bench::fromJsonFile(const std::filesystem::path& path, Clock& clock) {
    const std::string label = "bench file " + quotedText(path.string());
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return {nullptr, label + ": " + (std::filesystem::is_directory(path, error) ? "is a folder" : "cannot be read as a file")};
    }
    std::ifstream in(path);
    if (!in) {
        return {nullptr, label + ": cannot be read"};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return load(text.str(), path.parent_path(), clock, label);
}

}  // namespace tindle::sim
