// Locating the package and its digest record in an executable.
#include "package_file.h"

#include <algorithm>

#include "elf_section.h"
#include "file_bytes.h"
#include "package/quoted_text.h"

namespace tindle::pack {

namespace {

std::optional<std::size_t> sectionAt(std::span<const std::uint8_t> file, const char* name, std::size_t size,
                                     const std::string& fileName, std::string& error) {
    const ElfLookup lookup = findElfSection(file, name);
    if (!lookup.section) {
        error = fileName + ": " + lookup.error;
        return std::nullopt;
    }
    if (lookup.section->size < size) {
        error = fileName + ": section " + name + " holds " + std::to_string(lookup.section->size) +
                " bytes, fewer than the " + std::to_string(size) + " it must hold";
        return std::nullopt;
    }
    return static_cast<std::size_t>(lookup.section->fileOffset);
}

}  // namespace

std::optional<PackageFile> PackageFile::open(const std::filesystem::path& path, std::string& error) {
    std::vector<std::uint8_t> bytes;
    std::string reason;
    if (!readFileBytes(path, bytes, reason)) {
        error = "cannot read " + quotedText(path.string()) + ": " + reason;
        return std::nullopt;
    }
    return fromBytes(std::move(bytes), quotedText(path.string()), error);
}

std::optional<PackageFile> PackageFile::fromBytes(std::vector<std::uint8_t> bytes, const std::string& name,
                                                  std::string& error) {
    const auto packageAt = sectionAt(bytes, kPackageSection, kPackageSize, name, error);
    if (!packageAt) return std::nullopt;
    const auto digestAt = sectionAt(bytes, kDigestSection, kDigestRecordSize, name, error);
    if (!digestAt) return std::nullopt;
    return PackageFile(std::move(bytes), *packageAt, *digestAt);
}

std::span<std::uint8_t, kPackageSize> PackageFile::package() {
    return std::span<std::uint8_t>(bytes_).subspan(packageAt_).first<kPackageSize>();
}

std::span<std::uint8_t, kDigestRecordSize> PackageFile::digestRecord() {
    return std::span<std::uint8_t>(bytes_).subspan(digestAt_).first<kDigestRecordSize>();
}

bool PackageFile::seal() {
    const auto digest = packageSha256(package());
    if (!digest) return false;
    const DigestRecord record = digestRecordFor(*digest);
    std::copy(record.begin(), record.end(), digestRecord().begin());
    return true;
}

}  // namespace tindle::pack
