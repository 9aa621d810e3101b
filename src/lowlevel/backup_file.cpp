// The backup file: exclusive creation of the temporary file, appends, flush and rename.
#include "lowlevel/backup_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace tindle {

BackupFile::BackupFile(std::filesystem::path path) : path_(std::move(path)) {
    partial_ = path_;
    partial_ += kPartialSuffix;
}

BackupFile::~BackupFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    if (!committed_ && !partial_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(partial_, ignored);
    }
}

void BackupFile::fail(const char* what, const std::filesystem::path& file, int errorNumber) {
    error_ = std::string(what) + " " + file.string() + ": " + std::strerror(errorNumber);
}

bool BackupFile::create() {
    if (path_.empty()) {
        error_ = "no backup file name was given";
        partial_.clear();
        return false;
    }
    // A leftover of an earlier attempt goes first. Created exclusively ("x"), so a link planted
    // under the temporary name is never followed.
    std::error_code ignored;
    std::filesystem::remove(partial_, ignored);
    file_ = std::fopen(partial_.c_str(), "wbx");
    if (file_ == nullptr) {
        fail("cannot create the backup file", partial_, errno);
        partial_.clear();  // not ours: nothing to remove
        return false;
    }
    return true;
}

bool BackupFile::append(std::span<const std::uint8_t> bytes) {
    if (file_ == nullptr) {
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        fail("cannot write the backup file", partial_, errno);
        return false;
    }
    return true;
}

bool BackupFile::commit() {
    if (file_ == nullptr) {
        return false;
    }
    // Flushed to the disk before it takes the final name: a power cut must not leave a file
    // under that name whose bytes never arrived.
    const bool flushed = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    const int flushError = errno;
    const bool closed = std::fclose(file_) == 0;
    const int closeError = errno;
    file_ = nullptr;
    if (!flushed || !closed) {
        fail("cannot write the backup file", partial_, flushed ? closeError : flushError);
        return false;
    }
    std::error_code error;
    std::filesystem::rename(partial_, path_, error);
    if (error) {
        error_ = "cannot name the backup file " + path_.string() + ": " + error.message();
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace tindle
