// The simulated drive's command table and dispatcher, its faults, restarts, flash commits and
// the steering and inspection a bench offers.
#include "sim/sim_drive.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include "sim/firmware_revision.h"
#include "sim/sim_drive_state.h"

namespace tindle::sim {
namespace {

// Command flags, after the style of QEMU's ATAPI table.
constexpr std::uint8_t kNeedsReady = 1u << 0;            // medium present and spun up
constexpr std::uint8_t kAllowsUnitAttention = 1u << 1;   // runs without reporting a pending UA
constexpr std::uint8_t kAnswersWhileStarting = 1u << 2;  // answered while the firmware restarts

constexpr std::uint32_t kSectorBytes = 4096;

std::array<std::uint8_t, 32> fixedSense(const Sense& s) {
    std::array<std::uint8_t, 32> bytes{};
    if (s.key == 0 && s.asc == 0 && s.ascq == 0) {
        return bytes;
    }
    bytes[0] = 0x70;
    bytes[2] = s.key;
    bytes[7] = 10;
    bytes[12] = s.asc;
    bytes[13] = s.ascq;
    return bytes;
}

bool startsWith(const std::array<std::uint8_t, 12>& cdb, const std::vector<std::uint8_t>& prefix) {
    return prefix.size() <= cdb.size() && std::equal(prefix.begin(), prefix.end(), cdb.begin());
}

}  // namespace

struct SimDrive::Entry {
    void (SimDrive::*handler)(Command&) = nullptr;
    std::uint8_t flags = 0;
};

const std::array<SimDrive::Entry, 256>& SimDrive::commandTable() {
    static const std::array<Entry, 256> table = [] {
        std::array<Entry, 256> t{};
        t[0x00] = {&SimDrive::testUnitReady, kNeedsReady};
        t[0x03] = {&SimDrive::requestSense, kAllowsUnitAttention | kAnswersWhileStarting};
        t[0x12] = {&SimDrive::inquiry, kAllowsUnitAttention | kAnswersWhileStarting};
        t[0x1B] = {&SimDrive::startStopUnit, 0};
        t[0x1E] = {&SimDrive::preventAllow, 0};
        t[0x3B] = {&SimDrive::writeBuffer, 0};
        t[0x3C] = {&SimDrive::readBuffer, 0};
        t[0x4A] = {&SimDrive::getEventStatus, kAllowsUnitAttention};
        t[0x51] = {&SimDrive::readDiscInformation, kNeedsReady};
        t[0x5A] = {&SimDrive::modeSense10, 0};
        t[0x5B] = {&SimDrive::closeTrackSession, kNeedsReady};
        t[0xDF] = {&SimDrive::vendorFlashRead, 0};
        t[0xF0] = {&SimDrive::trayOpenMode, 0};
        t[0xF2] = {&SimDrive::legacyDownload, 0};
        t[0xF3] = {&SimDrive::vendorIdentity, 0};
        t[0xFA] = {&SimDrive::checksumBlock, 0};
        t[0xFD] = {&SimDrive::enterDownloadMode, 0};
        return t;
    }();
    return table;
}

SimDrive::SimDrive(Clock& clock, DriveConfig config)
    : clock_(clock), config_(std::move(config)), state_(std::make_unique<State>()), busy_(clock) {
    State& s = *state_;
    s.flash.assign(config_.flashSize, 0xFF);
    std::copy_n(config_.flash.begin(), std::min(config_.flash.size(), s.flash.size()), s.flash.begin());
    const std::size_t windows = (std::size_t{config_.flashSize} + kSegmentBytes - 1) / kSegmentBytes;
    s.staging.assign(std::max<std::size_t>(windows, 1) * kSegmentBytes, 0);
    start();
    s.neverReady = config_.neverReady;
    s.trayOpen = config_.trayOpen;
    s.disc = config_.disc;
    s.lockedByOther = config_.lockedByOther;
    s.format = config_.backgroundFormat;
    if (s.format == BackgroundFormat::Running && config_.timing.backgroundFormat > 0) {
        s.formatDoneAt = clock_.now() + clock_.ticksFromSeconds(config_.timing.backgroundFormat);
    }
    for (const Fault& f : config_.faults) {
        s.faults.push_back({f, 0});
    }
    std::unique_ptr<SpiDevice> serialBus;
    if (config_.flashMode.serialBus) {
        serialBus = config_.flashMode.serialBus(std::span(s.flash), clock_);
    }
    if (serialBus == nullptr) {
        serialBus = std::make_unique<FloatingSpiBus>();
    }
    if (config_.parallelFlash) {
        s.parallelChip = config_.parallelFlash(std::span(s.flash), clock_);
    }
    s.mailbox = std::make_unique<FlashMailbox>(mailboxLayout(config_.flashMode.variant).bufferBase,
                                               config_.flashMode.bufferBytes, std::move(serialBus));
}

SimDrive::~SimDrive() = default;


void SimDrive::settle() {
    State& s = *state_;
    const Ticks now = clock_.now();
    if (s.restarting && now >= s.restartUntil) {
        s.restarting = false;
        start();
        s.unitAttention = sense::kPowerOnReset;
        s.attentionWhenReady = false;
    }
    if (!s.restarting && s.attentionWhenReady && now >= s.readyAt) {
        s.attentionWhenReady = false;
        s.unitAttention = sense::kMediumChanged;
    }
    if (s.format == BackgroundFormat::Running && s.formatDoneAt != 0 && now >= s.formatDoneAt) {
        s.format = BackgroundFormat::Complete;
    }
}

void SimDrive::start() {
    State& s = *state_;
    // The boot code looks for a sector of the firmware left erased by a commit cut short.
    const std::size_t area = std::min<std::size_t>(config_.firmwareArea, s.flash.size());
    s.bootCode = false;
    for (std::size_t first = 0; first < area && !s.bootCode; first += kSectorBytes) {
        const auto sector = std::span(s.flash).subspan(first, std::min<std::size_t>(kSectorBytes, area - first));
        s.bootCode = std::all_of(sector.begin(), sector.end(), [](std::uint8_t b) { return b == 0xFF; });
    }
    s.revision = s.bootCode ? config_.revision : findFirmwareRevision(s.flash).value_or(config_.revision);
}

bool SimDrive::bootCodeKnows(const std::array<std::uint8_t, 12>& cdb) const {
    constexpr std::uint8_t kInquiry = 0x12;
    constexpr std::uint8_t kRequestSense = 0x03;
    constexpr std::uint8_t kVendorFlash = 0xDF;
    return cdb[0] == kInquiry || cdb[0] == kRequestSense || (cdb[0] == kVendorFlash && cdb[1] == 0x00);
}

std::optional<Sense> SimDrive::notReadySense() {
    const State& s = *state_;
    if (s.restarting || s.neverReady) {
        return sense::kBecomingReady;
    }
    if (s.trayOpen) {
        return sense::kNoMediumTrayOpen;
    }
    if (!s.disc) {
        return sense::kNoMediumTrayClosed;
    }
    if (clock_.now() < s.readyAt) {
        return sense::kBecomingReady;
    }
    return std::nullopt;
}

const Fault* SimDrive::matchFault(const std::array<std::uint8_t, 12>& cdb) {
    const Fault* hit = nullptr;
    for (State::ActiveFault& active : state_->faults) {
        if (!startsWith(cdb, active.fault.cdbPrefix)) {
            continue;
        }
        ++active.seen;
        const Fault& f = active.fault;
        const bool affected = active.seen >= f.nth && (f.times == 0 || active.seen < f.nth + f.times);
        if (affected && hit == nullptr) {
            hit = &f;
        }
    }
    return hit;
}

void SimDrive::spendUntil(Ticks due) {
    clock_.sleepUntil(due);
    const Ticks late = std::max<Ticks>(clock_.now() - due, 0);
    ++state_->waits;
    state_->latenessTotal += late;
    state_->latenessMax = std::max(state_->latenessMax, late);
}

bool SimDrive::execute(const PassThroughRequest& request, PassThroughReply& reply) {
    const std::lock_guard busy(busy_);
    State& s = *state_;
    if (clock_.now() < s.freeAt) {
        clock_.sleepUntil(s.freeAt);  // a packet command through the bus still runs
    }
    const Served served = serve(request, reply, 0, Route::PassThrough);
    spendUntil(served.done);
    return served.delivered;
}

SimDrive::Served SimDrive::serve(const PassThroughRequest& request, PassThroughReply& reply, std::uint32_t overrun,
                                 Route route) {
    State& s = *state_;
    ++s.commands;
    const Ticks arrival = clock_.now();
    ReceivedCommand record{arrival, request.cdb, request.direction,
                           static_cast<std::uint32_t>(request.data.size()), true, {}, route};
    reply.sense.fill(0);
    const auto undelivered = [&](Ticks done) {
        record.delivered = false;
        record.length = route == Route::IdeBus ? 0 : record.length;
        s.log.push_back(record);
        return Served{false, 0, done};
    };
    // A transport gives up on a drive that does not answer when the request's time-out passes.
    const Ticks timedOut = arrival + clock_.ticksFromSeconds(request.timeoutSeconds);
    if (s.vanished || !s.powered) {
        return undelivered(arrival);
    }
    if (s.flashMode || s.debugHalted) {
        return undelivered(timedOut);  // the firmware only runs its mailbox, or is held
    }

    const Fault* fault = matchFault(request.cdb);
    const FaultKind faultKind = fault != nullptr ? fault->kind : FaultKind::Sense;
    double baseSeconds = config_.timing.command;
    if (fault != nullptr) {
        switch (faultKind) {
            case FaultKind::Vanish:
                s.vanished = true;
                return undelivered(arrival);
            case FaultKind::NeverReady:
                s.neverReady = true;
                fault = nullptr;
                break;
            case FaultKind::Stall: {
                const double total = baseSeconds + fault->stallSeconds;
                if (request.timeoutSeconds > 0 && total > request.timeoutSeconds) {
                    // The transport gives up at the time-out; the command never took effect.
                    return undelivered(timedOut);
                }
                baseSeconds = total;
                break;
            }
            case FaultKind::Sense:
            case FaultKind::CorruptData:
            case FaultKind::PowerLoss:
                break;
        }
    }

    settle();
    Command c(request);
    c.overrun = overrun;
    const bool requestSense = request.cdb[0] == 0x03;
    if (fault != nullptr && faultKind == FaultKind::Sense) {
        c.fail(fault->sense);
    } else {
        if (fault != nullptr && faultKind == FaultKind::PowerLoss) {
            c.powerLoss = fault;
        }
        // The boot code knows a few commands; to it every other one is unknown.
        static constexpr Entry kUnknown{};
        const Entry& entry =
            !s.bootCode || bootCodeKnows(request.cdb) ? commandTable()[request.cdb[0]] : kUnknown;
        if (entry.handler == nullptr) {
            if (s.unitAttention) {
                c.fail(*std::exchange(s.unitAttention, std::nullopt));
            } else {
                c.fail(sense::kInvalidOpcode);
            }
        } else if (s.restarting && (entry.flags & kAnswersWhileStarting) == 0) {
            c.fail(sense::kBecomingReady);
        } else if (s.unitAttention && (entry.flags & kAllowsUnitAttention) == 0) {
            c.fail(*std::exchange(s.unitAttention, std::nullopt));
        } else if ((entry.flags & kNeedsReady) != 0 && notReadySense()) {
            c.fail(*notReadySense());
        } else {
            (this->*entry.handler)(c);
        }
    }
    // The deferred sense lives until the next command; REQUEST SENSE has just reported it.
    s.deferredSense = requestSense ? std::nullopt : c.error;

    if (fault != nullptr && faultKind == FaultKind::CorruptData && fault->corruptOffset < c.dataInLength) {
        request.data[fault->corruptOffset] ^= fault->corruptXor;
    }
    const Ticks done = arrival + clock_.ticksFromSeconds(baseSeconds + c.seconds);

    if (fault != nullptr && faultKind == FaultKind::PowerLoss) {
        s.powered = false;
        resetDownloadState();
        s.unitAttention.reset();
        s.deferredSense.reset();
        return undelivered(done);
    }
    if (c.restartAfter) {
        restart(done);
    }
    if (c.transportFailure) {
        return undelivered(done);
    }
    record.sense = c.error.value_or(Sense{});
    if (route == Route::IdeBus) {
        record.length = static_cast<std::uint32_t>(request.direction == DataDirection::In ? c.dataInLength
                                                                                           : request.data.size());
        record.direction = record.length == 0 ? DataDirection::None : request.direction;
    }
    s.log.push_back(record);
    reply.sense = fixedSense(record.sense);
    return Served{true, c.dataInLength, done};
}

void SimDrive::resetDownloadState() {
    State& s = *state_;
    s.profileLoaded = false;
    s.profile.clear();
    s.staged = false;
    s.stagedSegment = 0;
    s.stagedEnd = 0;
    s.downloadMode = false;
    s.legacyPrepared = false;
    s.nextBlock = 0;
    s.blockCount = 0;
    s.trayMode = false;
    std::fill(s.staging.begin(), s.staging.end(), std::uint8_t{0});
}

void SimDrive::restart(Ticks from) {
    // The firmware reboots: volatile state goes, the medium lock is released (SPC: a reset
    // clears PREVENT), and once up again it reports a power-on unit attention.
    State& s = *state_;
    resetDownloadState();
    s.prevent = false;
    s.persistentPrevent = false;
    s.restartOnTrayClose = false;
    s.flashUnlocked = false;
    s.flashMode = false;
    s.deferredSense.reset();
    s.restarting = true;
    s.restartUntil = from + clock_.ticksFromSeconds(config_.timing.restart);
    s.readyAt = s.restartUntil + clock_.ticksFromSeconds(config_.timing.becomingReady);
    s.unitAttention.reset();
    ++s.restarts;
}

void SimDrive::commitToFlash(Command& c, std::uint32_t start, std::span<const std::uint8_t> data,
                             bool keepPreserved) {
    // Sector by sector: erase to FFh, then program. Power lost part-way leaves the sectors
    // before the one in progress programmed and that one erased.
    State& s = *state_;
    const std::size_t sectors = (data.size() + kSectorBytes - 1) / kSectorBytes;
    std::size_t written = sectors;
    if (c.powerLoss != nullptr) {
        const double fraction = std::clamp(c.powerLoss->powerLossFraction, 0.0, 1.0);
        written = static_cast<std::size_t>(std::floor(fraction * static_cast<double>(sectors)));
    }
    // The preserved ranges the commit reaches keep their bytes: saved here, put back after.
    struct Kept {
        std::size_t at;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Kept> kept;
    const std::size_t end = std::min<std::size_t>(s.flash.size(), std::size_t{start} + data.size());
    if (keepPreserved) {
        for (const FlashRange& r : config_.preservedRanges) {
            const std::size_t first = std::max<std::size_t>(r.first, start);
            const std::size_t last = std::min<std::size_t>(std::size_t{r.last} + 1, end);
            if (first < last) {
                kept.push_back({first, {s.flash.begin() + static_cast<std::ptrdiff_t>(first),
                                        s.flash.begin() + static_cast<std::ptrdiff_t>(last)}});
            }
        }
    }
    for (std::size_t k = 0; k < sectors && k <= written; ++k) {
        const std::size_t from = std::size_t{start} + k * kSectorBytes;
        const std::size_t to = std::min(end, from + kSectorBytes);
        if (from >= to) {
            break;
        }
        const auto out = s.flash.begin() + static_cast<std::ptrdiff_t>(from);
        if (k < written) {
            const auto in = data.begin() + static_cast<std::ptrdiff_t>(from - start);
            std::copy(in, in + static_cast<std::ptrdiff_t>(to - from), out);
        } else {
            std::fill(out, out + static_cast<std::ptrdiff_t>(to - from), std::uint8_t{0xFF});
        }
    }
    for (const Kept& k : kept) {
        std::copy(k.bytes.begin(), k.bytes.end(), s.flash.begin() + static_cast<std::ptrdiff_t>(k.at));
    }
    // Time for the sectors erased and programmed, the one cut off by a power loss included.
    const std::size_t done = std::min(written + (written < sectors ? 1 : 0), sectors);
    const double bytesDone = static_cast<double>(done * kSectorBytes);
    c.seconds += config_.timing.eraseProgramPer64KiB * bytesDone / static_cast<double>(kSegmentBytes);
}

// Inspection and steering.

bool SimDrive::openable() {
    const std::lock_guard busy(busy_);
    return !config_.unopenable && !state_->vanished;
}

bool SimDrive::vanished() {
    const std::lock_guard busy(busy_);
    return state_->vanished;
}

std::vector<std::uint8_t> SimDrive::flash() {
    const std::lock_guard busy(busy_);
    return state_->flash;
}

std::string SimDrive::reportedRevision() {
    const std::lock_guard busy(busy_);
    settle();
    return state_->revision;
}

std::vector<ReceivedCommand> SimDrive::commandLog() {
    const std::lock_guard busy(busy_);
    return state_->log;
}

void SimDrive::clearCommandLog() {
    const std::lock_guard busy(busy_);
    state_->log.clear();
}

bool SimDrive::trayOpen() {
    const std::lock_guard busy(busy_);
    return state_->trayOpen;
}

bool SimDrive::locked() {
    const std::lock_guard busy(busy_);
    return state_->prevent || state_->persistentPrevent || state_->lockedByOther;
}

bool SimDrive::powered() {
    const std::lock_guard busy(busy_);
    return state_->powered;
}

BackgroundFormat SimDrive::backgroundFormat() {
    const std::lock_guard busy(busy_);
    settle();
    return state_->format;
}

int SimDrive::restarts() {
    const std::lock_guard busy(busy_);
    return state_->restarts;
}

bool SimDrive::inFlashMode() {
    const std::lock_guard busy(busy_);
    return state_->flashMode;
}

bool SimDrive::firmwareHalted() {
    const std::lock_guard busy(busy_);
    return state_->debugHalted;
}

bool SimDrive::runsBootCode() {
    const std::lock_guard busy(busy_);
    settle();
    return state_->bootCode;
}

bool SimDrive::flashUnlocked() {
    const std::lock_guard busy(busy_);
    return state_->flashUnlocked;
}

std::uint32_t SimDrive::mailboxOperations() {
    const std::lock_guard busy(busy_);
    return state_->mailboxOperations;
}

DriveFigures SimDrive::figures() {
    const std::lock_guard busy(busy_);
    const State& s = *state_;
    DriveFigures f;
    f.commands = s.commands;
    f.waits = s.waits;
    f.latenessTotal = s.latenessTotal;
    f.latenessMax = s.latenessMax;
    f.memoryBytes = sizeof(State) + s.flash.capacity() + s.staging.capacity() + s.profile.capacity() +
                    s.log.capacity() * sizeof(ReceivedCommand) + s.faults.capacity() * sizeof(State::ActiveFault) +
                    config_.flash.capacity();
    return f;
}

void SimDrive::injectFault(const Fault& fault) {
    const std::lock_guard busy(busy_);
    state_->faults.push_back({fault, 0});
}

void SimDrive::clearFaults() {
    const std::lock_guard busy(busy_);
    state_->faults.clear();
}

void SimDrive::pushTray(bool open) {
    const std::lock_guard busy(busy_);
    State& s = *state_;
    if (open == s.trayOpen || s.restarting || !s.powered) {
        return;
    }
    if (open) {
        if (s.prevent || s.persistentPrevent || s.lockedByOther) {
            return;  // the button does nothing while the medium is locked
        }
        s.trayOpen = true;
        s.mediaEvent = s.disc ? 3 : 0;  // media removal
        s.attentionWhenReady = false;
        return;
    }
    s.trayOpen = false;
    if (s.restartOnTrayClose) {
        restart(clock_.now());
        return;
    }
    if (s.disc) {
        s.readyAt = clock_.now() + clock_.ticksFromSeconds(config_.timing.becomingReady);
        s.attentionWhenReady = true;
        s.mediaEvent = 2;  // new media
    }
}

void SimDrive::setDisc(bool present) {
    const std::lock_guard busy(busy_);
    State& s = *state_;
    if (present == s.disc) {
        return;
    }
    s.disc = present;
    if (!s.trayOpen) {
        // Changed behind a closed tray (a caddy or slot drive would do this): a media change.
        s.mediaEvent = present ? 2 : 3;
        if (present) {
            s.readyAt = clock_.now() + clock_.ticksFromSeconds(config_.timing.becomingReady);
            s.attentionWhenReady = true;
        } else {
            s.unitAttention = sense::kMediumChanged;
        }
    }
}

void SimDrive::setLockedByOther(bool locked) {
    const std::lock_guard busy(busy_);
    state_->lockedByOther = locked;
}

void SimDrive::setBackgroundFormat(BackgroundFormat format) {
    const std::lock_guard busy(busy_);
    State& s = *state_;
    s.format = format;
    s.formatDoneAt = 0;
    if (format == BackgroundFormat::Running && config_.timing.backgroundFormat > 0) {
        s.formatDoneAt = clock_.now() + clock_.ticksFromSeconds(config_.timing.backgroundFormat);
    }
}

void SimDrive::powerOn() {
    const std::lock_guard busy(busy_);
    State& s = *state_;
    if (s.powered) {
        return;
    }
    s.powered = true;
    restart(clock_.now());
}

}  // namespace tindle::sim
