// The command trace of the port-level layer: one line per packet command, per device reset and
// per flash-mode mailbox operation (never per port access), appended to the file that
// TINDLE_TRACE names, beside the pass-through's lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "lowlevel/packet_result.h"
#include "system/clock.h"

namespace tindle {

// Line formats (fields separated by one space; numbers in hex unless said otherwise):
//   T=<seconds since the trace opened, 6 decimals> PORT=<command base, 4 digits>
//   DEVICE=<select byte> followed by, for a packet command,
//     CDB=<24 digits> DIR=<in|out|none> LEN=<bytes moved, decimal> DATA=<fnv1a-32 of those bytes,
//     8 digits; - without data> RESULT=<ok|check|timeout|failed> KEY=<sense key> ASC=<2 digits>
//     ASCQ=<2 digits>
//   and for a reset or a mailbox operation
//     OP=<reset|enter|leave|variant|read|write|counts|run> CMD=<command byte; - when none was
//     sent> then the operation's own fields (REG=, VALUE=, OUT=, IN=, PARAM=, TRIES=, VARIANT=)
//     RESULT=<...> STATUS=<the last status read>
//   and the serial flash run's own lines, OP=<chip|erase|verify|program> with their fields.
class PortTrace {
public:
    // Appends to `path`; a file that cannot be opened leaves the tracing off.
    PortTrace(Clock& clock, const std::string& path);
    PortTrace(const PortTrace&) = delete;
    PortTrace& operator=(const PortTrace&) = delete;

    bool isOpen() const { return file_ != nullptr; }

    // `moved`: the bytes the data phase kept or sent.
    void packet(std::uint16_t base, std::uint8_t select, const PacketResult& result, PacketDirection direction,
                std::span<const std::uint8_t> moved);
    // `fields`: everything after DEVICE=, as the line format above gives it.
    void operation(std::uint16_t base, std::uint8_t select, std::string_view fields);

private:
    void line(std::uint16_t base, std::uint8_t select, std::string_view rest);

    Clock& clock_;
    Ticks start_;
    struct CloseFile {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, CloseFile> file_;
};

// A trace on the file TINDLE_TRACE names; null when it names none.
std::unique_ptr<PortTrace> portTraceFromEnvironment(Clock& clock);

// Two hex digits of a byte, for the fields of an operation line.
std::string hexByte(std::uint8_t value);

}  // namespace tindle
