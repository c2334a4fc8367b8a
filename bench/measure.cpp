// SPDX-License-Identifier: MIT
// Runs one command and records what it cost: wall time, user and system CPU time of the
// command and all the children it waited for, and the peak resident set, in microseconds
// and kibibytes; finer than the hundredths that time(1) prints.
//
//   bench_measure OUTFILE COMMAND [ARGS...]
//
// OUTFILE gets one line "wall_us user_us sys_us maxrss_kib"; the exit status is the
// command's (128 + the signal number when it was killed).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

long long micros(const timeval& t) {
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec;
}

long long nowMicros() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: bench_measure OUTFILE COMMAND [ARGS...]\n", stderr);
        return 2;
    }
    const long long start = nowMicros();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        ::execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            return 1;
        }
    }
    const long long wall = nowMicros() - start;
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "%lld %lld %lld %ld\n", wall, micros(usage.ru_utime), micros(usage.ru_stime),
                 usage.ru_maxrss);
    std::fclose(out);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
