// The outcome a flash worker leaves in the AtapiDevice of a drive-command flash, as the number
// the controller reads from AtapiDevice::ResultCode.
#pragma once

#include <cstdint>

namespace tindle {

enum class FlashResult : std::uint8_t {
    Success = 0,          // flashed, and verified when asked
    DownloadFailed = 42,  // the download failed or could not be started
    VerifyFailed = 208,   // the download succeeded but the read-back comparison did not
};

constexpr std::uint8_t codeOf(FlashResult result) { return static_cast<std::uint8_t>(result); }

}  // namespace tindle
