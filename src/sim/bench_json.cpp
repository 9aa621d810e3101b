// Reading a bench file: JSON that lists the controllers, the drives (identity, flash files,
// seats on the IDE bus, flash mode, faults), the disks and the port timing. Unknown keys are
// errors, so that a misspelt setting never passes silently.
#include <cstdio>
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

// A port number: a JSON number, or text in hex as "0x1F0" or "1F0h".
std::uint16_t portNumber(const json& j, const std::string& where) {
    std::uint64_t value = 0;
    if (j.is_number_unsigned()) {
        value = j.get<std::uint64_t>();
    } else if (j.is_string()) {
        std::string text = j.get<std::string>();
        if (text.size() > 2 && (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)) {
            text = text.substr(2);
        } else if (!text.empty() && (text.back() == 'h' || text.back() == 'H')) {
            text.pop_back();
        } else {
            throw BenchError{where + ": a port in hex is written 0x1F0 or 1F0h"};
        }
        if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            throw BenchError{where + ": not a port number"};
        }
        value = std::stoul(text, nullptr, 16);
    } else {
        throw BenchError{where + ": expected a port number"};
    }
    if (value > 0xFFFF) {
        throw BenchError{where + ": port beyond FFFFh"};
    }
    return static_cast<std::uint16_t>(value);
}

// "device": "master" (device 0) or "slave" (device 1).
IdeSeat seat(const json& j, const std::string& where) {
    IdeSeat seat;
    seat.commandBase = portNumber(j.at("channel"), where + ".channel");
    if (j.contains("device")) {
        const auto name = j.at("device").get<std::string>();
        if (name != "master" && name != "slave") {
            throw BenchError{where + ".device: \"master\" or \"slave\""};
        }
        seat.slave = name == "slave";
    }
    return seat;
}

std::uint8_t oneByte(const json& j, const std::string& where) {
    const auto bytes = hexBytes(j.get<std::string>(), where);
    if (bytes.size() != 1) {
        throw BenchError{where + ": expected one hex byte"};
    }
    return bytes[0];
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
              "disc", "lockedByOther", "backgroundFormat", "neverReady", "timing", "faults", "ide", "flashMode",
              "removalRefused"},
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
        onlyKeys(t,
                 {"command", "becomingReady", "restart", "trayMove", "eraseProgramPer64KiB", "backgroundFormat", "reset",
                  "ataCommand", "drqBlock", "flashModeEntry", "mailboxOperation", "serialByte"},
                 where + ".timing");
        read(t, "command", c.timing.command);
        read(t, "becomingReady", c.timing.becomingReady);
        read(t, "restart", c.timing.restart);
        read(t, "trayMove", c.timing.trayMove);
        read(t, "eraseProgramPer64KiB", c.timing.eraseProgramPer64KiB);
        read(t, "backgroundFormat", c.timing.backgroundFormat);
        read(t, "reset", c.timing.reset);
        read(t, "ataCommand", c.timing.ataCommand);
        read(t, "drqBlock", c.timing.drqBlock);
        read(t, "flashModeEntry", c.timing.flashModeEntry);
        read(t, "mailboxOperation", c.timing.mailboxOperation);
        read(t, "serialByte", c.timing.serialByte);
    }
    if (j.contains("ide")) {
        const json& i = j.at("ide");
        const std::string at = where + ".ide";
        onlyKeys(i, {"channel", "device", "serialNumber", "signature", "busyNeverClears", "dataInOverrun",
                     "spuriousDataOut"},
                 at);
        if (i.contains("channel")) {
            c.ata.seat = seat(i, at);
        } else if (i.contains("device")) {
            throw BenchError{at + ": a device position needs its channel"};
        }
        read(i, "serialNumber", c.ata.serialNumber);
        if (i.contains("signature")) {
            const auto sig = hexBytes(i.at("signature").get<std::string>(), at + ".signature");
            if (sig.size() != 2) {
                throw BenchError{at + ".signature: expected LBA mid and LBA high"};
            }
            c.ata.signature = {sig[0], sig[1]};
        }
        read(i, "busyNeverClears", c.ata.busyNeverClears);
        read(i, "dataInOverrun", c.ata.dataInOverrun);
        read(i, "spuriousDataOut", c.ata.spuriousDataOut);
    }
    if (j.contains("flashMode")) {
        const json& f = j.at("flashMode");
        const std::string at = where + ".flashMode";
        onlyKeys(f, {"unlock", "entryParameter", "needsUnlock", "variant", "bufferBytes", "answersOperations"}, at);
        if (f.contains("unlock")) {
            const auto unlock = hexBytes(f.at("unlock").get<std::string>(), at + ".unlock");
            if (unlock.size() != 2) {
                throw BenchError{at + ".unlock: expected the bytes at CDB positions 2 and 5"};
            }
            c.flashMode.unlockAt2 = unlock[0];
            c.flashMode.unlockAt5 = unlock[1];
        }
        if (f.contains("entryParameter")) {
            c.flashMode.entryParameter = oneByte(f.at("entryParameter"), at + ".entryParameter");
        }
        read(f, "needsUnlock", c.flashMode.needsUnlock);
        if (f.contains("variant")) {
            const int variant = f.at("variant").get<int>();
            if (variant != 0 && variant != 1) {
                throw BenchError{at + ".variant: 0 or 1"};
            }
            c.flashMode.variant = variant == 0 ? MailboxVariant::Variant0 : MailboxVariant::Variant1;
        }
        read(f, "bufferBytes", c.flashMode.bufferBytes);
        if (f.contains("answersOperations")) {
            c.flashMode.answersOperations = f.at("answersOperations").get<std::uint32_t>();
        }
    }
    read(j, "removalRefused", c.removalRefused);
    if (j.contains("faults")) {
        std::size_t k = 0;
        for (const json& f : j.at("faults")) {
            c.faults.push_back(parseFault(f, where + ".faults[" + std::to_string(k++) + "]"));
        }
    }
    return parsed;
}

ControllerConfig parseController(const json& j, const std::string& where) {
    onlyKeys(j, {"class", "chipset", "id", "driver", "channels"}, where);
    bool chipset = false;
    read(j, "chipset", chipset);
    ControllerConfig controller = chipset ? chipsetIdeController() : ControllerConfig{};
    const auto kind = j.at("class").get<std::string>();
    if (kind == "ide") {
        controller.kind = ControllerClass::IdeController;
    } else if (kind == "scsi") {
        controller.kind = ControllerClass::ScsiAdapter;
    } else {
        throw BenchError{where + ".class: \"ide\" or \"scsi\""};
    }
    if (chipset && (controller.kind != ControllerClass::IdeController || j.contains("channels"))) {
        throw BenchError{where + ": the chipset controller is an IDE controller at the legacy channels"};
    }
    read(j, "id", controller.instanceId);
    read(j, "driver", controller.driverKey);
    if (j.contains("channels")) {
        std::size_t k = 0;
        for (const json& c : j.at("channels")) {
            const std::string at = where + ".channels[" + std::to_string(k++) + "]";
            onlyKeys(c, {"command", "control"}, at);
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
    read(j, "name", disk.name);
    disk.seat = seat(j, where);
    read(j, "mountedAt", disk.mountedAt);
    read(j, "sectors", disk.sectors);
    return disk;
}

void parsePorts(const json& j, Bench& bench) {
    onlyKeys(j, {"accessSeconds", "timeSlice", "refused"}, "ports");
    BusTiming timing;
    read(j, "accessSeconds", timing.portAccess);
    read(j, "timeSlice", timing.timeSlice);
    bench.bus().setTiming(timing);
    if (j.contains("refused")) {
        bench.bus().refuse(j.at("refused").get<std::string>());
    }
}

std::string seatText(const IdeSeat& seat) {
    char base[8];
    std::snprintf(base, sizeof base, "0x%X", static_cast<unsigned>(seat.commandBase));
    return std::string("channel ") + base + (seat.slave ? " device 1" : " device 0");
}

}  // namespace

BenchLoad Bench::fromJson(std::string_view text, const std::filesystem::path& baseDir, Clock& clock) {
    const json root = json::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded()) {
        return {nullptr, "bench file: not valid JSON"};
    }
    try {
        onlyKeys(root, {"drives", "saveOnExit", "controllers", "disks", "ports"}, "bench file");
        auto bench = std::make_unique<Bench>(clock);
        if (root.contains("ports")) {
            parsePorts(root.at("ports"), *bench);
        }
        if (root.contains("controllers")) {
            std::size_t n = 0;
            for (const json& c : root.at("controllers")) {
                const std::string where = "controllers[" + std::to_string(n++) + "]";
                if (!bench->addController(parseController(c, where))) {
                    throw BenchError{where + ": its ports overlap another channel's"};
                }
            }
        }
        if (root.contains("disks")) {
            std::size_t n = 0;
            for (const json& d : root.at("disks")) {
                const std::string where = "disks[" + std::to_string(n++) + "]";
                DiskConfig disk = parseDisk(d, where);
                if (!bench->seatFree(disk.seat)) {
                    throw BenchError{where + ": " + seatText(disk.seat) + " is taken or has no channel"};
                }
                bench->addDisk(std::move(disk));
            }
        }
        std::size_t k = 0;
        for (const json& d : root.at("drives")) {
            const std::string where = "drives[" + std::to_string(k) + "]";
            ParsedDrive parsed = parseDrive(d, baseDir, where);
            if (parsed.config.ata.seat && !bench->seatFree(*parsed.config.ata.seat)) {
                throw BenchError{where + ": " + seatText(*parsed.config.ata.seat) + " is taken or has no channel"};
            }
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
        return {std::move(bench), {}};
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
