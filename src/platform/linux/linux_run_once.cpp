// The run-once entry on Linux: an XDG autostart entry that removes itself and starts the
// program again through pkexec, written for the person who started the program. The program
// runs as root and writes into that person's home, so the folders are walked without
// following links and the file is made new and then renamed into place.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/linux/linux_system_services.h"

namespace tindle {

namespace {

constexpr const char* kDesktopSuffix = ".desktop";

// One quoted argument of an Exec line, escaped for the quoting and then for the string value,
// as the freedesktop desktop-entry format asks; "%" is doubled so no field code is expanded.
std::string execArgument(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (const char c : quoted) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '%') {
            out += "%%";
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<UserAccount> accountOf(const passwd& entry) {
    if (entry.pw_name == nullptr || entry.pw_dir == nullptr || *entry.pw_dir != '/') return std::nullopt;
    return UserAccount{entry.pw_name, entry.pw_uid, entry.pw_gid, entry.pw_dir};
}

std::optional<unsigned> decimalId(const std::string& text) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (value > 0xFFFFFFFEul) return std::nullopt;
    return static_cast<unsigned>(value);
}

// A file descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

bool ownedBy(int fd, const std::optional<UserAccount>& owner) {
    if (!owner) return true;
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    return info.st_uid == owner->uid || info.st_uid == 0;
}

// The entry's folder, opened; with `create` the missing folders below the base are made and
// given to the owner. Invalid when a component is a link, not a folder, or someone else's;
// `missing` then tells whether a folder on the way does not exist.
Fd openFolder(const RunOnceFolder& folder, bool create, bool& missing) {
    missing = false;
    constexpr int kFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    Fd current(::open(folder.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) {
        missing = errno == ENOENT;
        return Fd();
    }
    for (const std::string& name : folder.below) {
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return Fd();
        Fd next(::openat(current.get(), name.c_str(), kFolder));
        if (!next.valid() && errno == ENOENT) {
            if (!create) {
                missing = true;
                return Fd();
            }
            if (::mkdirat(current.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return Fd();
            next = Fd(::openat(current.get(), name.c_str(), kFolder));
            if (next.valid() && folder.owner && ::fchown(next.get(), folder.owner->uid, folder.owner->gid) != 0) {
                return Fd();
            }
        }
        if (!next.valid() || !ownedBy(next.get(), folder.owner)) return Fd();
        current = std::move(next);
    }
    return current;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the entry as a new file and renames it into place, so a session never reads half an
// entry and a link planted under the entry's name is replaced, not followed. Synced: a restart
// follows.
bool writeEntry(int folder, const std::string& name, const std::string& text, const std::optional<UserAccount>& owner) {
    const std::string temporary = "." + name + kDesktopSuffix + ".tmp";
    const std::string entry = name + kDesktopSuffix;
    ::unlinkat(folder, temporary.c_str(), 0);
    Fd file(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.valid()) return false;
    const bool written = writeAll(file.get(), text) && ::fsync(file.get()) == 0 &&
                         (!owner || ::fchown(file.get(), owner->uid, owner->gid) == 0);
    file.reset();
    if (!written || ::renameat(folder, temporary.c_str(), folder, entry.c_str()) != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return false;
    }
    ::fsync(folder);
    return true;
}

// True when no entry of that name is left in the folder (or there is no such folder).
bool removeEntry(const RunOnceFolder& folder, const std::string& name) {
    bool missing = false;
    const Fd opened = openFolder(folder, false, missing);
    if (!opened.valid()) return missing;
    const std::string entry = name + kDesktopSuffix;
    return ::unlinkat(opened.get(), entry.c_str(), 0) == 0 || errno == ENOENT;
}

bool validName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find_first_of("\r\n") == std::string::npos &&
           name != "." && name != "..";
}

}  // namespace

std::vector<std::filesystem::path> installedRunnerCandidates() {
#ifdef TINDLE_INSTALLED_RUNNER
    std::vector<std::filesystem::path> candidates{TINDLE_INSTALLED_RUNNER};
#else
    std::vector<std::filesystem::path> candidates;
#endif
    for (const char* known : {"/usr/lib/tindle/tindle-run-package", "/usr/local/lib/tindle/tindle-run-package"}) {
        if (std::find(candidates.begin(), candidates.end(), std::filesystem::path(known)) == candidates.end()) {
            candidates.emplace_back(known);
        }
    }
    return candidates;
}

std::optional<std::string> processEnvironmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<UserAccount> systemUserByName(const std::string& name) {
    passwd entry{};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return accountOf(entry);
}

std::optional<UserAccount> systemUserById(unsigned uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return accountOf(entry);
}

std::string runOnceDesktopEntry(const std::string& name, const std::vector<std::string>& arguments,
                                const std::filesystem::path& entryPath) {
    // The entry removes itself, then runs the program. The script is fixed text: the entry's
    // path and the arguments reach it as positional parameters, so none of them is ever read
    // as shell syntax.
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + name + "\n";
    text += "Exec=sh -c " + execArgument(R"(rm -f -- "$0"; exec "$@")") + " " + execArgument(entryPath.string());
    for (const std::string& argument : arguments) {
        text += " " + execArgument(argument);
    }
    text += "\n";
    text += "NoDisplay=true\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

std::optional<RunOnceFolder> runOnceFolder(const LinuxSystemPaths& paths, unsigned effectiveUid) {
    if (!paths.autostartDirectory.empty()) {
        return RunOnceFolder{paths.autostartDirectory, {}, std::nullopt};
    }
    const auto variable = [&](const char* name) -> std::optional<std::string> {
        if (!paths.environment) return std::nullopt;
        auto value = paths.environment(name);
        if (value && value->empty()) return std::nullopt;
        return value;
    };
    const auto homeOf = [](const UserAccount& account) {
        return RunOnceFolder{account.home, {".config", "autostart"}, account};
    };
    // The person behind sudo or pkexec logs in next, not root.
    if (const auto user = variable("SUDO_USER")) {
        const auto account = paths.userByName ? paths.userByName(*user) : std::nullopt;
        if (!account) return std::nullopt;
        return homeOf(*account);
    }
    if (const auto uid = variable("PKEXEC_UID")) {
        const auto id = decimalId(*uid);
        const auto account = id && paths.userById ? paths.userById(*id) : std::nullopt;
        if (!account) return std::nullopt;
        return homeOf(*account);
    }
    if (effectiveUid != 0) {
        // Started by its own user, who logs in next.
        if (const auto config = variable("XDG_CONFIG_HOME"); config && config->front() == '/') {
            return RunOnceFolder{*config, {"autostart"}, std::nullopt};
        }
        const auto account = paths.userById ? paths.userById(effectiveUid) : std::nullopt;
        if (!account) return std::nullopt;
        return RunOnceFolder{account->home, {".config", "autostart"}, std::nullopt};
    }
    return RunOnceFolder{paths.machineAutostartDirectory, {}, std::nullopt};
}

bool LinuxSystemServices::setRunOnce(const std::string& name, const std::vector<std::string>& arguments) {
    // A line break would end the entry's line early and start a key of its own; a program
    // that is not an absolute path would be looked up from wherever the session starts.
    const auto breaksLine = [](const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; };
    if (!validName(name) || arguments.empty() || arguments[0].empty() || arguments[0].front() != '/' ||
        std::any_of(arguments.begin(), arguments.end(), breaksLine)) {
        return false;
    }
    // Without the helper the action cannot start the check with its window: no entry.
    const auto runner = std::find_if(paths_.runnerCandidates.begin(), paths_.runnerCandidates.end(),
                                     [](const std::filesystem::path& candidate) {
                                         std::error_code error;
                                         return candidate.is_absolute() &&
                                                std::filesystem::is_regular_file(candidate, error);
                                     });
    if (runner == paths_.runnerCandidates.end()) return false;
    const std::optional<RunOnceFolder> folder = runOnceFolder(paths_, effectiveUserId());
    if (!folder) return false;
    if (!paths_.autostartDirectory.empty()) {
        std::error_code error;
        std::filesystem::create_directories(paths_.autostartDirectory, error);
        if (error) return false;
    }
    bool missing = false;
    const Fd opened = openFolder(*folder, true, missing);
    if (!opened.valid()) return false;
    std::filesystem::path entryPath = folder->base;
    for (const std::string& part : folder->below) entryPath /= part;
    entryPath /= name + kDesktopSuffix;
    std::vector<std::string> command = paths_.elevateCommand;
    command.push_back(runner->string());
    command.insert(command.end(), arguments.begin(), arguments.end());
    return writeEntry(opened.get(), name, runOnceDesktopEntry(name, command, entryPath), folder->owner);
}

bool LinuxSystemServices::removeRunOnce(const std::string& name) {
    if (!validName(name)) return false;
    bool none = true;
    if (const auto folder = runOnceFolder(paths_, effectiveUserId())) {
        none = removeEntry(*folder, name);
    }
    // A root program writes the machine-wide entry; the run it starts may come from any user.
    if (paths_.autostartDirectory.empty()) {
        none = removeEntry({paths_.machineAutostartDirectory, {}, std::nullopt}, name) && none;
    }
    return none;
}

}  // namespace tindle
