// Names of the fault kinds, as a bench file spells them.
#include "sim/fault.h"

#include <array>
#include <utility>

namespace tindle::sim {
namespace {

constexpr std::array<std::pair<FaultKind, std::string_view>, 6> kNames{{
    {FaultKind::Sense, "sense"},
    {FaultKind::Stall, "stall"},
    {FaultKind::CorruptData, "corrupt"},
    {FaultKind::PowerLoss, "power-loss"},
    {FaultKind::NeverReady, "never-ready"},
    {FaultKind::Vanish, "vanish"},
}};

}  // namespace

std::string_view faultKindName(FaultKind kind) {
    for (const auto& [k, name] : kNames) {
        if (k == kind) {
            return name;
        }
    }
    return "?";
}

std::optional<FaultKind> faultKindFromName(std::string_view name) {
    for (const auto& [k, n] : kNames) {
        if (n == name) {
            return k;
        }
    }
    return std::nullopt;
}

}  // namespace tindle::sim
