// Shared pieces of the drive list tests: hand-made package records, bench drives with a given
// identity, and recovery-driver accesses that present drives without hardware.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lowlevel/mtk_access.h"
#include "lowlevel/serial_driver.h"
#include "package/test_package.h"
#include "sim/bench.h"
#include "sim/bench_port_access.h"
#include "sim/drive_config.h"

namespace tindle::drivetest {

// Copies `text` into a NUL-terminated entry field, cut to fit.
template <std::size_t N>
void setField(std::array<char, N>& field, std::string_view text) {
    field.fill('\0');
    std::copy_n(text.begin(), std::min(text.size(), N - 1), field.begin());
}

// Writes `text` NUL-padded into a field of `width` bytes.
inline void putField(test::TestPackage& pkg, std::size_t at, const std::string& text, std::size_t width) {
    std::string field = text.substr(0, width);
    field.resize(width, '\0');
    pkg.put(at, field);
}

struct Record {
    std::string low, high, vendor, product;
};

// Record j of group g; offsets inside a record: low 0 (8), high 8 (8), vendor 16 (12),
// product 28 (20).
inline void putRecord(test::TestPackage& pkg, std::size_t g, std::size_t j, const Record& r) {
    const std::size_t at = test::recordAt(g, j);
    putField(pkg, at, r.low, 8);
    putField(pkg, at + 8, r.high, 8);
    putField(pkg, at + 16, r.vendor, 12);
    putField(pkg, at + 28, r.product, 20);
}

// A record no drive fits (a "#" vendor outside position 0).
inline const Record kNoDrive{"", "", "#", "#"};

inline void putNewRevision(test::TestPackage& pkg, std::size_t g, const std::string& revision) {
    putField(pkg, test::kNewFwValueAt + 16 * g, revision, 8);
}

inline void putPartFlag(test::TestPackage& pkg, std::size_t g, char flag) {
    pkg.put(test::kPartFlagAt + 22 * g, std::string(1, flag));
}

inline sim::DriveConfig benchDrive(const std::string& revision, sim::DriveKind kind = sim::DriveKind::Standard) {
    sim::DriveConfig config = sim::configForKind(kind);
    config.vendor = "SIMDRIVE";
    config.product = "DVD-RW SIM-B";
    config.revision = revision;
    config.flash.clear();
    return config;
}

inline std::array<std::uint8_t, 36> inquiryOf(const std::string& vendorProduct24, const std::string& revision4) {
    std::array<std::uint8_t, 36> bytes{};
    bytes[0] = 0x05;
    std::memcpy(bytes.data() + 8, vendorProduct24.data(), 24);
    std::memcpy(bytes.data() + 32, revision4.data(), 4);
    return bytes;
}

struct FakeMtk final : MtkAccess {
    std::map<int, std::array<std::uint8_t, 36>> drives;
    std::vector<int> addressed;
    std::uint32_t open() override { return 0; }
    std::optional<std::array<std::uint8_t, 36>> probe(int slot) override {
        auto it = drives.find(slot);
        return it == drives.end() ? std::nullopt : std::optional(it->second);
    }
    bool address(int slot) override {
        addressed.push_back(slot);
        return true;
    }
    MtkResult recover(int, const MTKFLASH_PARAMETER&) override { return MtkResult::ChipUnidentified; }
};

// A drive seated at a position of the bench's IDE bus, with the identity it answers INQUIRY with.
inline sim::DriveConfig seatedDrive(std::uint16_t base, bool slave, const std::string& vendor, const std::string& product,
                                    const std::string& revision) {
    sim::DriveConfig config = benchDrive(revision);
    config.vendor = vendor;
    config.product = product;
    config.ata.seat = sim::IdeSeat{base, slave};
    return config;
}

// A serial driver over the bench's ports and device manager, its drives taken from the system
// and probed. The bench must outlive it: its end gives the drives back.
inline std::unique_ptr<TSerialDriver> scannedSerialDriver(sim::Bench& bench, Clock& clock,
                                                          std::unique_ptr<SerialFlashProgrammer> programmer = nullptr) {
    auto driver = std::make_unique<TSerialDriver>(clock, std::make_unique<sim::BenchPortAccess>(bench),
                                                  std::move(programmer));
    driver->CreatePortAccess();
    driver->ScanPorts(true);
    return driver;
}

}  // namespace tindle::drivetest
