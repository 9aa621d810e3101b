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

Bytes checksumImage(const Bytes& payload) {
    Bytes image(36 + payload.size() + 4, 0xA5);
    std::copy(payload.begin(), payload.end(), image.begin() + 36);
    std::uint16_t sum = 0;
    std::uint16_t bsd = 0;
    for (std::uint8_t b : payload) {
        sum = static_cast<std::uint16_t>(sum + b);
        bsd = static_cast<std::uint16_t>(((bsd >> 1) | (bsd << 15)) + b);
    }
    const std::size_t trailer = image.size() - 4;
    image[trailer] = static_cast<std::uint8_t>(sum);
    image[trailer + 1] = static_cast<std::uint8_t>(sum >> 8);
    image[trailer + 2] = static_cast<std::uint8_t>(bsd);
    image[trailer + 3] = static_cast<std::uint8_t>(bsd >> 8);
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
