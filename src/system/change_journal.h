// The change journal: every change the program makes to the machine that outlives a command
// (media polling, an exclusive hold, a device taken from the system) is written here before it
// is made and erased once it is undone, so that a later start can undo what a crashed or
// killed run left behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "system/process_identity.h"

namespace tindle {

struct ChangeRecord {
    std::string kind;  // picks the restorer: lower-case letters and '-'
    std::string what;  // for people: "media polling of sr0"
    std::string undo;  // for the restorer of the kind: what to put back
};

// Names one written record, to erase it once its change is undone.
struct ChangeId {
    std::string name;
};

// What writing a record gave.
struct RecordResult {
    std::optional<ChangeId> id;  // empty: nothing written, and the change must not be made
    int error = 0;               // errno of the failure
    std::string reason;          // one line naming the failure
};

enum class RestoreResult : std::uint8_t {
    Restored,     // the change is undone
    NothingLeft,  // nothing is left to undo (the device is gone, the kernel undid it)
    Failed,       // still changed: the record stays for the next start
};

struct RestoreOutcome {
    RestoreResult result = RestoreResult::Failed;
    std::string detail;  // why, for NothingLeft and Failed
};

// Undoes one change of its kind, as the record describes it. Records are read from a
// directory: a restorer checks `undo` before it acts on it.
using Restorer = std::function<RestoreOutcome(const ChangeRecord&)>;

class ChangeJournal {
public:
    // `directory` is created (mode 0700) with the first record; its parent must exist.
    ChangeJournal(std::filesystem::path directory, ProcessIdentity& identity);
    ChangeJournal(const ChangeJournal&) = delete;
    ChangeJournal& operator=(const ChangeJournal&) = delete;

    // Writes the record of a change about to be made. Safe from any thread.
    RecordResult record(const ChangeRecord& change);
    // The change is undone: its record goes.
    void erase(const ChangeId& id);

    void addRestorer(const std::string& kind, Restorer restorer);

    // Undoes the changes whose process is gone, newest first per process, and answers one
    // line per record for stderr ("tindle: restored ... left by an earlier run"). Records of a
    // running process (this one, or a second instance) are left alone; a record some other
    // start is restoring at the same moment is restored once.
    std::vector<std::string> restoreLeftovers();

    // The records in the directory now, with their owners, in name order.
    struct Entry {
        ProcessOwner owner;
        std::uint64_t sequence = 0;
        std::optional<ChangeRecord> change;  // empty when the file cannot be read as a record
        std::string name;
    };
    std::vector<Entry> entries() const;

    const std::filesystem::path& directory() const { return directory_; }

private:
    // Empty when the directory is fit to hold records, otherwise why not.
    std::string checkDirectory() const;
    std::string nameFor(std::uint64_t sequence) const;
    // Takes a leftover over under this process's name; empty when another start took it first.
    std::optional<ChangeId> claim(const Entry& leftover);

    std::filesystem::path directory_;
    ProcessIdentity& identity_;
    ProcessOwner self_;
    std::mutex mutex_;
    std::uint64_t nextSequence_ = 1;
    std::map<std::string, Restorer> restorers_;
};

}  // namespace tindle
