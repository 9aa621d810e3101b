// Simulated system services for tests and the bench: the answers are set by whoever drives
// the simulation, and restart and run-once requests are recorded instead of carried out. The
// run-once entries can be kept in a file, so that a later program run on the same bench finds
// what an earlier one registered.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/system_services.h"

namespace tindle {

class SimSystemServices final : public SystemServices {
public:
    // What the simulated system answers.
    struct Answers {
        bool isNT = true;
        bool isWow64 = false;
        bool isAdministrator = true;
        std::optional<PowerStatus> power = PowerStatus{};
        bool restartAccepted = true;
        bool runOnceAccepted = true;
    };

    SimSystemServices() = default;
    explicit SimSystemServices(Answers answers) : answers_(std::move(answers)) {}
    // Keeps the run-once entries in `runOnceStore` (JSON: name -> argument list): read now
    // when the file exists, written after every change.
    SimSystemServices(Answers answers, std::filesystem::path runOnceStore);

    void setAnswers(const Answers& answers);
    Answers answers() const;

    bool isNT() override;
    bool isWow64() override;
    bool isAdministrator() override;
    std::optional<PowerStatus> powerStatus() override;
    bool requestRestart() override;
    bool setRunOnce(const std::string& name, const std::vector<std::string>& arguments) override;
    bool removeRunOnce(const std::string& name) override;

    // How often a restart was asked for, accepted or not.
    int restartRequests() const;
    // From now on each restart request also appends a line ("restart accepted" or "restart
    // refused") to `file`, so that a process outside can see it; empty: no file.
    void setRestartLog(std::filesystem::path file);
    // The run-once entries accepted so far, by name; a later entry of the same name replaces
    // the earlier one, as the real mechanisms do.
    std::map<std::string, std::vector<std::string>> runOnceEntries() const;
    // How often an entry was asked for, accepted or not.
    int runOnceRequests() const;

private:
    // Under the lock. False when the store could not be written.
    bool saveStore() const;

    mutable std::mutex mutex_;
    Answers answers_;
    std::filesystem::path store_;
    int restartRequests_ = 0;
    std::filesystem::path restartLog_;
    int runOnceRequests_ = 0;
    std::map<std::string, std::vector<std::string>> runOnce_;
};

}  // namespace tindle
