// Simulated system services for tests and the bench: the answers are set by whoever drives
// the simulation, and restart and run-once requests are recorded instead of carried out.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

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

    void setAnswers(const Answers& answers);
    Answers answers() const;

    bool isNT() override;
    bool isWow64() override;
    bool isAdministrator() override;
    std::optional<PowerStatus> powerStatus() override;
    bool requestRestart() override;
    bool setRunOnce(const std::string& name, const std::vector<std::string>& arguments) override;

    // How often a restart was asked for, accepted or not.
    int restartRequests() const;
    // From now on each restart request also appends a line ("restart accepted" or "restart
    // refused") to `file`, so that a process outside can see it; empty: no file.
    void setRestartLog(std::filesystem::path file);
    // The run-once entries accepted so far, by name; a later entry of the same name replaces
    // the earlier one, as the real mechanisms do.
    std::map<std::string, std::vector<std::string>> runOnceEntries() const;

private:
    mutable std::mutex mutex_;
    Answers answers_;
    int restartRequests_ = 0;
    std::filesystem::path restartLog_;
    std::map<std::string, std::vector<std::string>> runOnce_;
};

}  // namespace tindle
