// The MtkPortDriver seam on Linux: a user-space replacement for the MTK port driver, over the
// PortIo and DeviceManager seams. It serves the requests whose effects the ATA/ATAPI standards
// and the PCI configuration mechanism define: configuration reads and writes through CF8h/CFCh,
// addressing a position, probing it (reset, signature, INQUIRY), IDENTIFY PACKET DEVICE, the
// device reset, SET FEATURES and START STOP UNIT. The flash requests need the drive's own debug
// protocol, which no public document describes: they answer "not ok", so a recovery run ends at
// the flash identification and never reports a flash it did not write.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "lowlevel/device_manager.h"
#include "lowlevel/mtk_port_driver.h"
#include "lowlevel/port_atapi.h"
#include "lowlevel/port_io.h"
#include "lowlevel/port_trace.h"
#include "system/clock.h"

namespace tindle::linux_platform {

class LinuxMtkPortDriver final : public MtkPortDriver {
public:
    // Every reference must outlive the object; `trace` (the port-level trace) may be null.
    LinuxMtkPortDriver(PortIo& ports, Clock& clock, DeviceManager& devices, PortTrace* trace = nullptr);

    // Bounds of the device requests (unit: seconds).
    static constexpr double kIdentifySeconds = 2;
    static constexpr double kSetFeaturesSeconds = 2;
    // Loading a tray and spinning up a disc take longer than a command.
    static constexpr double kStartUnitSeconds = 20;

    // Open when the kernel granted port access; otherwise access denied (5) with the port
    // layer's reason.
    std::uint32_t open() override;
    std::string refusal() const override;

    // Requests beyond what the route relies on are refused (false, the answer left as it was):
    // ports other than CF8h and CFCh, configuration writes other than to the timing registers
    // (40h..4Fh) of an IDE controller function, and device requests on a channel the device
    // manager does not report free.
    bool request(MtkRequest request, std::span<const std::uint8_t> input, std::span<std::uint8_t> output) override;

private:
    // Fills `output` (zeroed) for a request it takes; false for one it refuses.
    bool serve(MtkRequest request, std::span<const std::uint8_t> input, std::span<std::uint8_t> output);
    bool portRequest(bool write, std::span<const std::uint8_t> input, std::span<std::uint8_t> output);
    std::uint32_t configRead(std::uint32_t address);
    bool configWrite(std::uint32_t address, std::uint32_t value);
    bool changeDevice(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);
    bool deviceRequest(MtkRequest request, std::span<const std::uint8_t> input, std::span<std::uint8_t> output);
    void probe(std::span<std::uint8_t> output);

    PortIo& ports_;
    Clock& clock_;
    DeviceManager& devices_;
    PortAtapi atapi_;
    bool open_ = false;
    std::uint32_t configAddress_ = 0;  // the last value written to CF8h through a request

    // The addressed position and whether the system has given its channel up.
    std::uint16_t base_ = 0;
    std::uint8_t select_ = 0;
    bool reachable_ = false;
};

}  // namespace tindle::linux_platform
