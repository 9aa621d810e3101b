// What a start does about changes an earlier run left on this machine: the restorers of the
// Linux backends' change kinds, and the call that runs them.
#pragma once

#include <filesystem>
#include <ostream>

#include "platform/linux/linux_device_manager.h"
#include "system/change_journal.h"
#include "system/clock.h"

namespace tindle::linux_platform {

// Where the program records its changes; a tmpfs, emptied by a restart.
inline constexpr const char* kRuntimeDirectory = "/run/tindle";

// Registers the restorers of media polling, exclusive holds and taken CD-ROM devices, for the
// machine under `root` ("/" on a real system).
void addLinuxRestorers(ChangeJournal& journal, const std::filesystem::path& root, Clock& clock,
                       SysfsWriter writer = writeSysfsAttribute);

// Called at start: restores what runs that are gone left changed, one line each on `out`.
void restoreLeftoverChanges(ChangeJournal& journal, const std::filesystem::path& root, Clock& clock, std::ostream& out);

}  // namespace tindle::linux_platform
