// The controller's programming run and the empty-safe callback calls.
#include "lowlevel/mtkflash_parameter.h"

#include <utility>

namespace tindle {

MTKFLASH_PARAMETER programmingRun(std::uint8_t* image, std::uint32_t length, RecoveryProgress progress,
                                  RecoveryStatus status) {
    MTKFLASH_PARAMETER parameter;
    parameter.image = image;
    parameter.length = length;
    parameter.writeMode = 1;
    parameter.progress = std::move(progress);
    parameter.status = std::move(status);
    return parameter;
}

void reportProgress(const RecoveryProgress& progress, int percent) {
    if (progress) {
        progress(percent);
    }
}

void reportStatus(const RecoveryStatus& status, const std::string& text) {
    if (status) {
        status(text);
    }
}

}  // namespace tindle
