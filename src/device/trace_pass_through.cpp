// The command trace decorator and the drive handles it hands out.
#include "device/trace_pass_through.h"

#include <cstdlib>

namespace tindle {
namespace {

class TraceDriveHandle final : public DriveHandle {
public:
    TraceDriveHandle(TracePassThrough& trace, std::string driveRoot, std::unique_ptr<DriveHandle> inner)
        : trace_(trace), driveRoot_(std::move(driveRoot)), inner_(std::move(inner)) {}

    AddressQuery address(ScsiAddress& out) override { return inner_->address(out); }

    bool execute(const PassThroughRequest& request, PassThroughReply& reply) override {
        const bool delivered = inner_->execute(request, reply);
        trace_.record(driveRoot_, request, reply, delivered);
        return delivered;
    }

private:
    TracePassThrough& trace_;
    std::string driveRoot_;
    std::unique_ptr<DriveHandle> inner_;
};

const char* directionName(DataDirection direction) {
    switch (direction) {
        case DataDirection::Out: return "out";
        case DataDirection::In: return "in";
        case DataDirection::None: return "none";
    }
    return "none";
}

}  // namespace

std::uint32_t traceDigest(std::span<const std::uint8_t> bytes) {
    std::uint32_t hash = 2166136261u;
    for (std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 16777619u;
    }
    return hash;
}

TracePassThrough::TracePassThrough(ScsiPassThrough& inner, Clock& clock, const std::string& path)
    : inner_(inner), clock_(clock), start_(clock.now()), file_(std::fopen(path.c_str(), "a")) {}

std::vector<std::string> TracePassThrough::listDrives() {
    return inner_.listDrives();
}

OpenResult TracePassThrough::open(const std::string& driveRoot) {
    OpenResult result = inner_.open(driveRoot);
    if (result.handle) {
        result.handle = std::make_unique<TraceDriveHandle>(*this, driveRoot, std::move(result.handle));
    }
    return result;
}

std::unique_ptr<DriveReservation> TracePassThrough::reserveForFlash(const std::string& driveRoot,
                                                                     std::uint32_t& osError) {
    return inner_.reserveForFlash(driveRoot, osError);
}

void TracePassThrough::record(const std::string& driveRoot, const PassThroughRequest& request,
                              const PassThroughReply& reply, bool delivered) {
    if (!file_) {
        return;
    }
    char cdb[25] = {};
    for (std::size_t i = 0; i < request.cdb.size(); ++i) {
        std::snprintf(cdb + 2 * i, 3, "%02X", request.cdb[i]);
    }
    char digest[9] = "-";
    // Data in exists only when the drive answered without error sense.
    const bool answered = delivered && reply.senseKey() == 0;
    const bool hasData = !request.data.empty() && (request.direction != DataDirection::In || answered);
    if (hasData) {
        std::snprintf(digest, sizeof digest, "%08X", traceDigest(request.data));
    }
    std::fprintf(file_.get(), "T=%.6f DRIVE=%s CDB=%s DIR=%s LEN=%zu DATA=%s RESULT=%s KEY=%X ASC=%02X\n",
                 clock_.secondsFromTicks(clock_.now() - start_), driveRoot.c_str(), cdb,
                 directionName(request.direction), request.data.size(), digest, delivered ? "ok" : "failed",
                 reply.senseKey(), reply.asc());
    std::fflush(file_.get());
}

void TracePassThrough::recordEvent(std::string_view event) {
    if (!file_) {
        return;
    }
    const Ticks now = clock_.now();
    std::fprintf(file_.get(), "T=%.6f EVENT=%.*s CLOCK=%.6f\n", clock_.secondsFromTicks(now - start_),
                 static_cast<int>(event.size()), event.data(), clock_.secondsFromTicks(now));
    std::fflush(file_.get());
}

void TracePassThrough::recordFailure(std::string_view reason) {
    if (!file_) {
        return;
    }
    std::string line(reason);
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    std::fprintf(file_.get(), "T=%.6f FAILURE=%s\n", clock_.secondsFromTicks(clock_.now() - start_), line.c_str());
    std::fflush(file_.get());
}

std::unique_ptr<TracePassThrough> traceFromEnvironment(ScsiPassThrough& inner, Clock& clock) {
    const char* path = std::getenv("TINDLE_TRACE");
    if (path == nullptr || *path == '\0') {
        return nullptr;
    }
    return std::make_unique<TracePassThrough>(inner, clock, path);
}

}  // namespace tindle
