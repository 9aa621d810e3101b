// The flash worker's test rig: one simulated drive on the virtual clock behind a pass-through
// that records the flash reservation, firmware images that name their revision, the test's
// own scrambling of stored parts, and a run of one Parser to its end.
#pragma once

#include "support/checksum_image.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/atapi_device.h"
#include "device/flash_profile_store.h"
#include "sim/bench.h"
#include "sim/drive_config.h"
#include "system/virtual_clock.h"
#include "workflow/parser.h"
#include "workflow/thread_parameter.h"

namespace tindle::testing {

using Bytes = std::vector<std::uint8_t>;
using Table = std::array<std::uint8_t, 1024>;

inline constexpr std::size_t kKiB = 1024;
inline constexpr Ticks kSecond = VirtualClock::kFrequency;

inline double seconds(Ticks ticks) {
    return static_cast<double>(ticks) / static_cast<double>(kSecond);
}

// `size` bytes of varied content with a standard INQUIRY block (05h 80h 00h 32h 1Fh, vendor,
// product, `revision`) at 100h, so that a drive running it reports `revision`.
inline Bytes firmwareImage(std::size_t size, const std::string& revision, std::uint32_t seed) {
    Bytes image(size);
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : image) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    const Bytes head = {0x05, 0x80, 0x00, 0x32, 0x1F, 0x00, 0x00, 0x00};
    std::copy(head.begin(), head.end(), image.begin() + 0x100);
    const std::string identity = "SIMDRIVEDVD-RW SIM IMAGE" + revision;
    std::copy(identity.begin(), identity.end(), image.begin() + 0x108);
    return image;
}

// A tray-open part: its last 16 bytes are printable text, as that model's firmware expects.
inline Bytes trayOpenImage(std::size_t size, const std::string& revision, std::uint32_t seed) {
    Bytes image = firmwareImage(size, revision, seed);
    std::fill(image.end() - 16, image.end(), std::uint8_t{'K'});
    return image;
}

inline Table scrambleTable(std::uint32_t seed) {
    Table table{};
    std::uint32_t x = seed;
    for (auto& b : table) {
        x = x * 22695477u + 1u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return table;
}

// The stored form of a "B" part, written out here as the packager makes it: byte
// (table[k] & 3Fh) + (size / 1024) * k is XORed with the key byte when (k + 1) mod 7 is 1 or
// 3, else with table[k].
inline Bytes stored(Bytes plain, const Table& table, std::uint8_t keyByte) {
    const std::size_t stride = plain.size() / 1024;
    for (std::size_t k = 0; k < 1024; ++k) {
        const std::size_t at = (table[k] & 0x3Fu) + stride * k;
        if (at < plain.size()) {
            const bool keyed = (k + 1) % 7 == 1 || (k + 1) % 7 == 3;
            plain[at] = static_cast<std::uint8_t>(plain[at] ^ (keyed ? keyByte : table[k]));
        }
    }
    return plain;
}

inline bool startsWith(const Bytes& flash, const Bytes& image) {
    return flash.size() >= image.size() && std::equal(image.begin(), image.end(), flash.begin());
}

// A pass-through in front of the bench that grants (or refuses) flash reservations and counts
// the commands that reach a drive while one is held and while none is.
class HoldingPassThrough final : public ScsiPassThrough {
public:
    explicit HoldingPassThrough(ScsiPassThrough& inner) : inner_(inner) {}

    std::vector<std::string> listDrives() override { return inner_.listDrives(); }
    OpenResult open(const std::string& driveRoot) override {
        OpenResult result = inner_.open(driveRoot);
        if (result.handle) {
            result.handle = std::make_unique<Handle>(std::move(result.handle), *this);
        }
        return result;
    }
    std::unique_ptr<DriveReservation> reserveForFlash(const std::string& driveRoot, std::uint32_t& osError) override {
        {
            // Several workers may reserve at once.
            std::lock_guard lock(mutex_);
            reservedRoots.push_back(driveRoot);
        }
        if (refuse) {
            osError = 16;  // EBUSY: mounted elsewhere
            return nullptr;
        }
        osError = 0;
        held = true;
        return std::make_unique<Reservation>(*this);
    }

    bool refuse = false;
    std::atomic<bool> held{false};
    std::vector<std::string> reservedRoots;  // read once the workers have ended
    std::atomic<int> commandsHeld{0};
    std::atomic<int> commandsFree{0};

private:
    class Handle final : public DriveHandle {
    public:
        Handle(std::unique_ptr<DriveHandle> inner, HoldingPassThrough& owner) : inner_(std::move(inner)), owner_(owner) {}
        AddressQuery address(ScsiAddress& out) override { return inner_->address(out); }
        bool execute(const PassThroughRequest& request, PassThroughReply& reply) override {
            ++(owner_.held ? owner_.commandsHeld : owner_.commandsFree);
            return inner_->execute(request, reply);
        }

    private:
        std::unique_ptr<DriveHandle> inner_;
        HoldingPassThrough& owner_;
    };
    class Reservation final : public DriveReservation {
    public:
        explicit Reservation(HoldingPassThrough& owner) : owner_(owner) {}
        ~Reservation() override { owner_.held = false; }

    private:
        HoldingPassThrough& owner_;
    };

    ScsiPassThrough& inner_;
    std::mutex mutex_;
};

// How one worker run ended.
struct WorkerRun {
    Ticks startedAt = 0;
    Ticks finishedAt = 0;  // clock reading when the worker called its end
    int finishedCalls = 0;
    bool endedOnWorkerThread = false;
    bool heldAtEnd = true;
    std::uint8_t resultCode = 0xFF;  // the device's ResultCode after the run
};

struct WorkerRig {
    VirtualClock clock;
    std::optional<FlashProfileStore> profiles = FlashProfileStore::builtIn();
    sim::Bench bench{clock};
    HoldingPassThrough seam{bench};
    sim::SimDrive* drive = nullptr;
    std::unique_ptr<AtapiDevice> device;

    explicit WorkerRig(sim::DriveConfig config, std::uint32_t blockSize = 32768) {
        drive = &bench.addDrive(std::move(config));
        device = std::make_unique<AtapiDevice>(DeviceContext{seam, clock, {}, profiles ? &*profiles : nullptr});
        device->SetBlockSize(blockSize);
        device->SelectDevice(0);
        drive->clearCommandLog();
        seam.commandsHeld = 0;
        seam.commandsFree = 0;
    }

    // A record for this rig's device; the caller fills in the rest.
    STRUCT_THREAD_PARAMETER record(Bytes& image) {
        STRUCT_THREAD_PARAMETER p;
        p.device = device.get();
        p.image = image;
        return p;
    }

    // Starts a worker on `param` and waits on the clock until it has called its end.
    WorkerRun run(const STRUCT_THREAD_PARAMETER& param) {
        WorkerRun out;
        bool done = false;  // written under the clock's lock
        const auto tester = std::this_thread::get_id();
        out.startedAt = clock.now();
        {
            Parser worker(ParserSeams{clock, seam}, param, [&] {
                const Ticks at = clock.now();
                const bool held = seam.held;
                clock.notify([&] {
                    ++out.finishedCalls;
                    out.finishedAt = at;
                    out.heldAtEnd = held;
                    out.endedOnWorkerThread = std::this_thread::get_id() != tester;
                    done = true;
                });
            });
            clock.wait([&] { return done; }, std::nullopt);
        }
        if (param.device != nullptr) {
            out.resultCode = param.device->ResultCode();
        }
        return out;
    }

    // Waits until the drive runs again after a restart and re-reads its identity.
    std::string revisionAfterRestart() {
        device->WaitReady(60);
        if (!device->RefreshCurrentDevice()) {
            return "";
        }
        return std::string(device->CurrentDeviceEntry()->revision.data());
    }

    std::vector<sim::ReceivedCommand> takeLog() {
        auto log = drive->commandLog();
        drive->clearCommandLog();
        return log;
    }
};

inline sim::DriveConfig driveOfKind(sim::DriveKind kind) {
    sim::DriveConfig config = sim::configForKind(kind);
    config.flash = firmwareImage(config.flashSize, "1.00", 99);
    return config;
}

// Commands of the log that start with `prefix`.
inline int countOf(const std::vector<sim::ReceivedCommand>& log, const std::vector<std::uint8_t>& prefix) {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const sim::ReceivedCommand& c) {
        return std::equal(prefix.begin(), prefix.end(), c.cdb.begin());
    }));
}

}  // namespace tindle::testing
