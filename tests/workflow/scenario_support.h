// Scenario runs of the whole program on the headless toolkit, the virtual clock and the
// simulated bench: a package built in memory, drives on a bench, a scripted user on its own
// clock thread, and a record of every window the user saw.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "device/flash_profile_store.h"
#include "package/test_package.h"
#include "sim/bench.h"
#include "sim/sim_system_services.h"
#include "system/stop_requests.h"
#include "system/virtual_clock.h"
#include "ui/toolkit/headless_toolkit.h"
#include "workflow/program_entry.h"
#include "workflow/run_report.h"

namespace tindle::test {

// Option digits by position (counting from 1).
inline constexpr int kVariant = 1;
inline constexpr int kLanguage = 2;
inline constexpr int kWarnIfNewer = 4;
inline constexpr int kRequireEmptyTray = 5;
inline constexpr int kDownloadFlag = 6;
inline constexpr int kRestartAfterUpdate = 7;
inline constexpr int kUpdateAllDrives = 8;
inline constexpr int kExitWhenDone = 9;
inline constexpr int kNoticeLevel = 10;
inline constexpr int kImageCount = 11;
inline constexpr int kListEligibleOnly = 13;
inline constexpr int kAnnounceSuccess = 14;
inline constexpr int kAskBeforeRestart = 15;
inline constexpr int kWarnSameRevision = 17;
inline constexpr int kSkipSameRevision = 18;
inline constexpr int kPostFlashVerify = 19;

struct RecordDescription {
    std::string low, high, vendor, product;
};

struct PartDescription {
    std::vector<std::uint8_t> plain;  // the firmware as the drive must end up holding it
    char flag = 'B';
    std::string newRevision;
    bool storeScrambled = true;
    std::vector<RecordDescription> records;
};

struct PackageDescription {
    std::map<int, int> digits;
    std::string title = "Scenario update";
    std::string model = "SIM DRIVE";
    std::vector<PartDescription> parts;
};

// A firmware image: filler from a fixed sequence with a standard INQUIRY data block at
// 2000h (peripheral 05h, removable, response format 32h, additional length 1Fh).
inline std::vector<std::uint8_t> firmwareImage(std::size_t size, const std::string& vendor, const std::string& product,
                                               const std::string& revision, std::uint32_t seed = 7) {
    std::vector<std::uint8_t> image(size);
    std::uint32_t state = seed;
    for (auto& byte : image) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    constexpr std::size_t at = 0x2000;
    const std::array<std::uint8_t, 8> head{0x05, 0x80, 0x00, 0x32, 0x1F, 0x00, 0x00, 0x00};
    std::copy(head.begin(), head.end(), image.begin() + at);
    const auto put = [&](std::size_t offset, const std::string& text, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) {
            image[at + offset + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
        }
    };
    put(8, vendor, 8);
    put(16, product, 16);
    put(32, revision, 4);
    return image;
}

// The firmware most scenarios flash: 256 KiB for "SIMDRIVE DVD-RW SIM-B", revision 1.10.
inline const std::vector<std::uint8_t>& standardFirmware() {
    static const std::vector<std::uint8_t> image = firmwareImage(256 * 1024, "SIMDRIVE", "DVD-RW SIM-B", "1.10");
    return image;
}

// A package of one part, the standard firmware, for "SIMDRIVE DVD-RW SIM-B" 1.00 to 1.99
// with new revision 1.10.
inline PackageDescription standardPackage(std::map<int, int> digits) {
    PackageDescription description;
    description.digits = std::move(digits);
    PartDescription part;
    part.plain = standardFirmware();
    part.newRevision = "1.10";
    part.records = {{"1.00", "1.99", "SIMDRIVE", "DVD-RW SIM-B"}};
    description.parts.push_back(part);
    return description;
}

// Whether the drive's flash begins with `image`.
inline bool holds(sim::SimDrive& drive, const std::vector<std::uint8_t>& image) {
    const auto flash = drive.flash();
    return flash.size() >= image.size() && std::equal(image.begin(), image.end(), flash.begin());
}

// Whether the drive's flash is erased throughout.
inline bool erased(sim::SimDrive& drive) {
    const auto flash = drive.flash();
    return std::all_of(flash.begin(), flash.end(), [](std::uint8_t b) { return b == 0xFF; });
}

// The package's scrambling as this test states it: 1024 positions, one per 1/1024 of the
// part, each XORed with the key byte or, at every 7th position's 1st and 3rd, with the sum
// of the new revision's four characters.
inline void scramble(std::vector<std::uint8_t>& image, const std::array<std::uint8_t, 1024>& key,
                     const std::string& newRevision) {
    int sum = 0;
    for (std::size_t i = 0; i < 4 && i < newRevision.size(); ++i) {
        sum += static_cast<std::int8_t>(newRevision[i]);
    }
    const std::size_t stride = image.size() / 1024;
    for (std::size_t k = 0; k < 1024; ++k) {
        const std::size_t position = (key[k] & 0x3Fu) + stride * k;
        const std::size_t phase = (k + 1) % 7;
        const auto mask = phase == 1 || phase == 3 ? static_cast<std::uint8_t>(sum & 0xFF) : key[k];
        if (position < image.size()) {
            image[position] ^= mask;
        }
    }
}

inline std::array<std::uint8_t, 1024> scrambleKey(std::uint8_t seed) {
    std::array<std::uint8_t, 1024> key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>((i * 37 + seed) ^ (i >> 3));
    }
    return key;
}

inline std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

inline std::string decimal10(std::size_t value) {
    std::string text = std::to_string(value);
    return std::string(10 - text.size(), '0') + text;
}

// Writes `description` into a package block at the offsets the block layout publishes.
inline void buildPackage(TestPackage& storage, const PackageDescription& description) {
    storage.put(kTitleAt, description.title + std::string(1, '\0'));
    storage.put(kModelAt, description.model + std::string(1, '\0'));
    std::map<int, int> digits = description.digits;
    digits[kImageCount] = static_cast<int>(description.parts.size());
    for (const auto& [position, value] : digits) {
        storage.put(digitAt(static_cast<std::size_t>(position)), std::string(1, static_cast<char>('0' + value)));
    }
    std::size_t offset = 0;
    for (std::size_t g = 0; g < description.parts.size(); ++g) {
        const PartDescription& part = description.parts[g];
        for (std::size_t j = 0; j < 8; ++j) {
            const std::size_t at = recordAt(g, j);
            if (j < part.records.size()) {
                const RecordDescription& r = part.records[j];
                storage.put(at, padded(r.low, 8));
                storage.put(at + 8, padded(r.high, 8));
                storage.put(at + 16, padded(r.vendor, 8) + std::string(4, '\0'));
                storage.put(at + 28, padded(r.product, 16) + std::string(4, '\0'));
            } else {
                storage.put(at, std::string("#FLS") + std::string(4, '\0'));
                storage.put(at + 8, std::string("#") + std::string(7, '\0'));
                storage.put(at + 16, std::string("#") + std::string(11, '\0'));
                storage.put(at + 28, std::string("#") + std::string(19, '\0'));
            }
        }
        storage.put(kBinStartValueAt + 22 * g, decimal10(offset));
        storage.put(kBinSizeValueAt + 22 * g, decimal10(part.plain.size()));
        storage.put(kPartFlagAt + 22 * g, std::string(1, part.flag));
        storage.put(kNewFwValueAt + 16 * g, part.newRevision + std::string(8 - part.newRevision.size(), '\0'));
        const auto key = scrambleKey(static_cast<std::uint8_t>(g + 3));
        storage.put(kScrambleTablesAt + 1024 * g, std::span<const std::uint8_t>(key));
        std::vector<std::uint8_t> stored = part.plain;
        if (part.storeScrambled) {
            scramble(stored, key, part.newRevision);
        }
        storage.put(kImageAt + offset, std::span<const std::uint8_t>(stored));
        offset += part.plain.size();
    }
}

// One window as the scripted user saw it.
struct Seen {
    std::string caption;
    std::string texts;
    double at = 0;  // clock seconds when it was seen
};

// Requests to end the program that the script sends, as signals would.
class ScriptedStops final : public StopRequests {
public:
    void listen(std::function<void(std::string)> onStop) override {
        std::lock_guard lock(mutex_);
        onStop_ = std::move(onStop);
    }
    void quiet() override {
        std::lock_guard lock(mutex_);
        onStop_ = nullptr;
    }
    // False when the program does not listen (not yet, or no more).
    bool send(const std::string& name) {
        std::lock_guard lock(mutex_);
        if (!onStop_) {
            return false;
        }
        onStop_(name);
        return true;
    }

private:
    std::mutex mutex_;
    std::function<void(std::string)> onStop_;
};

// A console that prints into memory and has no terminal: nobody answers.
class MemoryConsole {
public:
    MemoryConsole() : out_(open_memstream(&buffer_, &size_)) {}
    ~MemoryConsole() {
        std::fclose(out_);
        std::free(buffer_);
    }
    MemoryConsole(const MemoryConsole&) = delete;
    MemoryConsole& operator=(const MemoryConsole&) = delete;
    toolkit::HeadlessOptions options() const { return {out_, nullptr, false, {1024, 768}}; }
    std::string printed() {
        std::fflush(out_);
        return std::string(buffer_, size_);
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* out_;
};

// A program run on the bench. Construct, add drives, then run with a script.
class Scenario {
public:
    Scenario() = default;
    // The windows go to this console instead of being answered by the script alone.
    explicit Scenario(const toolkit::HeadlessOptions& console) : ui(clock, console) {}

    sim::SimDrive& addDrive(sim::DriveConfig config) { return bench.addDrive(std::move(config)); }

    // Runs the program with `arguments`; `script` acts as the user on its own clock thread.
    // After the script the program must have ended by itself; if it has not within 600 s of
    // clock time, the run is ended and `endedByItself` is false.
    int run(const PackageDescription& description, std::vector<std::string> arguments, const std::function<void(Scenario&)>& script) {
        buildPackage(storage, description);
        Package package(storage.span());
        toolkit::Application app(clock, ui);
        app_ = &app;
        const std::optional<FlashProfileStore> profiles = FlashProfileStore::builtIn();
        const WorkflowPlatform platform{clock,         app,         services, bench, profiles.has_value() ? &*profiles : nullptr,
                                        portAccess,    mtkPortDriver, programPath, &report, &stops};
        Clock::Thread user = clock.spawn([&] {
            script(*this);
            endedByItself = clock.wait([&] { return app.terminated(); },
                                       clock.now() + clock.ticksFromSeconds(600));
            if (!endedByItself) {
                app.terminate();
            }
        });
        const ProgramOutcome outcome = runTindle(platform, package, arguments);
        user.join();
        refusal = outcome.refusal;
        app_ = nullptr;
        return outcome.exitCode;
    }

    double seconds() { return clock.secondsFromTicks(clock.now()); }

    // Waits, in steps of 50 ms of clock time, until no window of this caption is shown or the
    // program has ended (the screen is no longer published then). False after `timeout`.
    bool waitGoneOrEnded(const std::string& caption, double timeout) {
        const Ticks limit = clock.now() + clock.ticksFromSeconds(timeout);
        while (clock.now() < limit) {
            if (!ui.window(caption).has_value()) {
                return true;
            }
            if (clock.wait([&] { return app_->terminated(); }, clock.now() + clock.ticksFromSeconds(0.05))) {
                return true;
            }
        }
        return false;
    }

    // Watches the screen every 10 ms of clock time until the program has ended (at most 600 s)
    // and answers the captions of every window seen meanwhile, each once, in order.
    std::vector<std::string> watchUntilEnded() {
        std::vector<std::string> captions;
        const Ticks limit = clock.now() + clock.ticksFromSeconds(600);
        while (clock.now() < limit) {
            for (const auto& window : ui.windows()) {
                if (std::find(captions.begin(), captions.end(), window.caption) == captions.end()) {
                    captions.push_back(window.caption);
                }
            }
            if (clock.wait([&] { return app_->terminated(); }, clock.now() + clock.ticksFromSeconds(0.01))) {
                break;
            }
        }
        return captions;
    }

    // Waits for a window of this caption and records it; empty when none came in 600 s.
    std::optional<toolkit::WindowState> expect(const std::string& caption, double timeout = 600) {
        auto state = ui.waitForWindow(caption, timeout);
        if (state.has_value()) {
            seen.push_back({state->caption, state->texts(), seconds()});
        }
        return state;
    }
    bool press(const std::string& caption, const std::string& button) {
        if (!expect(caption).has_value()) {
            ADD_FAILURE() << "no window \"" << caption << "\" to press " << button << " in";
            return false;
        }
        return ui.press(caption, button);
    }
    // Every caption seen, in order.
    std::vector<std::string> captions() const {
        std::vector<std::string> out;
        for (const auto& s : seen) {
            out.push_back(s.caption);
        }
        return out;
    }
    bool sawText(const std::string& fragment) const {
        for (const auto& s : seen) {
            if (s.texts.find(fragment) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    VirtualClock clock;
    toolkit::HeadlessToolkit ui{clock};
    sim::Bench bench{clock};
    SimSystemServices services;
    // The recovery drivers' port access; empty: none.
    // The recovery routes' port access and the MTK route's port driver; empty: none.
    std::function<std::unique_ptr<PortAccess>()> portAccess;
    std::function<std::unique_ptr<MtkPortDriver>(PortAccess*)> mtkPortDriver;
    // The program's own path as the platform reports it.
    std::string programPath = "/opt/scenario/update package";
    TestPackage storage;
    // What the run told the terminal, the trace and the run log.
    std::ostringstream terminal;
    std::vector<std::string> traced;
    std::ostringstream log;
    RunReport report{RunReport::Sinks{&terminal, true, [this](std::string_view line) { traced.emplace_back(line); },
                                      [this](std::string_view line) { log << line; }, "tindle[test]"}};
    ScriptedStops stops;
    std::vector<Seen> seen;
    bool endedByItself = false;
    std::string refusal;

private:
    toolkit::Application* app_ = nullptr;
};

}  // namespace tindle::test
