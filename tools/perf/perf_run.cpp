// tindle-perf-run: starts one program and prints what the run cost, as the kernel counts it,
// for tools/perf/measure. The start time is read just before the program starts, on the
// system's monotonic clock, so that a time the program writes (the trace's window-ready line
// on the real clock) gives its start-up.
//
//   tindle-perf-run [--env NAME=VALUE]... [--out FILE] [--stop-when FILE TEXT] -- PROGRAM [ARG]...
//
// The program's standard input is /dev/null; its standard output and error go to --out (else
// /dev/null). With --stop-when the program is sent SIGTERM once FILE holds TEXT (the run after
// the first window is of no interest to a start-up measurement). Prints, one per line:
//   start-clock S   status N (or signal N)   wall-seconds S   user-seconds S   sys-seconds S
//   max-rss-kib N   voluntary-switches N   involuntary-switches N
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double seconds(const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

bool fileHolds(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return false;
    std::string content;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) content.append(chunk, n);
    std::fclose(file);
    return content.find(text) != std::string::npos;
}

int usage() {
    std::fputs("usage: tindle-perf-run [--env NAME=VALUE]... [--out FILE] [--stop-when FILE TEXT] -- PROGRAM [ARG]...\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
    std::string out = "/dev/null";
    std::optional<std::pair<std::string, std::string>> stopWhen;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--env" && i + 1 < argc) {
            environment.emplace_back(argv[++i]);
        } else if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg == "--stop-when" && i + 2 < argc) {
            stopWhen = std::make_pair(std::string(argv[i + 1]), std::string(argv[i + 2]));
            i += 2;
        } else {
            return usage();
        }
    }
    if (i >= argc) return usage();

    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);

    const double start = monotonicSeconds();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[i], &actions, nullptr, argv + i, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "tindle-perf-run: cannot start %s: %s\n", argv[i], std::strerror(spawned));
        return 1;
    }

    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(pid, &status, stopWhen ? WNOHANG : 0, &usage);
        if (done == pid) break;
        if (done < 0) {
            std::perror("tindle-perf-run: wait4");
            return 1;
        }
        if (fileHolds(stopWhen->first, stopWhen->second)) {
            kill(pid, SIGTERM);
            stopWhen.reset();
        } else {
            usleep(2000);
        }
    }
    const double wall = monotonicSeconds() - start;

    std::printf("start-clock %.6f\n", start);
    if (WIFEXITED(status)) {
        std::printf("status %d\n", WEXITSTATUS(status));
    } else {
        std::printf("signal %d\n", WTERMSIG(status));
    }
    std::printf("wall-seconds %.6f\nuser-seconds %.6f\nsys-seconds %.6f\nmax-rss-kib %ld\n", wall,
                seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss);
    std::printf("voluntary-switches %ld\ninvoluntary-switches %ld\n", usage.ru_nvcsw, usage.ru_nivcsw);
    return 0;
}
