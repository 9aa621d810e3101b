// What the MtkDriver tests share: the status texts a recovery run shows in order, a device
// manager that records when the CD-ROM devices went and came back, and the test images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lowlevel/device_manager.h"
#include "support/scripted_mtk_port.h"

namespace tindle::test {

using Texts = std::vector<std::string>;

// The status texts before the write step and after it, in order.
inline const Texts kBefore{"Stop CDROM ...",    "DetectSiSChip ...", "RecordPCIData ...", "SetSiSTimming ...",
                           "UpdateMessage ...", "GetDMAMode ...",    "WriteCmd ..."};
inline const Texts kAfter{"RestorePCIData ...", "ResetDevice ...", "SetDMAMode ..."};

// A whole run's texts; "Updating ..." stands between them when the flash was being written.
inline Texts statusTexts(bool updating) {
    Texts texts = kBefore;
    if (updating) {
        texts.push_back("Updating ...");
    }
    texts.insert(texts.end(), kAfter.begin(), kAfter.end());
    return texts;
}

// `size` bytes of a pattern that the seed shifts, so that old and new contents differ.
inline std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 7 + seed + (i >> 8)) & 0xFF);
    }
    return bytes;
}

// Removal and return of the CD-ROM devices, as positions in the scripted port's request log.
struct RecordingDevices final : DeviceManager {
    explicit RecordingDevices(ScriptedMtkMachine& m) : machine(m) {}
    ScriptedMtkMachine& machine;
    std::vector<std::pair<std::string, std::size_t>> events;
    std::vector<StorageController> controllers(ControllerClass) override { return {}; }
    bool removeCdromDevices(std::vector<std::string>&) override {
        events.emplace_back("remove", machine.log.size());
        return true;
    }
    bool restoreCdromDevices() override {
        events.emplace_back("restore", machine.log.size());
        return true;
    }
    ChannelAccess channelAccess(std::uint16_t) override { return {true, {}}; }
};

}  // namespace tindle::test
