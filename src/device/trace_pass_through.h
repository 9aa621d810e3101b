// A decorator over the pass-through seam that appends one line per command to a trace file:
// how a failed update is diagnosed in the field and how scenario tests read command sequences.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "device/scsi_pass_through.h"
#include "system/clock.h"

namespace tindle {

// Line format (fields separated by one space):
//   T=<seconds since the trace opened, 6 decimals> DRIVE=<drive root> CDB=<24 hex digits>
//   DIR=<out|in|none> LEN=<bytes> DATA=<fnv1a-32 of the bytes sent or received, 8 hex digits;
//   - without data, or for data in that did not arrive> RESULT=<ok: delivered, failed: not>
//   KEY=<sense key, hex digit> ASC=<2 hex digits>
// and one line per event of the program's own:
//   T=<seconds since the trace opened> EVENT=<name> CLOCK=<the clock's reading in seconds, 6
//   decimals; on the real clock the system's monotonic clock, which other processes read too>
// and one line per failure the program reports, with its reason:
//   T=<seconds since the trace opened> FAILURE=<one line>
class TracePassThrough final : public ScsiPassThrough {
public:
    // Appends to `path`; a file that cannot be opened leaves the tracing off.
    TracePassThrough(ScsiPassThrough& inner, Clock& clock, const std::string& path);
    ~TracePassThrough() override = default;
    TracePassThrough(const TracePassThrough&) = delete;
    TracePassThrough& operator=(const TracePassThrough&) = delete;

    std::vector<std::string> listDrives() override;
    OpenResult open(const std::string& driveRoot) override;
    std::unique_ptr<DriveReservation> reserveForFlash(const std::string& driveRoot, std::uint32_t& osError) override;

    bool isOpen() const { return file_ != nullptr; }
    // Writes one line for a command; used by the drive handles this decorator opens.
    void record(const std::string& driveRoot, const PassThroughRequest& request, const PassThroughReply& reply,
                bool delivered);
    // Writes one line for an event of the program's own, such as "window-ready".
    void recordEvent(std::string_view event);
    // Writes one line with the reason of a failure; line breaks in it become spaces.
    void recordFailure(std::string_view reason);

private:
    ScsiPassThrough& inner_;
    Clock& clock_;
    Ticks start_;
    struct CloseFile {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, CloseFile> file_;
};

// The digest used in trace lines: 32-bit FNV-1a.
std::uint32_t traceDigest(std::span<const std::uint8_t> bytes);

// Wraps `inner` in a TracePassThrough when TINDLE_TRACE names a file; otherwise returns null
// and the caller uses `inner` as it is.
std::unique_ptr<TracePassThrough> traceFromEnvironment(ScsiPassThrough& inner, Clock& clock);

}  // namespace tindle
