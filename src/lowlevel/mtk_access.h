// The seam between MtkDriver and the MTK port driver: deploying and opening it, probing one
// IDE position, addressing a position and running the recovery sequence on it. The port
// driver and the recovery run plug in here; without them MtkDriver finds no drive.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "lowlevel/mtkflash_parameter.h"
#include "lowlevel/recovery_result.h"

namespace tindle {

class MtkAccess {
public:
    virtual ~MtkAccess() = default;

    // Deploys and opens the port driver: 0 when it is open, else the system error code
    // (5: access denied).
    virtual std::uint32_t open() = 0;
    // The 36 standard INQUIRY bytes of the packet device at `slot` (channel * 2 + position),
    // or nothing when no packet device answers there.
    virtual std::optional<std::array<std::uint8_t, 36>> probe(int slot) = 0;
    // Makes `slot` the position later requests address; false when the driver refuses.
    virtual bool address(int slot) = 0;
    // The whole recovery sequence on `slot` with `parameter`; the callbacks are called on the
    // calling thread.
    virtual MtkResult recover(int slot, const MTKFLASH_PARAMETER& parameter) = 0;
};

}  // namespace tindle
