// Runs inside the QEMU guest of the IDE harness: the real Linux backend and AtapiDevice
// against QEMU's emulated IDE DVD drives (primary master with a disc, secondary master empty).
// Prints one "PROBE ok|FAIL" line per check and exits 0 only when every check passed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "device/atapi_device.h"
#include "device/flash_profile_store.h"
#include "device/trace_pass_through.h"
#include "platform/linux/linux_scsi_pass_through.h"
#include "system/clock.h"
#include "probe_report.h"

namespace {

using tindle::AtapiDevice;
using namespace tindle::guest;

// Describes the last command the device sent: its status, sense key, additional sense code and
// elapsed time, used as the detail of a check line.
std::string outcome(const AtapiDevice& d) {
    char text[64];
    std::snprintf(text, sizeof text, "status %u key %X asc %02X %.3fs", d.CommandStatus(), d.SenseKey(), d.Asc(),
                  d.ElapsedSeconds());
    return text;
}

// Runs `condition` first, then describes the outcome of the last command it sent.
template <typename F>
void step(AtapiDevice& d, const std::string& what, F condition) {
    // The condition is evaluated before outcome is read, so the detail shows the command the
    // condition just sent.
    const bool ok = condition();
    check(ok, what, outcome(d));
}

std::string readLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

int main() {
    const auto clock = tindle::makeRealClock();
    tindle::linux_platform::LinuxScsiPassThrough backend;
    const auto traced = tindle::traceFromEnvironment(backend, *clock);
    // The cast gives both branches of the conditional their common base type. When tracing is off
    // in the environment, commands go to the backend directly.
    tindle::ScsiPassThrough& seam = traced ? static_cast<tindle::ScsiPassThrough&>(*traced) : backend;
    auto profiles = tindle::FlashProfileStore::builtIn();

    AtapiDevice device(tindle::DeviceContext{seam, *clock, {true, false}, profiles ? &*profiles : nullptr});
    check(device.DeviceCount() == 2, "two drives listed", std::to_string(device.DeviceCount()));
    for (unsigned i = 0; i < device.DeviceCount(); ++i) {
        const tindle::DeviceEntry* e = device.DeviceEntryAt(i);
        const std::string name = "drive " + std::to_string(i);
        char address[64];
        std::snprintf(address, sizeof address, "%s at %d:%d:%d:%d", e->driveRoot.c_str(), e->portOrAdapter, e->pathId,
                      e->target, e->lun);
        check(std::string(e->vendor.data()) == "QEMU    " && std::string(e->product.data()) == "QEMU DVD-ROM    " &&
                  std::string(e->revision.data()) == "2.5+",
              name + " identity", std::string(e->idText.data()) + " " + e->revision.data());
        // Each drive sits at target 0, LUN 0 and path 0, with its port number equal to its index,
        // so drive 0 and drive 1 differ only in port.
        check(e->target == 0 && e->lun == 0 && e->pathId == 0 && e->portOrAdapter == static_cast<int>(i), name + " address",
              address);
    }
    check(device.DeviceCount() < 2 || device.DeviceEntryAt(0)->driveRoot == "/dev/sr0", "sr0 first");
    check(!device.NoDataWorkaround(), "no WOW64 workaround");
    // The steps below select drive 1, so with fewer than two drives the probe stops at once,
    // without the PROBE-END line.
    if (device.DeviceCount() < 2) {
        return 1;
    }

    // The drive with the disc.
    check(device.SelectDevice(0), "select drive 0");
    step(device, "wait ready", [&] { return device.WaitReady(30); });
    step(device, "TEST UNIT READY", [&] { return device.TestUnitReady(); });
    step(device, "GET EVENT STATUS NOTIFICATION", [&] { return device.GetEventStatus(1, 0x10, 8, 0); });
    check(!device.IsTrayOpen(), "tray closed");
    step(device, "eject", [&] { return device.EjectTray(); });
    check(device.IsTrayOpen(), "tray open after eject");
    // With the tray open, TEST UNIT READY must fail with sense key 2 and ASC 3Ah: NOT READY,
    // medium not present.
    step(device, "no medium while open", [&] { return !device.TestUnitReady() && device.SenseIs(2, 0x3A); });
    step(device, "load", [&] { return device.LoadTray(); });
    step(device, "ready after load", [&] { return device.WaitReady(30); });
    check(!device.IsTrayOpen(), "tray closed after load");
    check(!device.IsMediumAbsent(), "medium present");

    // Reserve it as a flash would, and send the download the drive does not know.
    std::uint32_t osError = 0;
    const std::string poll = "/sys/block/sr0/events_poll_msecs";
    // The polling interval is read before the reservation, so the check after the block can show
    // that releasing it restores the previous value.
    const std::string pollBefore = readLine(poll);
    {
        const auto reservation = backend.reserveForFlash("/dev/sr0", osError);
        check(reservation != nullptr, "reserve sr0", "error " + std::to_string(osError));
        check(readLine(poll) == "0", "media polling off while reserved", readLine(poll));
        std::uint32_t second = 0;
        // A second reservation of the same node while the first is held must fail with EBUSY.
        const bool refused = backend.reserveForFlash("/dev/sr0", second) == nullptr && second == EBUSY;
        check(refused, "second reservation refused", "error " + std::to_string(second));

        device.SetBlockSize(65536);
        // Two blocks of the 65536-byte block size, filled with a non-constant pattern (i times 7,
        // wrapped to a byte).
        std::vector<std::uint8_t> image(131072);
        for (std::size_t i = 0; i < image.size(); ++i) {
            image[i] = static_cast<std::uint8_t>(i * 7);
        }
        const auto start = clock->now();
        const bool downloaded = device.DownloadStandard(image, false);
        const double seconds = clock->secondsFromTicks(clock->now() - start);
        step(device, "scheme B download refused", [&] { return !downloaded; });
        // Status 2 with sense key 5 and ASC 20h is ILLEGAL REQUEST, invalid command operation
        // code: the drive rejects the download command itself.
        step(device, "refused as invalid opcode", [&] { return device.CommandStatus() == 2 && device.SenseIs(5, 0x20); });
        check(seconds < 120, "refusal ends in time", std::to_string(seconds) + " s");
    }
    // The reservation's scope ended at the closing brace, so by now it has been released.
    check(readLine(poll) == pollBefore, "media polling restored", readLine(poll) + " (was " + pollBefore + ")");
    step(device, "drive still answers", [&] { return device.WaitReady(30) && device.TestUnitReady(); });

    // The empty drive.
    check(device.SelectDevice(1), "select drive 1");
    step(device, "drive 1 has no medium", [&] { return device.IsMediumAbsent(); });
    // Closes the selected drive before the summary line.
    device.CloseDevice();

    return end();
}
