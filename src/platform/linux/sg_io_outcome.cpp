// SG_IO result classification and sense format conversion (SPC-4, 4.5).
#include "platform/linux/sg_io_outcome.h"

#include <algorithm>

namespace tindle::linux_platform {
namespace {

constexpr std::uint8_t kGood = 0x00;
constexpr std::uint8_t kCheckCondition = 0x02;
constexpr std::uint16_t kDriverErrorMask = 0x07;  // DRIVER_SENSE (08h) alone is no error

}  // namespace

bool classifySgIo(const SgIoResult& result, std::array<std::uint8_t, 32>& fixedSense) {
    fixedSense.fill(0);
    const auto& sense = result.sense;
    if (sense.size() >= 4) {
        const std::uint8_t responseCode = sense[0] & 0x7F;
        if (responseCode == 0x72 || responseCode == 0x73) {
            fixedSense[0] = responseCode == 0x72 ? 0x70 : 0x71;
            fixedSense[2] = sense[1] & 0x0F;
            fixedSense[7] = 10;
            fixedSense[12] = sense[2];
            fixedSense[13] = sense[3];
        } else if (responseCode == 0x70 || responseCode == 0x71) {
            std::copy_n(sense.begin(), std::min(sense.size(), fixedSense.size()), fixedSense.begin());
        }
    }
    if (result.hostStatus != 0 || (result.driverStatus & kDriverErrorMask) != 0) {
        return false;
    }
    if (result.status == kGood) {
        return true;
    }
    if (result.status == kCheckCondition) {
        return (fixedSense[2] & 0x0F) != 0;
    }
    return false;
}

}  // namespace tindle::linux_platform
