// A simulated bench with one drive of a given kind, an AtapiDevice with that drive selected,
// and firmware images that carry the INQUIRY data a drive reports its revision from.
#pragma once

#include "support/checksum_image.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/atapi_device.h"
#include "device/flash_profile_store.h"
#include "sim/bench.h"
#include "sim/drive_config.h"
#include "system/virtual_clock.h"

namespace tindle::testing {

using Bytes = std::vector<std::uint8_t>;

// `size` bytes of varied content with a standard INQUIRY block (05h 80h 00h 32h 1Fh, vendor,
// product, `revision`) at offset 100h, so that the drive reports `revision` once it runs it.
Bytes firmwareImage(std::size_t size, const std::string& revision, std::uint32_t seed = 1);

struct SimRig {
    VirtualClock clock;
    std::optional<FlashProfileStore> profiles = FlashProfileStore::builtIn();
    sim::Bench bench{clock};
    sim::SimDrive* drive = nullptr;
    std::unique_ptr<AtapiDevice> device;

    explicit SimRig(sim::DriveConfig config, std::uint32_t blockSize = 32768,
                    const FlashProfileStore* store = nullptr);

    // Commands the drive received since the last call, and forgets them.
    std::vector<sim::ReceivedCommand> takeLog();
    // Waits until the drive runs again after a restart and re-reads its identity.
    std::string revisionAfterRestart();
};

sim::DriveConfig driveOfKind(sim::DriveKind kind, std::uint32_t flashSize = 0, std::uint8_t downloadFlags = 0);

}  // namespace tindle::testing
