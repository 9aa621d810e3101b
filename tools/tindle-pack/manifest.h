// Reading a package manifest (JSON) and the files it names into a PackageDescription. Every fault is
// reported with the manifest field it concerns.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "package_description.h"

namespace tindle::pack {

struct ManifestResult {
    std::optional<PackageDescription> description;
    std::string error;  // "FIELD: what is wrong", set when description is empty
};

// File names in the manifest are taken relative to `baseDirectory`.
ManifestResult readManifestText(const std::string& text, const std::filesystem::path& baseDirectory);
ManifestResult readManifestFile(const std::filesystem::path& manifest);

// "line L, column C: what went wrong" for a JSON syntax error the parser reported at `byte`
// (counted from 1) of `text` with the message `what`. The place is where the parser stopped:
// the last byte of the token it could not take.
std::string jsonSyntaxError(std::string_view text, std::size_t byte, std::string_view what);

}  // namespace tindle::pack
