// The settings decoded from a package's option digits, with the run-time values and flags
// that every layer reads. One record per run, owned by the program and passed by reference.
#pragma once

#include <cstdint>

namespace tindle {

struct PackageSettings {
    // Option digits.
    std::int32_t variant = 0;            // digit 1: the edition, 0..9 (package/edition.h)
    std::int32_t language = 0;           // digit 2: 0 English, 1 Traditional Chinese, 2 Japanese
    bool warnIfDriveNewer = false;       // digit 4
    bool requireEmptyTray = false;       // digit 5
    bool downloadFlag = false;           // digit 6
    bool restartAfterUpdate = false;     // digit 7
    bool updateAllDrives = false;        // digit 8
    bool exitWhenDone = false;           // digit 9
    std::int32_t noticeLevel = 0;        // digit 10
    std::uint16_t imageCount = 0;        // digit 11
    bool mtkMode = false;                // digit 12
    bool listEligibleOnly = false;       // digit 13
    bool announceSuccess = false;        // digit 14
    bool askBeforeRestart = false;       // digit 15
    bool warnSameRevision = false;       // digit 17
    bool skipSameRevision = false;       // digit 18
    bool postFlashVerify = false;        // digit 19
    bool checkBattery = false;           // digit 20
    bool serialMode = false;             // digit 21
    bool checkKiroMark = false;          // digit 22

    // Run-time values.
    std::int32_t trayCycles = 0;         // from TRAY_OUT_IN_NO
    std::int32_t partOffset = 0;         // unit: bytes into the image buffer; set per drive
    std::int32_t partSize = 0;           // unit: bytes; set per drive
    const std::uint8_t* partImage = nullptr;  // image buffer start + partOffset

    // Process-wide flags.
    bool longRevisions = false;
    bool silentMode = false;
    bool externalImage = false;
    bool unattendedVariant = false;  // the edition's row says unattended (package/edition.h)
};

enum class Language : std::int32_t { English = 0, TraditionalChinese = 1, Japanese = 2 };

// Any value but 1 and 2 reads as English.
constexpr Language languageOf(const PackageSettings& settings) {
    switch (settings.language) {
        case 1: return Language::TraditionalChinese;
        case 2: return Language::Japanese;
        default: return Language::English;
    }
}

}  // namespace tindle
