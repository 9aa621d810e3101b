// Simulated system services.
#include "sim/sim_system_services.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace tindle {

// A missing or unreadable store leaves no entries. With exceptions off, a parse error yields a
// non-object and is ignored too; a non-array entry is skipped and non-string arguments dropped, so
// {"a":["x",1]} gives a with just "x".
SimSystemServices::SimSystemServices(Answers answers, std::filesystem::path runOnceStore)
    : answers_(std::move(answers)), store_(std::move(runOnceStore)) {
    std::ifstream in(store_);
    if (!in) {
        return;  // nothing registered yet
    }
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json stored = nlohmann::json::parse(text.str(), nullptr, false);
    if (!stored.is_object()) {
        return;
    }
    for (const auto& [name, arguments] : stored.items()) {
        if (!arguments.is_array()) {
            continue;
        }
        std::vector<std::string> list;
        for (const auto& argument : arguments) {
            if (argument.is_string()) {
                list.push_back(argument.get<std::string>());
            }
        }
        runOnce_[name] = std::move(list);
    }
}

void SimSystemServices::setAnswers(const Answers& answers) {
    std::lock_guard lock(mutex_);
    answers_ = answers;
}

SimSystemServices::Answers SimSystemServices::answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
}

// Each answer is read from a copy taken under the lock.
bool SimSystemServices::isNT() { return answers().isNT; }
bool SimSystemServices::isWow64() { return answers().isWow64; }
bool SimSystemServices::isAdministrator() { return answers().isAdministrator; }
std::optional<PowerStatus> SimSystemServices::powerStatus() { return answers().power; }

// Every request counts, refused ones too; a line is appended only while a log file is set.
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

// Counted before the acceptance check. An accepted entry replaces any one of that name, and the
// result is whether saving succeeded.
bool SimSystemServices::setRunOnce(const std::string& name, const std::vector<std::string>& arguments) {
    std::lock_guard lock(mutex_);
    ++runOnceRequests_;
    if (!answers_.runOnceAccepted) return false;
    runOnce_[name] = arguments;
    return saveStore();
}

bool SimSystemServices::removeRunOnce(const std::string& name) {
    std::lock_guard lock(mutex_);
    // Removing a name that is not there succeeds without writing the store.
    if (runOnce_.erase(name) == 0) return true;
    return saveStore();
}

int SimSystemServices::restartRequests() const {
    std::lock_guard lock(mutex_);
    return restartRequests_;
}

std::map<std::string, std::vector<std::string>> SimSystemServices::runOnceEntries() const {
    std::lock_guard lock(mutex_);
    return runOnce_;
}

int SimSystemServices::runOnceRequests() const {
    std::lock_guard lock(mutex_);
    return runOnceRequests_;
}

// Callers hold mutex_. An empty store path keeps the entries in memory only.
bool SimSystemServices::saveStore() const {
    if (store_.empty()) {
        return true;
    }
    nlohmann::json stored = nlohmann::json::object();
    for (const auto& [name, arguments] : runOnce_) {
        stored[name] = arguments;
    }
    // Replaced whole, so a reader never sees half a file.
    const std::filesystem::path temporary = store_.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << stored.dump(2) << "\n";
        if (!out.flush()) return false;
    }
    std::error_code error;
    // Replaces an existing store; on failure the entries in memory keep the change and false is
    // returned.
    std::filesystem::rename(temporary, store_, error);
    return !error;
}

}  // namespace tindle
