// The simulated-drive rig of the download tests.
#include "device/sim_rig.h"

namespace tindle::testing {

Bytes firmwareImage(std::size_t size, const std::string& revision, std::uint32_t seed) {
    Bytes image(size);
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : image) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    if (size >= 0x100 + 36) {
        const Bytes head = {0x05, 0x80, 0x00, 0x32, 0x1F, 0x00, 0x00, 0x00};
        std::copy(head.begin(), head.end(), image.begin() + 0x100);
        const std::string identity = "SIMDRIVEDVD-RW SIM IMAGE" + revision;
        std::copy(identity.begin(), identity.end(), image.begin() + 0x108);
    }
    return image;
}

sim::DriveConfig driveOfKind(sim::DriveKind kind, std::uint32_t flashSize, std::uint8_t downloadFlags) {
    sim::DriveConfig config = sim::configForKind(kind);
    if (flashSize != 0) {
        config.flashSize = flashSize;
    }
    config.downloadFlags = downloadFlags;
    config.flash = firmwareImage(config.flashSize, "1.00", 99);
    return config;
}

SimRig::SimRig(sim::DriveConfig config, std::uint32_t blockSize, const FlashProfileStore* store) {
    drive = &bench.addDrive(std::move(config));
    device = std::make_unique<AtapiDevice>(
        DeviceContext{bench, clock, {}, store != nullptr ? store : (profiles ? &*profiles : nullptr)});
    device->SetBlockSize(blockSize);
    device->SelectDevice(0);
    drive->clearCommandLog();
}

std::vector<sim::ReceivedCommand> SimRig::takeLog() {
    auto log = drive->commandLog();
    drive->clearCommandLog();
    return log;
}

std::string SimRig::revisionAfterRestart() {
    device->WaitReady(60);
    if (!device->RefreshCurrentDevice()) {
        return "";
    }
    return std::string(device->CurrentDeviceEntry()->revision.data());
}

}  // namespace tindle::testing
