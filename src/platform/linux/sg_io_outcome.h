// How one SG_IO call's result maps onto the pass-through seam: delivered or failed, and the
// sense data in fixed format.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tindle::linux_platform {

struct SgIoResult {
    std::uint8_t status = 0;         // SCSI status byte
    std::uint16_t hostStatus = 0;    // DID_* of the host adapter; 0 = fine
    std::uint16_t driverStatus = 0;  // DRIVER_* of the mid-layer; 8 (sense) is no error
    std::span<const std::uint8_t> sense;  // the bytes the kernel wrote
};

// Fills `fixedSense` (SPC fixed format; descriptor-format sense is converted) and answers
// whether the command was delivered. A transport, host or driver error is not; nor is a
// CHECK CONDITION without usable sense, or any other status but GOOD, since the command
// layer would read either as success.
bool classifySgIo(const SgIoResult& result, std::array<std::uint8_t, 32>& fixedSense);

}  // namespace tindle::linux_platform
