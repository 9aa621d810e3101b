// Walking the command line.
#include "package/command_line.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "package/quoted_text.h"

namespace tindle {

namespace {

struct RefusalText {
    ParameterRefusal refusal;
    std::string_view why;
};

constexpr std::array<RefusalText, 6> kRefusalTexts{{
    {ParameterRefusal::UnknownParameter, "is neither /S nor an existing image file"},
    {ParameterRefusal::CannotOpen, "cannot be opened as an image file"},
    {ParameterRefusal::NotRegularFile, "is not a regular file (a FIFO, socket or device), so not an image file"},
    {ParameterRefusal::TooShort, "is shorter than 16 bytes, too short for an image file"},
    {ParameterRefusal::TooLarge, "is larger than the 4 MiB image buffer holds"},
    {ParameterRefusal::FailsSizeRule,
     "has neither a 16-character printable trailer nor an accepted size "
     "(128, 256, 320, 512, 1024 or 2048 KiB)"},
}};

ParameterRefusal fromImageRefusal(ImageRefusal refusal) {
    switch (refusal) {
        case ImageRefusal::CannotOpen: return ParameterRefusal::CannotOpen;
        case ImageRefusal::NotRegularFile: return ParameterRefusal::NotRegularFile;
        case ImageRefusal::TooShort: return ParameterRefusal::TooShort;
        case ImageRefusal::TooLarge: return ParameterRefusal::TooLarge;
        case ImageRefusal::FailsSizeRule: return ParameterRefusal::FailsSizeRule;
    }
    return ParameterRefusal::CannotOpen;
}

std::string upperCase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return result;
}

}  // namespace

CommandLineDecision processCommandLine(std::span<const std::string> arguments, Package& package,
                                       PackageSettings& settings) {
    CommandLineDecision decision;
    if (arguments.size() == 3 && arguments[0] == "/VTCHECK") {
        decision.vtCheck = true;
        return decision;
    }
    for (const std::string& parameter : arguments) {
        if (upperCase(parameter) == "/S") {
            settings.silentMode = true;
            continue;
        }
        std::error_code error;
        if (std::filesystem::exists(parameter, error)) {
            const ImageLoad load = loadImageFile(parameter, package, settings);
            if (load.refusal) {
                decision.refusal = fromImageRefusal(*load.refusal);
                decision.refusedParameter = parameter;
                return decision;
            }
            continue;
        }
        decision.refusal = ParameterRefusal::UnknownParameter;
        decision.refusedParameter = parameter;
        return decision;
    }
    return decision;
}

std::string refusalMessage(const CommandLineDecision& decision) {
    if (!decision.refusal) return {};
    const auto it = std::find_if(kRefusalTexts.begin(), kRefusalTexts.end(),
                                 [&](const RefusalText& t) { return t.refusal == *decision.refusal; });
    return "tindle: parameter " + quotedText(decision.refusedParameter) + " refused: it " +
           std::string(it->why);
}

}  // namespace tindle
