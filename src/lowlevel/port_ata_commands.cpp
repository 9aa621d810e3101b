// IDENTIFY PACKET DEVICE and SET FEATURES through the task file, polled with PollPacer.
#include "lowlevel/port_ata_commands.h"

#include <optional>

#include "lowlevel/poll_pacer.h"
#include "lowlevel/task_file.h"
#include "system/hi_timer.h"

namespace tindle {
namespace {

// A device may show its previous status for up to 400 ns after a command is written (ATA/ATAPI-7
// 9.1): four reads of the status register, each an I/O cycle of at least 100 ns, pass that time.
void settle(PortIo& io, std::uint16_t base) {
    for (int i = 0; i < 4; ++i) {
        io.readByte(taskFilePort(base, TaskRegister::Status));
    }
}

// Waits until BSY is clear; the status then, or none after the time-out.
std::optional<std::uint8_t> statusWhenNotBusy(PortIo& io, Clock& clock, std::uint16_t base, HiTimer& timer,
                                              double timeoutSeconds) {
    PollPacer pacer(clock);
    for (;;) {
        const std::uint8_t status = io.readByte(taskFilePort(base, TaskRegister::Status));
        if ((status & ata_status::kBusy) == 0) {
            return status;
        }
        if (timer.ElapsedSinceStart() > timeoutSeconds) {
            return std::nullopt;
        }
        pacer.next();
    }
}

// Selects the position and waits until it is neither busy nor asking for data.
bool selectIdle(PortIo& io, Clock& clock, std::uint16_t base, std::uint8_t select, HiTimer& timer,
                double timeoutSeconds) {
    io.writeByte(taskFilePort(base, TaskRegister::DeviceSelect), select);
    PollPacer pacer(clock);
    while ((io.readByte(taskFilePort(base, TaskRegister::Status)) & (ata_status::kBusy | ata_status::kDataRequest)) != 0) {
        if (timer.ElapsedSinceStart() > timeoutSeconds) {
            return false;
        }
        pacer.next();
    }
    return true;
}

}  // namespace

bool identifyPacketDevice(PortIo& io, Clock& clock, std::uint16_t base, std::uint8_t select,
                          std::span<std::uint8_t, kIdentifyBytes> data, double timeoutSeconds) {
    HiTimer timer(clock);
    timer.Start(true);
    if (!selectIdle(io, clock, base, select, timer, timeoutSeconds)) {
        return false;
    }
    io.writeByte(taskFilePort(base, TaskRegister::Command), static_cast<std::uint8_t>(AtaCommand::IdentifyPacketDevice));
    settle(io, base);
    const auto status = statusWhenNotBusy(io, clock, base, timer, timeoutSeconds);
    if (!status || (*status & ata_status::kError) != 0 || (*status & ata_status::kDataRequest) == 0) {
        return false;
    }
    for (std::size_t i = 0; i < kIdentifyBytes; i += 2) {
        const std::uint16_t word = io.readWord(taskFilePort(base, TaskRegister::Data));
        data[i] = static_cast<std::uint8_t>(word & 0xFFu);
        data[i + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    // The device ends the transfer: DRQ clears, no error.
    const auto after = statusWhenNotBusy(io, clock, base, timer, timeoutSeconds);
    return after && (*after & (ata_status::kError | ata_status::kDataRequest)) == 0;
}

bool setFeatures(PortIo& io, Clock& clock, std::uint16_t base, std::uint8_t select, std::uint8_t feature,
                 std::uint8_t value, double timeoutSeconds) {
    HiTimer timer(clock);
    timer.Start(true);
    if (!selectIdle(io, clock, base, select, timer, timeoutSeconds)) {
        return false;
    }
    io.writeByte(taskFilePort(base, TaskRegister::Features), feature);
    io.writeByte(taskFilePort(base, TaskRegister::SectorCount), value);
    io.writeByte(taskFilePort(base, TaskRegister::Command), static_cast<std::uint8_t>(AtaCommand::SetFeatures));
    settle(io, base);
    const auto status = statusWhenNotBusy(io, clock, base, timer, timeoutSeconds);
    return status && (*status & (ata_status::kError | ata_status::kDataRequest)) == 0;
}

}  // namespace tindle
