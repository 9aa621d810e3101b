// Reading a bench file: JSON that lists the controllers, the drives (identity, flash files,
// seats on the IDE bus, flash mode, faults), the disks and the port timing. A bench file is
// input like any other: unknown keys, wrong types and numbers out of range are
// refused with the field named, so that a misspelt or overflowing setting never passes
// silently.
#include <cmath>
#include <cstdio>
#include <concepts>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "package/quoted_text.h"
#include "sim/bench.h"
#include "sim/parallel_flash_chip.h"
#include "sim/pci_chipsets.h"
#include "sim/sim_mtk_port_driver.h"
#include "sim/spi_flash_chip.h"
#include "sim/spi_flash_part.h"

namespace tindle::sim {
namespace {

using nlohmann::json;

// Why a bench file was refused; caught at the edge of this file.
struct BenchError {
    // The whole refusal as it reaches the user, already in the form "FIELD: what is wrong"; load
    // puts the label in front of it.
    std::string message;
};

// The largest simulated flash: far above any drive's, small enough to hold in memory.
constexpr std::int64_t kMaxFlashSize = std::int64_t{64} << 20;
// Times are seconds on the clock; a day is more than any test or demo waits.
constexpr double kMaxSeconds = 86400.0;
// Media polling intervals are milliseconds, up to the same day.
constexpr std::int64_t kMaxPollingMs = 86400000;

// "drives[0].flash" and "size" give "drives[0].flash.size"; at the top, just the key.
std::string fieldName(const std::string& where, std::string_view key) {
    // Nested objects build their path one key at a time, so a refusal deep inside names the full
    // way down, such as "drives[1].timing.reset".
    return where.empty() ? std::string(key) : where + "." + std::string(key);
}

// An empty field stands for the bench file's top level, so refuse("", "expected an object") throws
// "the top level: expected an object". Marked noreturn so that callers such as formatFromName need
// no return after it.
[[noreturn]] void refuse(const std::string& field, const std::string& what) {
    throw BenchError{(field.empty() ? std::string("the top level") : field) + ": " + what};
}

// Only extra keys are refused here; a missing key is each caller's own check. The type test comes
// first, so a list or number where an object belongs is refused by name rather than thrown from
// items().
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

// Callers check that the key is there before calling, except for "drives", which load checks
// itself; at() would otherwise throw a json exception, which load reports without a field name.
const json& list(const json& object, const char* key, const std::string& where) {
    const json& value = object.at(key);
    if (!value.is_array()) {
        refuse(fieldName(where, key), "must be a list");
    }
    return value;
}

// A number or a true/false where text belongs is refused here, so get<std::string>() never meets a
// wrong type.
std::string text(const json& value, const std::string& field) {
    if (!value.is_string()) {
        refuse(field, "must be a text");
    }
    return value.get<std::string>();
}

// An absent key leaves the field as it was, so every read in this file keeps the default that the
// caller set up beforehand (for a drive, its kind's defaults).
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
    // Example: "bufferBytes": 0 with low 1 is refused as "must be a whole number within 1..HIGH";
    // 2.5 fails the integer test first and gets the same message.
    if (!object.contains(key)) return;
    const json& value = object.at(key);
    // The range text is built before either test so that both refusals name the allowed span.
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
    // Any value that passes lies within low..high, and high is an int64, so reading it as int64 is
    // exact.
    field = static_cast<T>(value.get<std::int64_t>());
}

void read(const json& object, const char* key, double& field, const std::string& where, double low, double high) {
    if (!object.contains(key)) return;
    const json& value = object.at(key);
    // A value that is not a number becomes NaN. NaN fails every comparison, so only the isfinite
    // test catches it; with it, one refusal covers wrong types and out-of-range values alike.
    const double number = value.is_number() ? value.get<double>() : std::nan("");
    // Example: "stallSeconds": "5" is text, becomes NaN and is refused as "must be a number within
    // 0..86400".
    if (!std::isfinite(number) || number < low || number > high) {
        std::ostringstream range;
        range << " within " << low << ".." << high;
        refuse(fieldName(where, key), "must be a number" + range.str());
    }
    field = number;
}

// "BF 44 00 07", "BF440007" or "3B05": hexadecimal bytes, blanks ignored.
std::vector<std::uint8_t> hexBytes(const std::string& text, const std::string& where) {
    // Only spaces are dropped, so "BF 44 00 07" and "BF440007" both give four bytes; a tab stays
    // in and then fails the hex test.
    std::string digits;
    for (const char ch : text) {
        if (ch != ' ') {
            digits.push_back(ch);
        }
    }
    // Example: "3B5" has three digits and is refused here, before any pair is read.
    if (digits.size() % 2 != 0) {
        refuse(where, "odd number of hex digits");
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const std::string pair = digits.substr(i, 2);
        // Each pair is checked before std::stoul sees it. std::stoul would throw
        // std::invalid_argument on a bad pair, and load does not catch that, or it would accept a
        // sign.
        if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            refuse(where, "not hex: " + quotedText(pair));
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
    }
    return bytes;
}

// A port number: a JSON number, or text in hex as "0x1F0" or "1F0h".
std::uint16_t portNumber(const json& j, const std::string& where) {
    std::uint64_t value = 0;
    // Only a non-negative JSON integer is taken as a number; a negative number or a fraction falls
    // through to "expected a port number".
    if (j.is_number_unsigned()) {
        value = j.get<std::uint64_t>();
    } else if (j.is_string()) {
        std::string digits = j.get<std::string>();
        // "0x1F0" and "1F0h" both leave "1F0", which gives 496. The size test keeps a bare "0x"
        // out of this branch, and it is then refused as not written in either form.
        if (digits.size() > 2 && (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0)) {
            digits = digits.substr(2);
        } else if (!digits.empty() && (digits.back() == 'h' || digits.back() == 'H')) {
            digits.pop_back();
        } else {
            refuse(where, "a port in hex is written 0x1F0 or 1F0h");
        }
        // At most four hex digits can reach stoul, so text can never exceed FFFFh. The check below
        // matters only for a JSON number such as 70000.
        if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            refuse(where, "not a port number");
        }
        value = std::stoul(digits, nullptr, 16);
    } else {
        refuse(where, "expected a port number");
    }
    if (value > 0xFFFF) {
        refuse(where, "port beyond FFFFh");
    }
    return static_cast<std::uint16_t>(value);
}

// "channel" and "device": "master" (device 0) or "slave" (device 1).
IdeSeat seat(const json& j, const std::string& where) {
    // A seat always needs its channel. The device is optional, and only "master" and "slave" are
    // accepted for it.
    if (!j.contains("channel")) refuse(fieldName(where, "channel"), "is missing");
    IdeSeat seat;
    seat.commandBase = portNumber(j.at("channel"), fieldName(where, "channel"));
    if (j.contains("device")) {
        const auto name = text(j.at("device"), fieldName(where, "device"));
        if (name != "master" && name != "slave") {
            refuse(fieldName(where, "device"), "\"master\" or \"slave\"");
        }
        seat.slave = name == "slave";
    }
    return seat;
}

std::vector<std::uint8_t> hexField(const json& object, const char* key, const std::string& where) {
    const std::string field = fieldName(where, key);
    // The field name is built once and used both for the type refusal and for the hex refusal.
    return hexBytes(text(object.at(key), field), field);
}

FlashRange range(const json& j, const std::string& where) {
    // Both ends must be given. first equal to last is accepted as a one-unit range; only first
    // after last is refused.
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

// The caller passes the drive's path without the key, which is appended here, so the refusal reads
// "drives[N].backgroundFormat".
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
    // The error code keeps status from throwing. A missing path is neither a folder nor an
    // existing file, so it goes on to the stream, fails to open and is refused as "cannot read".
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
    // Reads the whole file as raw bytes. At the end the stream has eof and fail set, which is
    // normal; only bad() marks a real read error.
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
    // The kind is required and must be a name faultKindFromName knows; every other key keeps the
    // Fault default.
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
    // nth counts from 1, so 0 is refused; times takes the whole range of its field's type.
    read(j, "nth", fault.nth, where, 1);
    read(j, "times", fault.times, where);
    if (j.contains("sense")) {
        const auto s = hexBytes(text(j.at("sense"), where + ".sense"), where + ".sense");
        // The sense text must give exactly three bytes, in the order sense key, ASC, ASCQ; for
        // example "05 24 00".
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

// The flash part `found` for `name` among `parts`, refused when there is none. A chip holds the
// drive's flash array, so its size must be the drive's flash size (read before this).
template <typename Part>
const Part& knownChip(const Part* found, std::span<const Part> parts, const std::string& name,
                      std::uint32_t flashSize, const std::string& at) {
    // On an unknown name the refusal lists every known part, comma-separated, so a misspelling
    // shows its choices.
    if (found == nullptr) {
        std::string known;
        for (const Part& p : parts) {
            known += (known.empty() ? "" : ", ") + std::string(p.name);
        }
        refuse(at + ".chip", "unknown chip " + quotedText(name) + " (known: " + known + ")");
    }
    // Example: a part of 524288 bytes on a drive whose flash size is 1048576 is refused, because
    // the chip holds the flash array itself.
    if (found->capacity != flashSize) {
        refuse(at + ".chip", "the " + name + " holds " + std::to_string(found->capacity) + " bytes, the drive's flash " +
                                 std::to_string(flashSize));
    }
    return *found;
}

// The serial flash chip on the drive's serial bus, by name; it holds the drive's flash array, so
// their sizes must agree (the flash size is read before this).
void parseChip(const json& f, DriveConfig& c, const std::string& at) {
    if (!f.contains("chip")) {
        // A chipStatus on its own is refused rather than ignored, since without a chip there is
        // nothing for it to set.
        if (f.contains("chipStatus")) refuse(at + ".chipStatus", "needs a chip");
        return;
    }
    const std::string name = text(f.at("chip"), at + ".chip");
    // c.flashSize is already final here, because parseDrive reads "flash" before "flashMode";
    // without a "flash" key it is the kind's default.
    const SpiFlashPart& part = knownChip(findSpiFlashPart(name), spiFlashParts(), name, c.flashSize, at);
    std::optional<std::uint8_t> status;
    if (f.contains("chipStatus")) {
        const auto bytes = hexField(f, "chipStatus", at);
        if (bytes.size() != 1) {
            refuse(at + ".chipStatus", "expected one hex byte");
        }
        status = bytes[0];
    }
    c.flashMode.serialBus = spiFlashChip(part, status);
}

// The parallel flash chip behind the drive's debug port, by name, and its worn cells; like the
// serial chip it holds the drive's flash array.
void parseParallelFlash(const json& p, DriveConfig& c, const std::string& at) {
    // The chip is required here, unlike the serial chip, because the parallelFlash object exists
    // only to describe it.
    onlyKeys(p, {"chip", "stuckBits"}, at);
    if (!p.contains("chip")) refuse(at + ".chip", "is missing");
    const std::string name = text(p.at("chip"), at + ".chip");
    const ParallelFlashPart& part = knownChip(findParallelFlashPart(name), parallelFlashParts(), name, c.flashSize, at);
    std::vector<StuckBits> stuck;
    if (p.contains("stuckBits")) {
        std::size_t k = 0;
        for (const json& s : list(p, "stuckBits", at)) {
            const std::string where = at + ".stuckBits[" + std::to_string(k++) + "]";
            onlyKeys(s, {"address", "mask"}, where);
            if (!s.contains("address")) refuse(where + ".address", "is missing");
            if (!s.contains("mask")) refuse(where + ".mask", "is missing");
            StuckBits bits;
            // A stuck cell must lie inside the chip, 0..capacity-1. Since knownChip has matched
            // capacity to the flash size, that is inside the drive's flash array too.
            read(s, "address", bits.address, where, 0, std::int64_t{part.capacity} - 1);
            const auto mask = hexField(s, "mask", where);
            if (mask.size() != 1) refuse(where + ".mask", "expected one hex byte");
            bits.mask = mask[0];
            stuck.push_back(bits);
        }
    }
    c.parallelFlash = parallelFlashChip(part, std::move(stuck));
}

std::uint8_t hexByte(const json& object, const char* key, const std::string& where) {
    // Used for the DMA mode masks, where exactly one byte is allowed.
    const auto bytes = hexField(object, key, where);
    if (bytes.size() != 1) refuse(fieldName(where, key), "expected one hex byte");
    return bytes[0];
}

// A drive's configuration plus where its flash is saved. The save path is a bench setting
// (setFlashOutput), not a drive one, so it travels beside the config.
struct ParsedDrive {
    DriveConfig config;
    std::filesystem::path saveTo;
};

ParsedDrive parseDrive(const json& j, const std::filesystem::path& baseDir, const std::string& where) {
    onlyKeys(j,
             {"kind", "root", "address", "unopenable", "vendor", "product", "revision", "vendorInfo", "kiroMark",
              "inquiryAllZero", "vendorIdentity", "extendedRevisionTail", "extendedInquiry", "downloadGuard",
              "trayOpenSignature", "plainDownloadMode", "flash", "preservedRanges", "zeroReadRange", "firmwareArea",
               "trayOpen", "disc", "lockedByOther", "backgroundFormat", "neverReady", "timing", "faults", "ide", "flashMode",
               "parallelFlash", "removalRefused", "mediaPolling"},
             where);
    // A drive with no "kind" key is a Standard one.
    DriveKind kind = DriveKind::Standard;
    if (j.contains("kind")) {
        const std::string name = text(j.at("kind"), fieldName(where, "kind"));
        const auto named = driveKindFromName(name);
        if (!named) {
            refuse(fieldName(where, "kind"), "unknown drive kind " + quotedText(name));
        }
        kind = *named;
    }
    // The config starts from the kind's defaults, and each key present below overrides one field,
    // so a bench file names only what differs from the kind.
    ParsedDrive parsed{configForKind(kind), {}};
    DriveConfig& c = parsed.config;
    read(j, "root", c.driveRoot, where);
    if (j.contains("address")) {
        const json& a = j.at("address");
        // The address is either an object of port, pathId, target and lun (each optional) or one
        // of the words "failed" and "empty", which set how the address query answers instead of an
        // address.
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
        // A null extendedInquiry clears only the tag. The other extended fields keep their kind
        // defaults, as they do when the object leaves them out.
        if (e.is_null()) {
            c.extendedTag.clear();
        } else {
            onlyKeys(e, {"tag", "length", "flashId", "flashIdReadable", "flags"}, inquiry);
            read(e, "tag", c.extendedTag, inquiry);
            read(e, "length", c.extendedLength, inquiry);
            if (e.contains("flashId")) {
                const auto id = hexBytes(text(e.at("flashId"), inquiry + ".flashId"), where + ".flashId");
                // The flash ID must be exactly four bytes, since it is copied into the four-byte
                // flashId array.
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
        // "size" is read before "file" so the file is measured against the new size. A file larger
        // than the flash is refused; a shorter one is accepted.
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
            // A saveTo that names a folder is refused at load time, so the problem shows up now
            // rather than as a failed write when the bench saves its flash.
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
    // The firmware area is bounded by the flash size as it stands after the "flash" object.
    read(j, "firmwareArea", c.firmwareArea, where, 0, c.flashSize);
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
        onlyKeys(t,
                 {"command", "becomingReady", "restart", "trayMove", "eraseProgramPer64KiB", "backgroundFormat", "reset",
                  "ataCommand", "drqBlock", "flashModeEntry", "mailboxOperation", "serialByte"},
                 timing);
        read(t, "command", c.timing.command, timing, 0.0, kMaxSeconds);
        read(t, "becomingReady", c.timing.becomingReady, timing, 0.0, kMaxSeconds);
        read(t, "restart", c.timing.restart, timing, 0.0, kMaxSeconds);
        read(t, "trayMove", c.timing.trayMove, timing, 0.0, kMaxSeconds);
        read(t, "eraseProgramPer64KiB", c.timing.eraseProgramPer64KiB, timing, 0.0, kMaxSeconds);
        read(t, "backgroundFormat", c.timing.backgroundFormat, timing, 0.0, kMaxSeconds);
        read(t, "reset", c.timing.reset, timing, 0.0, kMaxSeconds);
        read(t, "ataCommand", c.timing.ataCommand, timing, 0.0, kMaxSeconds);
        read(t, "drqBlock", c.timing.drqBlock, timing, 0.0, kMaxSeconds);
        read(t, "flashModeEntry", c.timing.flashModeEntry, timing, 0.0, kMaxSeconds);
        read(t, "mailboxOperation", c.timing.mailboxOperation, timing, 0.0, kMaxSeconds);
        read(t, "serialByte", c.timing.serialByte, timing, 0.0, kMaxSeconds);
    }
    if (j.contains("ide")) {
        const json& i = j.at("ide");
        const std::string at = where + ".ide";
        onlyKeys(i, {"channel", "device", "serialNumber", "signature", "busyNeverClears", "dataInOverrun",
                     "spuriousDataOut", "multiwordDmaSupported", "ultraDmaSupported", "multiwordDmaSelected",
                     "ultraDmaSelected"},
                 at);
        // The seat is taken only when a channel is given; a device position alone is refused.
        if (i.contains("channel")) {
            c.ata.seat = seat(i, at);
        } else if (i.contains("device")) {
            refuse(at, "a device position needs its channel");
        }
        read(i, "serialNumber", c.ata.serialNumber, at);
        if (i.contains("signature")) {
            const auto sig = hexField(i, "signature", at);
            if (sig.size() != 2) {
                refuse(at + ".signature", "expected LBA mid and LBA high");
            }
            c.ata.signature = {sig[0], sig[1]};
        }
        read(i, "busyNeverClears", c.ata.busyNeverClears, at);
        read(i, "dataInOverrun", c.ata.dataInOverrun, at);
        read(i, "spuriousDataOut", c.ata.spuriousDataOut, at);
        AtaInterfaceConfig& ata = c.ata;
        if (i.contains("multiwordDmaSupported")) ata.multiwordDmaSupported = hexByte(i, "multiwordDmaSupported", at);
        if (i.contains("ultraDmaSupported")) ata.ultraDmaSupported = hexByte(i, "ultraDmaSupported", at);
        if (i.contains("multiwordDmaSelected")) ata.multiwordDmaSelected = hexByte(i, "multiwordDmaSelected", at);
        if (i.contains("ultraDmaSelected")) ata.ultraDmaSelected = hexByte(i, "ultraDmaSelected", at);
        // Modes 0..2 of multiword DMA and 0..6 of Ultra DMA exist; a selected mode is one offered.
        if ((ata.multiwordDmaSupported & ~0x07u) != 0) refuse(at + ".multiwordDmaSupported", "modes 0..2 only");
        if ((ata.ultraDmaSupported & ~0x7Fu) != 0) refuse(at + ".ultraDmaSupported", "modes 0..6 only");
        // A selected mask may only contain bits that the supported mask also has.
        if ((ata.multiwordDmaSelected & ~ata.multiwordDmaSupported) != 0) {
            refuse(at + ".multiwordDmaSelected", "selects a mode the drive does not offer");
        }
        if ((ata.ultraDmaSelected & ~ata.ultraDmaSupported) != 0) {
            refuse(at + ".ultraDmaSelected", "selects a mode the drive does not offer");
        }
    }
    if (j.contains("flashMode")) {
        const json& f = j.at("flashMode");
        const std::string at = where + ".flashMode";
        onlyKeys(f,
                 {"unlock", "entryParameter", "needsUnlock", "variant", "bufferBytes", "answersOperations",
                  "stallOperation", "stallSeconds", "chip", "chipStatus"},
                 at);
        if (f.contains("unlock")) {
            const auto unlock = hexField(f, "unlock", at);
            // The two unlock bytes go, in order, to CDB positions 2 and 5; any other count is
            // refused.
            if (unlock.size() != 2) {
                refuse(at + ".unlock", "expected the bytes at CDB positions 2 and 5");
            }
            c.flashMode.unlockAt2 = unlock[0];
            c.flashMode.unlockAt5 = unlock[1];
        }
        if (f.contains("entryParameter")) {
            const auto entry = hexField(f, "entryParameter", at);
            if (entry.size() != 1) {
                refuse(at + ".entryParameter", "expected one hex byte");
            }
            c.flashMode.entryParameter = entry[0];
        }
        read(f, "needsUnlock", c.flashMode.needsUnlock, at);
        if (f.contains("variant")) {
            // The variant is read as a plain int and mapped, so only 0 and 1 ever reach
            // MailboxVariant.
            int variant = 0;
            read(f, "variant", variant, at);
            if (variant != 0 && variant != 1) {
                refuse(at + ".variant", "0 or 1");
            }
            c.flashMode.variant = variant == 0 ? MailboxVariant::Variant0 : MailboxVariant::Variant1;
        }
        read(f, "bufferBytes", c.flashMode.bufferBytes, at, 1);
        if (f.contains("answersOperations")) {
            // Read into a local first, so the config field is assigned only when the key exists;
            // an absent key leaves the kind's default.
            std::uint32_t operations = 0;
            read(f, "answersOperations", operations, at);
            c.flashMode.answersOperations = operations;
        }
        if (f.contains("stallOperation")) {
            std::uint32_t operation = 0;
            // The stalling operation counts from 1; stallSeconds sets how long the stall lasts.
            read(f, "stallOperation", operation, at, 1);
            c.flashMode.stallOperation = operation;
        }
        read(f, "stallSeconds", c.flashMode.stallSeconds, at, 0.0, kMaxSeconds);
        // The chip and chipStatus keys belong to the flashMode object, so parseChip looks for them
        // there.
        parseChip(f, c, at);
    }
    if (j.contains("parallelFlash")) {
        parseParallelFlash(j.at("parallelFlash"), c, where + ".parallelFlash");
    }
    read(j, "removalRefused", c.removalRefused, where);
    // The polling interval is accepted from -1 up to a day in milliseconds.
    read(j, "mediaPolling", c.mediaPolling, where, -1, kMaxPollingMs);
    if (j.contains("faults")) {
        std::size_t k = 0;
        for (const json& f : list(j, "faults", where)) {
            c.faults.push_back(parseFault(f, where + ".faults[" + std::to_string(k++) + "]"));
        }
    }
    return parsed;
}

ControllerConfig parseController(const json& j, const std::string& where) {
    onlyKeys(j, {"class", "chipset", "id", "driver", "channels"}, where);
    bool chipset = false;
    // "chipset" is read first because it chooses the starting config: the chipset IDE controller
    // or an empty one.
    read(j, "chipset", chipset, where);
    ControllerConfig controller = chipset ? chipsetIdeController() : ControllerConfig{};
    if (!j.contains("class")) refuse(fieldName(where, "class"), "is missing");
    const auto kind = text(j.at("class"), fieldName(where, "class"));
    if (kind == "ide") {
        controller.kind = ControllerClass::IdeController;
    } else if (kind == "scsi") {
        controller.kind = ControllerClass::ScsiAdapter;
    } else {
        refuse(fieldName(where, "class"), "\"ide\" or \"scsi\"");
    }
    // A chipset controller brings its legacy channels with it, so a SCSI class or a channel list
    // of its own is refused.
    if (chipset && (controller.kind != ControllerClass::IdeController || j.contains("channels"))) {
        refuse(where, "the chipset controller is an IDE controller at the legacy channels");
    }
    read(j, "id", controller.instanceId, where);
    read(j, "driver", controller.driverKey, where);
    if (j.contains("channels")) {
        std::size_t k = 0;
        // A channel may give its command block alone. Per Bench::addController, a channel named
        // this way is one the bus already has.
        for (const json& c : list(j, "channels", where)) {
            const std::string at = where + ".channels[" + std::to_string(k++) + "]";
            onlyKeys(c, {"command", "control"}, at);
            if (!c.contains("command")) refuse(fieldName(at, "command"), "is missing");
            ChannelPorts ports;
            ports.command = portNumber(c.at("command"), at + ".command");
            if (c.contains("control")) {
                ports.control = portNumber(c.at("control"), at + ".control");
            }
            controller.channels.push_back(ports);
        }
    }
    return controller;
}

DiskConfig parseDisk(const json& j, const std::string& where) {
    onlyKeys(j, {"name", "channel", "device", "mountedAt", "sectors"}, where);
    DiskConfig disk;
    read(j, "name", disk.name, where);
    // A disk always needs its channel. load checks the seat is free before adding the disk, since
    // addDisk would throw std::invalid_argument otherwise.
    disk.seat = seat(j, where);
    read(j, "mountedAt", disk.mountedAt, where);
    read(j, "sectors", disk.sectors, where);
    return disk;
}

void parsePorts(const json& j, Bench& bench) {
    onlyKeys(j, {"accessSeconds", "timeSlice", "refused"}, "ports");
    // setTiming is always called, so keys left out take BusTiming's defaults rather than keeping
    // the bus's earlier timing.
    BusTiming timing;
    read(j, "accessSeconds", timing.portAccess, "ports", 0.0, 1.0);
    read(j, "timeSlice", timing.timeSlice, "ports", 0.0, 1.0);
    bench.bus().setTiming(timing);
    if (j.contains("refused")) {
        bench.bus().refuse(text(j.at("refused"), "ports.refused"));
    }
}

SystemSetup parseSystem(const json& j, const std::filesystem::path& baseDir) {
    onlyKeys(j, {"administrator", "restartAccepted", "runOnceAccepted", "runOnceFile", "power"}, "system");
    SystemSetup system;
    read(j, "administrator", system.answers.isAdministrator, "system");
    read(j, "restartAccepted", system.answers.restartAccepted, "system");
    read(j, "runOnceAccepted", system.answers.runOnceAccepted, "system");
    std::string runOnceFile;
    read(j, "runOnceFile", runOnceFile, "system");
    // An empty or absent runOnceFile leaves the path empty, which SystemSetup takes as keeping the
    // run-once entries nowhere.
    if (!runOnceFile.empty()) {
        system.runOnceFile = baseDir / runOnceFile;
    }
    if (j.contains("power")) {
        const json& p = j.at("power");
        if (p.is_null()) {
            system.answers.power = std::nullopt;  // the query fails
        } else {
            onlyKeys(p, {"mainsOnline", "batteryFlag"}, "system.power");
            PowerStatus power;
            read(p, "mainsOnline", power.mainsOnline, "system.power");
            read(p, "batteryFlag", power.batteryFlag, "system.power");
            system.answers.power = power;
        }
    }
    return system;
}

// The mainboard's PCI functions: a chipset by name, and for the SiS board the timing dwords of
// its IDE function as the BIOS left them (hex text, "0B020A01").
void parsePci(const json& j, Bench& bench) {
    onlyKeys(j, {"chipset", "timing40", "timing44"}, "pci");
    // The chipset defaults to Intel. setFunctions is called even without a "pci" chipset key, so
    // the functions are always rebuilt from this chipset and timing.
    PciChipset chipset = PciChipset::Intel;
    if (j.contains("chipset")) {
        const std::string name = text(j.at("chipset"), "pci.chipset");
        const auto named = pciChipsetFromName(name);
        if (!named) refuse("pci.chipset", "unknown chipset " + quotedText(name) + " (known: none, intel, sis, sis-without-ide)");
        chipset = *named;
    }
    SisIdeTiming timing;
    // Each timing key maps to its SisIdeTiming field by pointer, so the same checks serve both the
    // primary and the secondary channel.
    for (const auto& [key, field] : {std::pair{"timing40", &timing.primary}, std::pair{"timing44", &timing.secondary}}) {
        if (!j.contains(key)) continue;
        if (chipset != PciChipset::Sis) refuse(fieldName("pci", key), "only the sis chipset has IDE timing registers");
        const auto bytes = hexField(j, key, "pci");
        if (bytes.size() != 4) refuse(fieldName("pci", key), "expected a dword in 8 hex digits");
        *field = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
    }
    bench.pci().setFunctions(pciChipsetFunctions(chipset, timing));
}

// The MTK port driver: whether it opens, and faults of its requests.
void parseMtkDriver(const json& j, Bench& bench) {
    onlyKeys(j, {"open", "reason", "faults"}, "mtkDriver");
    SimMtkPortDriver& driver = bench.mtkPortDriver();
    // Opening succeeds unless "open" is "denied"; a reason is accepted only with "denied" and must
    // not be empty.
    std::string open = "ok";
    read(j, "open", open, "mtkDriver");
    if (open != "ok" && open != "denied") refuse("mtkDriver.open", "\"ok\" or \"denied\"");
    if (j.contains("reason") && open != "denied") refuse("mtkDriver.reason", "only for \"denied\"");
    if (open == "denied") {
        std::string reason = "access to the port driver denied";
        read(j, "reason", reason, "mtkDriver");
        if (reason.empty()) refuse("mtkDriver.reason", "must not be empty");
        driver.refuseOpening(reason);
    }
    if (j.contains("faults")) {
        std::size_t k = 0;
        for (const json& f : list(j, "faults", "mtkDriver")) {
            const std::string where = "mtkDriver.faults[" + std::to_string(k++) + "]";
            onlyKeys(f, {"request", "nth", "times"}, where);
            if (!f.contains("request")) refuse(where + ".request", "is missing");
            const std::string name = text(f.at("request"), where + ".request");
            const auto request = mtkRequestFromName(name);
            if (!request) refuse(where + ".request", "unknown request " + quotedText(name));
            MtkFault fault;
            fault.request = *request;
            // nth counts from 1, as it does for drive faults; each fault is handed to the driver
            // as soon as it is read.
            read(f, "nth", fault.nth, where, 1);
            read(f, "times", fault.times, where);
            driver.injectFault(fault);
        }
    }
}

std::string seatText(const IdeSeat& seat) {
    // Eight chars hold the longest text, "0xFFFF", with its terminator. Example: seat 0x1F0 as
    // slave gives "channel 0x1F0 device 1".
    char base[8];
    std::snprintf(base, sizeof base, "0x%X", static_cast<unsigned>(seat.commandBase));
    return std::string("channel ") + base + (seat.slave ? " device 1" : " device 0");
}

// `text` read as a bench file; every refusal is "LABEL: FIELD: what is wrong".
BenchLoad load(std::string_view text, const std::filesystem::path& baseDir, Clock& clock, const std::string& label) {
    json root;
    try {
        // Parse errors are handled apart from the other refusals, because they have no field to
        // name.
        root = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        // The library's text names line and column; its "[json.exception...]" tag is dropped.
        std::string what = e.what();
        // Everything up to and including the first "] " is dropped, so the message keeps the
        // library's line and column text.
        if (const auto found = what.find("] "); found != std::string::npos) what = what.substr(found + 2);
        return {nullptr, label + ": not valid JSON: " + what};
    }
    try {
        // An empty where gives "the top level" in refusals of unknown top-level keys.
        onlyKeys(root,
                 {"drives", "saveOnExit", "controllers", "disks", "ports", "system", "machine", "pci", "mtkDriver", "report"},
                 "");
        // "drives" is the only key required at the top; the list may still be empty.
        if (!root.contains("drives")) refuse("drives", "is missing");
        // The bench is made first, because the ports, pci and mtkDriver parsers configure it
        // directly.
        auto bench = std::make_unique<Bench>(clock);
        if (root.contains("ports")) {
            parsePorts(root.at("ports"), *bench);
        }
        if (root.contains("pci")) {
            parsePci(root.at("pci"), *bench);
        }
        if (root.contains("mtkDriver")) {
            parseMtkDriver(root.at("mtkDriver"), *bench);
        }
        // Controllers come before disks and drives: a seat is free only on a channel that exists,
        // and the controllers add the channels.
        if (root.contains("controllers")) {
            std::size_t n = 0;
            for (const json& c : list(root, "controllers", "")) {
                const std::string where = "controllers[" + std::to_string(n++) + "]";
                if (!bench->addController(parseController(c, where))) {
                    refuse(where, "its ports overlap another channel's");
                }
            }
        }
        if (root.contains("disks")) {
            std::size_t n = 0;
            for (const json& d : list(root, "disks", "")) {
                const std::string where = "disks[" + std::to_string(n++) + "]";
                DiskConfig disk = parseDisk(d, where);
                // The seat is checked here so that a taken seat is refused with its field named.
                // addDisk would throw std::invalid_argument instead, and this function does not
                // catch that.
                if (!bench->seatFree(disk.seat)) {
                    refuse(where, seatText(disk.seat) + " is taken or has no channel");
                }
                bench->addDisk(std::move(disk));
            }
        }
        std::size_t k = 0;
        for (const json& d : list(root, "drives", "")) {
            // k is both the position in the list and the bench's drive index, since the drives are
            // added one by one in this order.
            const std::string where = "drives[" + std::to_string(k) + "]";
            ParsedDrive parsed = parseDrive(d, baseDir, where);
            // Same reason as for disks: addDrive would throw std::invalid_argument for a taken
            // seat.
            if (parsed.config.ata.seat && !bench->seatFree(*parsed.config.ata.seat)) {
                refuse(where, seatText(*parsed.config.ata.seat) + " is taken or has no channel");
            }
            const SimDrive& added = bench->addDrive(std::move(parsed.config));
            // findDrive gives the first drive with a root, so a later duplicate finds the earlier
            // one. Example: drives[0] sets root "/dev/sr1", and drives[1] has no root, so addDrive
            // names it "/dev/sr1" as the drive at position 1; findDrive then returns drives[0],
            // and drives[1] is refused.
            if (bench->findDrive(added.config().driveRoot) != &added) {
                refuse(where, "drive root " + quotedText(added.config().driveRoot) + " used twice");
            }
            bench->setFlashOutput(k, std::move(parsed.saveTo));
            ++k;
        }
        bool saveOnExit = false;
        // saveOnExit is off unless the bench file turns it on.
        read(root, "saveOnExit", saveOnExit, "");
        bench->setSaveOnExit(saveOnExit);
        if (root.contains("report")) {
            // Qualified because the parameter named text, a string_view, hides this file's text
            // function here.
            const std::filesystem::path report = baseDir / sim::text(root.at("report"), "report");
            std::error_code error;
            if (std::filesystem::is_directory(report, error)) {
                refuse("report", quotedText(report.string()) + " is a folder, not a file");
            }
            bench->setReportOutput(report);
        }
        if (root.contains("machine")) {
            std::string folder;
            read(root, "machine", folder, "");
            const std::filesystem::path path = baseDir / folder;
            std::error_code error;
            // An empty folder name is refused, as is a path that exists but is not a folder. The
            // error-code forms keep the filesystem calls from throwing.
            if (folder.empty() || (std::filesystem::exists(path, error) && !std::filesystem::is_directory(path, error))) {
                refuse("machine", quotedText(path.string()) + " is not a folder");
            }
            // Missing parent folders are created as well; a failure comes back in error and is
            // refused with the system's message.
            std::filesystem::create_directories(path, error);
            if (error) {
                refuse("machine", "cannot create " + quotedText(path.string()) + ": " + error.message());
            }
            bench->setMachineFolder(path);
        }
        SystemSetup system;
        if (root.contains("system")) {
            // The system section does not configure the bench; it is returned beside it. Without
            // the key, the SystemSetup defaults stand.
            system = parseSystem(root.at("system"), baseDir);
        }
        return {std::move(bench), {}, std::move(system)};
    } catch (const BenchError& e) {
        return {nullptr, label + ": " + e.message};
    } catch (const json::exception& e) {
        // Catches what the library throws beyond parse errors, such as at() on a missing key; its
        // message names no field.
        return {nullptr, label + ": " + e.what()};
    }
}

}  // namespace

BenchLoad Bench::fromJson(std::string_view text, const std::filesystem::path& baseDir, Clock& clock) {
    // Text given directly has no file name, so refusals begin with "bench file".
    return load(text, baseDir, clock, "bench file");
}

BenchLoad Bench::fromJsonFile(const std::filesystem::path& path, Clock& clock) {
    const std::string label = "bench file " + quotedText(path.string());
    std::error_code error;
    // A folder and an unreadable path get separate messages; the error-code forms keep both checks
    // from throwing.
    if (!std::filesystem::is_regular_file(path, error)) {
        return {nullptr, label + ": " + (std::filesystem::is_directory(path, error) ? "is a folder" : "cannot be read as a file")};
    }
    std::ifstream in(path);
    if (!in) {
        return {nullptr, label + ": cannot be read"};
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Relative flash, report and machine paths resolve against the bench file's own folder.
    return load(text.str(), path.parent_path(), clock, label);
}

}  // namespace tindle::sim
