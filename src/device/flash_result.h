// The outcome a flash worker leaves in the AtapiDevice of a drive-command flash
// (AtapiDevice::ResultCode), and its text for the trace and the logs.
#pragma once

#include <cstdint>
#include <string_view>

namespace tindle {

enum class FlashResult : std::uint8_t {
    Success = 0,          // flashed, and verified when asked
    DownloadFailed = 42,  // the download failed or could not be started
    VerifyFailed = 208,   // the download succeeded but the read-back comparison did not
};

// The number the controller reads.
constexpr std::uint8_t codeOf(FlashResult result) { return static_cast<std::uint8_t>(result); }

constexpr std::string_view toText(FlashResult result) {
    switch (result) {
        case FlashResult::Success: return "flashed";
        case FlashResult::DownloadFailed: return "download failed";
        case FlashResult::VerifyFailed: return "verification failed";
    }
    return "unknown flash result";
}

}  // namespace tindle
