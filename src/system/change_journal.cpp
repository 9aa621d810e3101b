// The change journal: one small file per record, named after its owner, so that a record can
// be told apart from a crashed run's without reading it and taken over by an atomic link.
#include "system/change_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>
#include <tuple>

namespace tindle {
namespace {

constexpr std::string_view kSuffix = ".change";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kUnknownBoot = "unknown";
// A record is three short lines; anything larger is not one of ours.
constexpr off_t kLargestRecord = 16 * 1024;
// Names tried before giving up when other writers hold the next ones.
constexpr int kNameAttempts = 1000;

bool isBootText(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
    });
}

std::string bootText(const std::string& bootId) { return isBootText(bootId) ? bootId : std::string(kUnknownBoot); }

template <typename T>
bool parseNumber(std::string_view text, T& value) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

struct ParsedName {
    ProcessOwner owner;
    std::uint64_t sequence = 0;
};

// "BOOT_PID_START_SEQUENCE" (the suffix already taken off).
std::optional<ParsedName> parseStem(std::string_view stem) {
    std::string_view parts[4];
    for (int i = 0; i < 4; ++i) {
        const std::size_t cut = stem.find('_');
        if ((i < 3) != (cut != std::string_view::npos)) {
            return std::nullopt;
        }
        parts[i] = stem.substr(0, cut);
        stem = i < 3 ? stem.substr(cut + 1) : std::string_view();
    }
    ParsedName parsed;
    if (parts[0] != kUnknownBoot) {
        if (!isBootText(parts[0])) {
            return std::nullopt;
        }
        parsed.owner.bootId = std::string(parts[0]);
    }
    if (!parseNumber(parts[1], parsed.owner.pid) || !parseNumber(parts[2], parsed.owner.startTime) ||
        !parseNumber(parts[3], parsed.sequence)) {
        return std::nullopt;
    }
    return parsed;
}

std::optional<ParsedName> parseRecordName(std::string_view name) {
    if (!name.ends_with(kSuffix)) {
        return std::nullopt;
    }
    name.remove_suffix(kSuffix.size());
    return parseStem(name);
}

// ".NAME.tmp": a record being written, not yet a record.
std::optional<ParsedName> parseTemporaryName(std::string_view name) {
    if (!name.starts_with('.') || !name.ends_with(kTemporarySuffix)) {
        return std::nullopt;
    }
    name.remove_prefix(1);
    name.remove_suffix(kTemporarySuffix.size());
    return parseRecordName(name);
}

bool sameOwner(const ProcessOwner& a, const ProcessOwner& b) {
    return std::tie(a.bootId, a.pid, a.startTime) == std::tie(b.bootId, b.pid, b.startTime);
}

bool isKind(const std::string& kind) {
    return !kind.empty() && std::all_of(kind.begin(), kind.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

bool isOneLine(const std::string& text) { return text.find_first_of(std::string_view("\n\r\0", 3)) == std::string::npos; }

constexpr std::string_view kKindKey = "kind=";
constexpr std::string_view kWhatKey = "what=";
constexpr std::string_view kUndoKey = "undo=";

std::string formatRecord(const ChangeRecord& change) {
    std::string text;
    text.append(kKindKey).append(change.kind).append("\n");
    text.append(kWhatKey).append(change.what).append("\n");
    text.append(kUndoKey).append(change.undo).append("\n");
    return text;
}

std::optional<ChangeRecord> parseRecord(std::string_view text) {
    std::string values[3];
    const std::string_view keys[3] = {kKindKey, kWhatKey, kUndoKey};
    for (int i = 0; i < 3; ++i) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos || !text.starts_with(keys[i])) {
            return std::nullopt;
        }
        values[i] = std::string(text.substr(keys[i].size(), end - keys[i].size()));
        text.remove_prefix(end + 1);
    }
    if (!text.empty() || !isKind(values[0])) {
        return std::nullopt;
    }
    return ChangeRecord{values[0], values[1], values[2]};
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The text of a record file that this user owns; empty when it is anything else (a link, a
// device, another user's file, a large file).
std::optional<std::string> readRecordFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::optional<std::string> text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_size <= kLargestRecord) {
        std::string buffer(static_cast<std::size_t>(info.st_size), '\0');
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got == static_cast<ssize_t>(buffer.size())) {
            text = std::move(buffer);
        }
    }
    ::close(fd);
    return text;
}

std::string errorText(int error) { return std::strerror(error); }

}  // namespace

ChangeJournal::ChangeJournal(std::filesystem::path directory, ProcessIdentity& identity)
    : directory_(std::move(directory)), identity_(identity), self_(identity.self()) {}

std::string ChangeJournal::nameFor(std::uint64_t sequence) const {
    return bootText(self_.bootId) + "_" + std::to_string(self_.pid) + "_" + std::to_string(self_.startTime) + "_" +
           std::to_string(sequence) + std::string(kSuffix);
}

std::string ChangeJournal::checkDirectory() const {
    struct stat info {};
    if (::lstat(directory_.c_str(), &info) != 0) {
        return "cannot use " + directory_.string() + ": " + errorText(errno);
    }
    // The records say what to write where on the next start: only this user may write them.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return directory_.string() + " is not a directory of this user closed to others; its change records are not used";
    }
    return {};
}

RecordResult ChangeJournal::record(const ChangeRecord& change) {
    if (!isKind(change.kind) || !isOneLine(change.what) || !isOneLine(change.undo)) {
        return {std::nullopt, EINVAL, "a change record takes a kind of letters and '-' and one-line texts"};
    }
    std::lock_guard lock(mutex_);
    if (::mkdir(directory_.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        return {std::nullopt, error, "cannot create " + directory_.string() + ": " + errorText(error)};
    }
    if (std::string reason = checkDirectory(); !reason.empty()) {
        return {std::nullopt, EPERM, std::move(reason)};
    }
    const std::string text = formatRecord(change);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = nameFor(nextSequence_++);
        const std::filesystem::path temporary = directory_ / ("." + name + std::string(kTemporarySuffix));
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            const int error = errno;
            return {std::nullopt, error, "cannot write a change record in " + directory_.string() + ": " + errorText(error)};
        }
        const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlink(temporary.c_str());
            return {std::nullopt, writeError,
                    "cannot write a change record in " + directory_.string() + ": " + errorText(writeError)};
        }
        // The record appears whole or not at all, and never over another one.
        const int linked = ::link(temporary.c_str(), (directory_ / name).c_str());
        const int linkError = errno;
        ::unlink(temporary.c_str());
        if (linked == 0) {
            return {ChangeId{name}, 0, {}};
        }
        if (linkError != EEXIST) {
            return {std::nullopt, linkError,
                    "cannot write a change record in " + directory_.string() + ": " + errorText(linkError)};
        }
    }
    return {std::nullopt, EEXIST, "no free record name in " + directory_.string()};
}

void ChangeJournal::erase(const ChangeId& id) { ::unlink((directory_ / id.name).c_str()); }

void ChangeJournal::addRestorer(const std::string& kind, Restorer restorer) {
    std::lock_guard lock(mutex_);
    restorers_[kind] = std::move(restorer);
}

std::vector<ChangeJournal::Entry> ChangeJournal::entries() const {
    std::vector<Entry> found;
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(directory_, error)) {
        const std::string name = file.path().filename().string();
        const auto parsed = parseRecordName(name);
        if (!parsed) {
            continue;
        }
        Entry entry{parsed->owner, parsed->sequence, std::nullopt, name};
        if (const auto text = readRecordFile(file.path())) {
            entry.change = parseRecord(*text);
        }
        found.push_back(std::move(entry));
    }
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return found;
}

std::optional<ChangeId> ChangeJournal::claim(const Entry& leftover) {
    const std::filesystem::path old = directory_ / leftover.name;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name;
        {
            std::lock_guard lock(mutex_);
            name = nameFor(nextSequence_++);
        }
        if (::link(old.c_str(), (directory_ / name).c_str()) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            return std::nullopt;  // gone: another start has it
        }
        // Two starts may both link the leftover; only one can remove its old name.
        if (::unlink(old.c_str()) != 0) {
            ::unlink((directory_ / name).c_str());
            return std::nullopt;
        }
        return ChangeId{name};
    }
    return std::nullopt;
}

std::vector<std::string> ChangeJournal::restoreLeftovers() {
    std::vector<std::string> lines;
    struct stat info {};
    if (::lstat(directory_.c_str(), &info) != 0 && errno == ENOENT) {
        return lines;  // nothing was ever recorded here
    }
    if (info.st_uid != ::geteuid()) {
        return lines;  // another user's records are that user's to restore
    }
    if (std::string reason = checkDirectory(); !reason.empty()) {
        lines.push_back("tindle: " + reason);
        return lines;
    }
    std::vector<Entry> all = entries();
    // Per process, the newest change first: undoing in the reverse order of doing.
    std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
        const auto keyA = std::tie(a.owner.bootId, a.owner.pid, a.owner.startTime);
        const auto keyB = std::tie(b.owner.bootId, b.owner.pid, b.owner.startTime);
        return keyA != keyB ? keyA < keyB : a.sequence > b.sequence;
    });
    for (const Entry& entry : all) {
        if (sameOwner(entry.owner, self_) || identity_.isRunning(entry.owner)) {
            continue;
        }
        if (!entry.change) {
            ::unlink((directory_ / entry.name).c_str());
            lines.push_back("tindle: discarded an unreadable change record left by an earlier run (" + entry.name + ")");
            continue;
        }
        const ChangeRecord& change = *entry.change;
        if (!entry.owner.bootId.empty() && !self_.bootId.empty() && entry.owner.bootId != self_.bootId) {
            ::unlink((directory_ / entry.name).c_str());
            lines.push_back("tindle: " + change.what + " was left by a run before the last restart, which undid it");
            continue;
        }
        Restorer restorer;
        {
            std::lock_guard lock(mutex_);
            if (const auto found = restorers_.find(change.kind); found != restorers_.end()) {
                restorer = found->second;
            }
        }
        if (!restorer) {
            lines.push_back("tindle: cannot restore " + change.what + " left by an earlier run: changes of the kind \"" +
                            change.kind + "\" are unknown to this program");
            continue;
        }
        const std::optional<ChangeId> claimed = claim(entry);
        if (!claimed) {
            continue;
        }
        const RestoreOutcome outcome = restorer(change);
        switch (outcome.result) {
            case RestoreResult::Restored:
                erase(*claimed);
                lines.push_back("tindle: restored " + change.what + " left by an earlier run");
                break;
            case RestoreResult::NothingLeft:
                erase(*claimed);
                lines.push_back("tindle: nothing to restore of " + change.what + " left by an earlier run: " + outcome.detail);
                break;
            case RestoreResult::Failed:
                // Kept under this process's name: the next start tries again.
                lines.push_back("tindle: could not restore " + change.what + " left by an earlier run: " + outcome.detail);
                break;
        }
    }
    // A record still being written when its process died was never acted on.
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(directory_, error)) {
        const auto parsed = parseTemporaryName(file.path().filename().string());
        if (parsed && !sameOwner(parsed->owner, self_) && !identity_.isRunning(parsed->owner)) {
            ::unlink(file.path().c_str());
        }
    }
    return lines;
}

}  // namespace tindle
