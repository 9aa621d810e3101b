// A simulated drive's ATA interface on the IDE bus: reset with the packet signature, IDENTIFY
// PACKET DEVICE, the PACKET protocol in PIO (byte count limit, DRQ blocks, interrupt reason,
// CHECK CONDITION with the sense key in the error register) over the drive's own command table,
// and the firmware's flash mode, in which the task file is a mailbox onto the controller.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/flash_mailbox.h"
#include "sim/ide_device.h"
#include "sim/sim_drive.h"

namespace tindle::sim {

class AtapiInterface final : public IdeDevice {
public:
    AtapiInterface(Clock& clock, std::shared_ptr<SimDrive> drive);

    SimDrive& drive() { return *drive_; }

private:
    enum class Phase : std::uint8_t {
        Idle,
        Packet,    // the 12 command bytes are asked for
        DataIn,    // DRQ blocks to the host
        DataOut,   // DRQ blocks from the host
        Stuck,     // the drive stopped answering: BSY until a reset finds it again
    };

    void onCommand(std::uint8_t code, bool busyNow) override;
    std::uint16_t onDataRead() override;
    void onDataWrite(std::uint16_t word) override;
    void onResetAsserted() override;
    void onReset() override;
    std::uint8_t presentStatus() override;

    void reset();
    void packet();
    void identifyPacketDevice();
    void setFeatures();
    void abort(bool withSignature);
    void enterFlashMode();
    void mailboxCommand(std::uint8_t code);
    void runPacket(std::span<const std::uint8_t> dataOut);
    void startBlock(Ticks at);
    void blockDone();
    void finish(Ticks at, const Sense& sense);
    void putSignature();
    void stick();
    std::vector<std::uint8_t> identifyData();

    std::shared_ptr<SimDrive> drive_;
    const DriveConfig& config_;
    MailboxLayout layout_;

    Phase phase_ = Phase::Idle;
    bool packetTransfer_ = false;  // DRQ blocks of a packet command (byte count, interrupt reason)
    bool spurious_ = false;        // the data-out asked for is not the command's own
    std::array<std::uint8_t, 12> cdb_{};
    std::size_t cdbBytes_ = 0;
    std::uint32_t limit_ = 0;  // byte count limit; unit: bytes
    std::vector<std::uint8_t> data_;
    std::size_t position_ = 0;
    std::size_t blockEnd_ = 0;

    bool flashMode_ = false;
    Ticks enteringUntil_ = 0;  // status 71h until then

    // The selected DMA modes (bit n: mode n); a reset keeps them (ATA/ATAPI: unless reverting to
    // power-on defaults was enabled, which this drive does not offer).
    std::uint8_t multiwordDmaSelected_ = 0;
    std::uint8_t ultraDmaSelected_ = 0;
};

}  // namespace tindle::sim
