// Where the port-level layer talks to and how: the drive's channel and position, the time-out
// of the reset and packet protocol, and the flash-mode mailbox variant once it is known.
#pragma once

#include <cstdint>

#include "lowlevel/task_file.h"

namespace tindle {

// How the drive's firmware lays out its flash-mode mailbox; unknown until detected.
enum class MailboxVariant : std::uint8_t {
    None,
    Variant0,  // controller registers from 8800h; ready status 72h
    Variant1,  // controller registers from 0; ready status 73h
};

struct PortContext {
    std::uint16_t basePort = 0;             // command-block base of the drive's channel
    std::uint8_t select = kSelectMaster;    // device-select byte: A0h master, B0h slave
    // Bound of the reset and packet protocol (unit: seconds). Probing sets 5 before a reset and 2
    // before its INQUIRY; a flash run sets 1.
    double timeoutSeconds = 1.0;
    MailboxVariant variant = MailboxVariant::None;
    std::uint16_t registerOffset = 0;  // added to a register index to address the controller
    std::uint8_t readyStatus = 0;      // the status of a ready mailbox
};

}  // namespace tindle
