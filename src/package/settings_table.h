// Which option digit of PARA_OPT feeds which field of the settings record, and how it reads:
// the one table that decoding, the packager and the package report share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "package/package_settings.h"

namespace tindle {

// An integer digit reads 0..9; a flag digit is false for "0" and true for "1".."9".
// A digit that is converted (so it must be a digit) but changes nothing holds std::monostate.
using SettingField = std::variant<std::monostate, std::int32_t PackageSettings::*,
                                  std::uint16_t PackageSettings::*, bool PackageSettings::*>;

struct SettingDigit {
    std::size_t digit;       // position in PARA_OPT, counting from 1
    std::string_view name;   // the field's name, as manifests and reports spell it
    SettingField field;
    constexpr bool isFlag() const { return std::holds_alternative<bool PackageSettings::*>(field); }
    constexpr bool hasEffect() const { return !std::holds_alternative<std::monostate>(field); }
};

// Every converted digit, in ascending order: the order in which they are converted. Digit 3 is
// converted without effect; digits 16 and 23..32 are never converted.
inline constexpr auto kSettingDigits = std::to_array<SettingDigit>({
    {1, "variant", &PackageSettings::variant},
    {2, "language", &PackageSettings::language},
    {3, "digit3", std::monostate{}},
    {4, "warnIfDriveNewer", &PackageSettings::warnIfDriveNewer},
    {5, "requireEmptyTray", &PackageSettings::requireEmptyTray},
    {6, "downloadFlag", &PackageSettings::downloadFlag},
    {7, "restartAfterUpdate", &PackageSettings::restartAfterUpdate},
    {8, "updateAllDrives", &PackageSettings::updateAllDrives},
    {9, "exitWhenDone", &PackageSettings::exitWhenDone},
    {10, "noticeLevel", &PackageSettings::noticeLevel},
    {11, "imageCount", &PackageSettings::imageCount},
    {12, "mtkMode", &PackageSettings::mtkMode},
    {13, "listEligibleOnly", &PackageSettings::listEligibleOnly},
    {14, "announceSuccess", &PackageSettings::announceSuccess},
    {15, "askBeforeRestart", &PackageSettings::askBeforeRestart},
    {17, "warnSameRevision", &PackageSettings::warnSameRevision},
    {18, "skipSameRevision", &PackageSettings::skipSameRevision},
    {19, "postFlashVerify", &PackageSettings::postFlashVerify},
    {20, "checkBattery", &PackageSettings::checkBattery},
    {21, "serialMode", &PackageSettings::serialMode},
    {22, "checkKiroMark", &PackageSettings::checkKiroMark},
});

// Stores the value of one digit (0..9) into its field.
void applySettingDigit(const SettingDigit& entry, int value, PackageSettings& settings);
// The field's value as a digit 0..9 (a set flag reads 1).
int settingDigitValue(const SettingDigit& entry, const PackageSettings& settings);
// The table entry of `name`, or null.
const SettingDigit* findSettingDigit(std::string_view name);

}  // namespace tindle
