// Simulated system services.
#include "sim/sim_system_services.h"

#include <fstream>

namespace tindle {

void SimSystemServices::setAnswers(const Answers& answers) {
    std::lock_guard lock(mutex_);
    answers_ = answers;
}

SimSystemServices::Answers SimSystemServices::answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
}

bool SimSystemServices::isNT() { return answers().isNT; }
bool SimSystemServices::isWow64() { return answers().isWow64; }
bool SimSystemServices::isAdministrator() { return answers().isAdministrator; }
std::optional<PowerStatus> SimSystemServices::powerStatus() { return answers().power; }

bool SimSystemServices::requestRestart() {
    std::lock_guard lock(mutex_);
    ++restartRequests_;
    if (!restartLog_.empty()) {
        std::ofstream log(restartLog_, std::ios::app);
        log << (answers_.restartAccepted ? "restart accepted\n" : "restart refused\n");
    }
    return answers_.restartAccepted;
}

void SimSystemServices::setRestartLog(std::filesystem::path file) {
    std::lock_guard lock(mutex_);
    restartLog_ = std::move(file);
}

bool SimSystemServices::setRunOnce(const std::string& name, const std::vector<std::string>& arguments) {
    std::lock_guard lock(mutex_);
    if (!answers_.runOnceAccepted) return false;
    runOnce_[name] = arguments;
    return true;
}

int SimSystemServices::restartRequests() const {
    std::lock_guard lock(mutex_);
    return restartRequests_;
}

std::map<std::string, std::vector<std::string>> SimSystemServices::runOnceEntries() const {
    std::lock_guard lock(mutex_);
    return runOnce_;
}

}  // namespace tindle
