// A backup file written whole or not at all: the bytes go to a temporary file beside it,
// which takes the file's name only when every byte has been written and flushed. A file under
// the final name therefore always holds a complete dump; an unfinished one is removed.
#pragma once

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

namespace tindle {

class BackupFile {
public:
    // The temporary file's name: the final name with this appended.
    static constexpr const char* kPartialSuffix = ".partial";

    explicit BackupFile(std::filesystem::path path);
    // Removes the temporary file unless commit() succeeded.
    ~BackupFile();
    BackupFile(const BackupFile&) = delete;
    BackupFile& operator=(const BackupFile&) = delete;

    // Creates the temporary file for binary writing; false with error() set when it cannot be.
    bool create();
    bool append(std::span<const std::uint8_t> bytes);
    // Flushes and closes the temporary file and gives it the final name, replacing a file of
    // that name; false with error() set when any step fails.
    bool commit();
    // What failed, one line naming the file and the system's reason.
    const std::string& error() const { return error_; }

private:
    void fail(const char* what, const std::filesystem::path& file, int errorNumber);

    std::filesystem::path path_;
    std::filesystem::path partial_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
    std::string error_;
};

}  // namespace tindle
