// Stop requests from signals: blocked, read from a signalfd, delivered on a reading thread.
#include "platform/linux/linux_signal_stops.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace tindle::linux_platform {
namespace {

constexpr std::array<int, 4> kStopSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kStopSignals) {
        sigaddset(&set, signal);
    }
    return set;
}

std::string signalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        case SIGQUIT: return "SIGQUIT";
        default: return "signal " + std::to_string(signal);
    }
}

SignalStops::SignalStops() {
    const sigset_t set = stopSignalSet();
    if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        return;
    }
    signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (signalFd_ < 0 || wakeFd_ < 0) {
        // Without a way to read them the signals must keep their default action.
        ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        if (signalFd_ >= 0) {
            ::close(signalFd_);
            signalFd_ = -1;
        }
        if (wakeFd_ >= 0) {
            ::close(wakeFd_);
            wakeFd_ = -1;
        }
    }
}

SignalStops::~SignalStops() {
    quiet();
    if (signalFd_ >= 0) {
        ::close(signalFd_);
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

void SignalStops::listen(std::function<void(std::string)> onStop) {
    {
        std::lock_guard lock(mutex_);
        onStop_ = std::move(onStop);
    }
    if (ready() && !reader_.joinable()) {
        // Signals that came before are still pending on the signalfd: read now.
        reader_ = std::thread([this] { read(); });
    }
}

void SignalStops::quiet() {
    {
        std::lock_guard lock(mutex_);
        onStop_ = nullptr;
    }
    if (reader_.joinable()) {
        const std::uint64_t one = 1;
        while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        reader_.join();
    }
}

void SignalStops::read() {
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{signalFd_, POLLIN, 0}, pollfd{wakeFd_, POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        signalfd_siginfo info{};
        if (::read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
            continue;
        }
        std::lock_guard lock(mutex_);
        if (onStop_) {
            onStop_(signalName(static_cast<int>(info.ssi_signo)));
        }
    }
}

}  // namespace tindle::linux_platform
