// Reading a package manifest (JSON) and the files it names into a PackageSpec. Every fault is
// reported with the manifest field it concerns.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "package_spec.h"

namespace tindle::pack {

struct ManifestResult {
    std::optional<PackageSpec> spec;
    std::string error;  // "FIELD: what is wrong", set when spec is empty
};

// File names in the manifest are taken relative to `baseDirectory`.
ManifestResult readManifestText(const std::string& text, const std::filesystem::path& baseDirectory);
ManifestResult readManifestFile(const std::filesystem::path& manifest);

}  // namespace tindle::pack
