// A device on one IDE position as the bus sees it: the ATA/ATAPI task file with what every
// device shares (writes latched by both devices of a channel, BSY masking the registers, the
// soft reset through the device control register); the command set is the derived class's.
#pragma once

#include <cstdint>

#include "sim/ata_registers.h"
#include "system/clock.h"

namespace tindle::sim {

class IdeDevice {
public:
    explicit IdeDevice(Clock& clock) : clock_(clock) {}
    virtual ~IdeDevice() = default;
    IdeDevice(const IdeDevice&) = delete;
    IdeDevice& operator=(const IdeDevice&) = delete;

    // While this device is selected. Registers 1..7; while BSY is set every one of them reads
    // as the status (ATA/ATAPI: the host must not rely on them then).
    std::uint8_t read(TaskRegister reg);
    std::uint16_t readData();
    void writeData(std::uint16_t word);
    void command(std::uint8_t code);

    // Every device on the channel: writes to registers 1..6 are latched by both devices (not
    // while busy), as are the device control register and EXECUTE DEVICE DIAGNOSTIC.
    void write(TaskRegister reg, std::uint8_t value);
    void deviceControl(std::uint8_t value);
    void executeDiagnostic();

    // What this device holds in a register, busy or not: what device 0 answers for an absent
    // device 1 (its status excepted).
    std::uint8_t latched(TaskRegister reg) const;

protected:
    struct TaskFile {
        std::uint8_t error = 0;
        std::uint8_t features = 0;
        std::uint8_t sectorCount = 0;
        std::uint8_t lbaLow = 0;
        std::uint8_t lbaMid = 0;
        std::uint8_t lbaHigh = 0;
        std::uint8_t device = 0;
        std::uint8_t status = 0;
    };

    Ticks now() { return clock_.now(); }
    bool busy();
    // BSY is set until the clock reaches `until` (unit: ticks); the task file as it stands then
    // is what the host sees afterwards.
    void busyUntil(Ticks until);
    void busyFor(double seconds);
    void busyForever();

    // The command set. `busyNow`: the command arrived while BSY was set.
    virtual void onCommand(std::uint8_t code, bool busyNow) = 0;
    virtual std::uint16_t onDataRead() { return 0xFFFF; }
    virtual void onDataWrite(std::uint16_t) {}
    // SRST was set: whatever runs stops.
    virtual void onResetAsserted() {}
    // SRST released, or diagnostics: the device sets its signature and how long it stays busy.
    virtual void onReset() = 0;
    // The status as the host reads it when BSY is clear; the task file's by default.
    virtual std::uint8_t presentStatus() { return regs_.status; }

    Clock& clock_;
    TaskFile regs_;

private:
    Ticks busyUntil_ = 0;
    bool busyForever_ = false;
    bool resetAsserted_ = false;
};

}  // namespace tindle::sim
