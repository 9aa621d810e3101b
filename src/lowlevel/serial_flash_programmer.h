// The serial flash chip behind a drive in flash mode, as the serial-flash run uses it:
// telling the chip and programming the image into it through the flash-mode mailbox (the
// serial flash command set). TSerialDriver runs it between entering and leaving flash mode.
#pragma once

#include <cstdint>
#include <span>

#include "lowlevel/flash_mode_mailbox.h"
#include "lowlevel/mtkflash_parameter.h"
#include "lowlevel/recovery_result.h"

namespace tindle {

class SerialFlashProgrammer {
public:
    virtual ~SerialFlashProgrammer() = default;

    // Forgets what an earlier run found; called at the start of every run.
    virtual void resetFlashState() = 0;
    // Finds the mailbox variant and the chip; false when either cannot be determined.
    virtual bool CheckFlashType(FlashModeMailbox& mailbox) = 0;
    // Programs `image` (the whole of it when `wholeImage`); Success, EraseFailed or
    // VerifyFailed. Progress goes through `progress` when it is set.
    virtual SerialResult ProgramSerialFlash(FlashModeMailbox& mailbox, std::span<const std::uint8_t> image,
                                            bool wholeImage, const RecoveryProgress& progress) = 0;
};

}  // namespace tindle
