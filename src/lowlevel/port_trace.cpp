// The port-level trace lines.
#include "lowlevel/port_trace.h"

#include <cstdlib>

#include "device/trace_pass_through.h"

namespace tindle {
namespace {

const char* directionName(PacketDirection direction) {
    switch (direction) {
        case PacketDirection::ToDevice: return "out";
        case PacketDirection::ToHost: return "in";
        case PacketDirection::NoData: return "none";
    }
    return "none";
}

const char* outcomeName(const PacketResult& result) {
    if (result.timedOut) {
        return "timeout";
    }
    switch (result.status) {
        case PacketStatus::Completed: return "ok";
        case PacketStatus::CheckCondition: return "check";
        case PacketStatus::Failed: return "failed";
    }
    return "failed";
}

}  // namespace

std::string hexByte(std::uint8_t value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

PortTrace::PortTrace(Clock& clock, const std::string& path)
    : clock_(clock), start_(clock.now()), file_(std::fopen(path.c_str(), "a")) {}

void PortTrace::packet(std::uint16_t base, std::uint8_t select, const PacketResult& result, PacketDirection direction,
                       std::span<const std::uint8_t> moved) {
    char cdb[25] = {};
    for (std::size_t i = 0; i < result.command.size(); ++i) {
        std::snprintf(cdb + 2 * i, 3, "%02X", result.command[i]);
    }
    char digest[9] = "-";
    if (!moved.empty()) {
        std::snprintf(digest, sizeof digest, "%08X", traceDigest(moved));
    }
    char rest[160];
    std::snprintf(rest, sizeof rest, "CDB=%s DIR=%s LEN=%zu DATA=%s RESULT=%s KEY=%X ASC=%02X ASCQ=%02X", cdb,
                  directionName(direction), moved.size(), digest, outcomeName(result), result.senseKey & 0x0Fu,
                  result.additionalSenseCode, result.additionalSenseQualifier);
    line(base, select, rest);
}

void PortTrace::operation(std::uint16_t base, std::uint8_t select, std::string_view fields) {
    line(base, select, fields);
}

void PortTrace::line(std::uint16_t base, std::uint8_t select, std::string_view rest) {
    if (!file_) {
        return;
    }
    std::fprintf(file_.get(), "T=%.6f PORT=%04X DEVICE=%02X %.*s\n", clock_.secondsFromTicks(clock_.now() - start_),
                 static_cast<unsigned>(base), static_cast<unsigned>(select), static_cast<int>(rest.size()), rest.data());
    std::fflush(file_.get());
}

std::unique_ptr<PortTrace> portTraceFromEnvironment(Clock& clock) {
    const char* path = std::getenv("TINDLE_TRACE");
    if (path == nullptr || *path == '\0') {
        return nullptr;
    }
    return std::make_unique<PortTrace>(clock, path);
}

}  // namespace tindle
