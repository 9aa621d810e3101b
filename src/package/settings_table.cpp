// Reading and writing one settings field through its table entry.
#include "package/settings_table.h"

#include <algorithm>

namespace tindle {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

void applySettingDigit(const SettingDigit& entry, int value, PackageSettings& settings) {
    std::visit(Overloaded{
                   [](std::monostate) {},
                   [&](std::int32_t PackageSettings::*field) { settings.*field = value; },
                   [&](std::uint16_t PackageSettings::*field) {
                       settings.*field = static_cast<std::uint16_t>(value);
                   },
                   [&](bool PackageSettings::*field) { settings.*field = value != 0; },
               },
               entry.field);
}

int settingDigitValue(const SettingDigit& entry, const PackageSettings& settings) {
    return std::visit(Overloaded{
                          [](std::monostate) { return 0; },
                          [&](std::int32_t PackageSettings::*field) {
                              return static_cast<int>(settings.*field);
                          },
                          [&](std::uint16_t PackageSettings::*field) {
                              return static_cast<int>(settings.*field);
                          },
                          [&](bool PackageSettings::*field) { return settings.*field ? 1 : 0; },
                      },
                      entry.field);
}

const SettingDigit* findSettingDigit(std::string_view name) {
    const auto it = std::find_if(kSettingDigits.begin(), kSettingDigits.end(),
                                 [&](const SettingDigit& e) { return e.hasEffect() && e.name == name; });
    return it == kSettingDigits.end() ? nullptr : &*it;
}

}  // namespace tindle
