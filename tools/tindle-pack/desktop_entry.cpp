// The freedesktop.org desktop entry format, version 1.4 (what desktop-file-validate in Debian 12 knows): string escapes, and the Exec key's quoting of arguments.
#include "desktop_entry.h"

#include <string_view>

#include "package/quoted_text.h"

namespace tindle::pack {

namespace {

bool hasControl(std::string_view text) {
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == 0x7F) return true;
    }
    return false;
}

// A string value: backslash and the line breaks escaped, other control bytes dropped.
std::string stringValue(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
        }
    }
    return out;
}

// One Exec argument: quoted when it holds a reserved character, with ", `, $ and \ escaped
// inside the quotes; "%" doubled since field codes start with it. The string-value escape of
// the backslash applies on top, so a backslash in a path becomes four.
std::string execArgument(std::string_view argument) {
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool quote = argument.find_first_of(kReserved) != std::string_view::npos;
    std::string out = quote ? "\"" : "";
    for (const char c : argument) {
        if (c == '%') {
            out += "%%";
        } else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    if (quote) out += '"';
    std::string escaped;
    for (const char c : out) {
        escaped += c;
        if (c == '\\') escaped += '\\';
    }
    return escaped;
}

}  // namespace

std::optional<std::string> desktopEntry(const DesktopEntryTexts& texts, const std::filesystem::path& package,
                                        const std::filesystem::path& runner, std::string& error) {
    for (const auto& path : {package, runner}) {
        if (!path.is_absolute()) {
            error = quotedText(path.string()) + " is not an absolute path";
            return std::nullopt;
        }
        if (hasControl(path.string())) {
            error = quotedText(path.string()) + " holds a control character, which a desktop entry cannot start";
            return std::nullopt;
        }
    }
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Version=1.4\n";
    text += "Name=" + stringValue(texts.name) + "\n";
    text += "Comment=" + stringValue(texts.comment) + "\n";
    text += "Exec=pkexec " + execArgument(runner.string()) + " " + execArgument(package.string()) + "\n";
    text += "Icon=drive-optical\n";
    text += "Terminal=false\n";
    text += "Categories=System;\n";
    return text;
}

}  // namespace tindle::pack
