// What `tindle-pack inspect` reports about a package executable, as text for people and as
// JSON for scripts: the digest, the texts decoded with the package's code page, every setting,
// the parts with the download the worker will use, and the drive records.
#pragma once

#include <string>

#include "package/package.h"
#include "package/package_digest.h"
#include "package/package_settings.h"

namespace tindle::pack {

struct Inspection {
    std::string file;           // as given on the command line
    DigestCheck digest;
};

// `package` is a copy the report may trim as the program does. Fills `settings`.
std::string inspectionText(const Inspection& inspection, Package& package, PackageSettings& settings);
std::string inspectionJson(const Inspection& inspection, Package& package, PackageSettings& settings);

// "holds", "missing", "mismatch", "unreadable", "unavailable".
const char* digestStateName(DigestState state);
// One clause on the digest: "SHA-256 ... holds", "none recorded ...".
std::string digestSummary(const DigestCheck& check);

}  // namespace tindle::pack
