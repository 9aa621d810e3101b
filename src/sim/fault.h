// Faults a simulated drive produces on demand: which commands they hit and what happens then.
#pragma once

#include <cstdint>
#include <string_view>
#include <optional>
#include <vector>

namespace tindle::sim {

// Fixed-format sense as SPC defines it: key (byte 2, low 4 bits), ASC (byte 12), ASCQ (byte 13).
struct Sense {
    std::uint8_t key = 0;
    std::uint8_t asc = 0;
    std::uint8_t ascq = 0;
    friend bool operator==(const Sense&, const Sense&) = default;
};

enum class FaultKind : std::uint8_t {
    // The command is not carried out and ends in CHECK CONDITION with `sense`.
    Sense,
    // The command takes `stallSeconds` longer on the clock. When that passes the request's
    // time-out, the transport gives up at the time-out: the command has no effect and the call
    // fails, as SG_IO reports a timed-out command. A request with time-out 0 waits it out.
    Stall,
    // The command runs, but byte `corruptOffset` of its data-in is XORed with `corruptXor`.
    CorruptData,
    // The drive loses power at this command. A flash commit caught by it has written only the
    // first `powerLossFraction` of its sectors (the sector in progress is left erased); all
    // else that was committed before stays. Until `SimDrive::powerOn`, every command fails.
    PowerLoss,
    // From this command on the drive never becomes ready (2/04/01 for commands that need it).
    NeverReady,
    // The drive disappears: this and every later command fails, opens fail, it is not listed.
    Vanish,
};

std::string_view faultKindName(FaultKind kind);
std::optional<FaultKind> faultKindFromName(std::string_view name);

struct Fault {
    FaultKind kind = FaultKind::Sense;
    // The commands that count: those whose CDB starts with these bytes; empty: every command.
    std::vector<std::uint8_t> cdbPrefix;
    // The first affected command among the matching ones, counted from 1 since injection.
    std::uint32_t nth = 1;
    // How many matching commands in a row are affected from `nth` on; 0: all of them.
    std::uint32_t times = 1;

    Sense sense{0x03, 0x0C, 0x00};  // Sense: MEDIUM ERROR, write error
    double stallSeconds = 3600.0;   // Stall; unit: seconds
    std::uint32_t corruptOffset = 0;  // CorruptData; unit: bytes into the data-in
    std::uint8_t corruptXor = 0xFF;   // CorruptData
    double powerLossFraction = 0.5;   // PowerLoss; 0..1 of a commit's sectors
};

}  // namespace tindle::sim
