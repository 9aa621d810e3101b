// The command bytes by step and flash type.
#include "lowlevel/serial_flash_commands.h"

namespace tindle {

std::optional<std::uint8_t> flashCommand(FlashType type, FlashStep step) {
    // The basic commands are the same on every serial chip.
    switch (step) {
        case FlashStep::WriteEnable: return 0x06;
        case FlashStep::WriteDisable: return 0x04;
        case FlashStep::ReadStatus: return 0x05;
        case FlashStep::WriteStatus: return 0x01;
        case FlashStep::EnableStatusWrite:
            if (type == FlashType::Sst) return 0x50;
            return std::nullopt;
        case FlashStep::ChipErase:
            switch (type) {
                case FlashType::Sst: return 0x60;
                case FlashType::Winbond:
                case FlashType::Spansion:
                case FlashType::Pmc:
                case FlashType::Mxic: return 0xC7;
                case FlashType::Unknown:
                case FlashType::Generic:
                case FlashType::Atmel: return std::nullopt;
            }
            return std::nullopt;
        case FlashStep::PageProgram:
            switch (type) {
                case FlashType::Generic:
                case FlashType::Winbond:
                case FlashType::Spansion:
                case FlashType::Pmc:
                case FlashType::Mxic: return 0x02;
                case FlashType::Unknown:
                case FlashType::Sst:
                case FlashType::Atmel: return std::nullopt;
            }
            return std::nullopt;
        case FlashStep::VerifyRead:
            switch (type) {
                case FlashType::Sst: return 0x0B;  // fast read with one dummy byte
                case FlashType::Generic:
                case FlashType::Winbond:
                case FlashType::Spansion:
                case FlashType::Pmc:
                case FlashType::Mxic: return 0x03;
                case FlashType::Unknown:
                case FlashType::Atmel: return std::nullopt;
            }
            return std::nullopt;
    }
    return std::nullopt;
}

ChipCycles chipCycles(std::uint8_t manufacturerId, std::uint8_t deviceId) {
    ChipCycles cycles;
    if (manufacturerId == 0xBF) {
        cycles.aaiWord = deviceId == 0x8D || deviceId == 0x8E;
        cycles.verifyWithRead = deviceId == 0x44;
    }
    return cycles;
}

}  // namespace tindle
