// SPDX-License-Identifier: MIT
#include "terminaloutput.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Limit in milliseconds for the whole read loop, not for one poll.
constexpr int kRunMs = 60000;

void closeBoth(int fds[2]) {
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace

// Forks the program and drains both of its streams in one loop, so that neither a full pipe nor a
// full terminal buffer can block it, then reaps it. When the setup or the fork fails, the default
// ProgramRun comes back.
ProgramRun runOnTerminal(const QString& program, const QStringList& args,
                         const QProcessEnvironment& environment, const QString& workingDirectory) {
    ProgramRun run;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return run;
    const QByteArray slave = ::ptsname(master);
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(master);
        return run;
    }
    // Everything the child needs, made before the fork.
    std::vector<QByteArray> argBytes{QFile::encodeName(program)};
    for (const QString& a : args)
        argBytes.push_back(a.toLocal8Bit());
    // The pointers borrow from argBytes, which must stay alive and unchanged until execve(); envp
    // depends on envBytes in the same way.
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envBytes;
    for (const QString& e : environment.toStringList())
        envBytes.push_back(e.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(workingDirectory);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const int tty = ::open(slave.constData(), O_RDWR); // the controlling terminal
        const int null = ::open("/dev/null", O_RDONLY);
        // Copies made by dup2() do not inherit close-on-exec, so stderr survives execve() although
        // its pipe was opened with O_CLOEXEC. A failure here ends the child with 127, which the
        // parent reports like any other exit status.
        if (tty < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(tty, 1) < 0 ||
            ::dup2(err[1], 2) < 0 || ::chdir(dir.constData()) != 0)
            ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(err[1]);
    if (pid < 0) {
        ::close(master);
        ::close(err[0]);
        return run;
    }
    // Both read until the child has gone: the terminal's side ends with EIO.
    QElapsedTimer clock;
    clock.start();
    bool outOpen = true, errOpen = true;
    while ((outOpen || errOpen) && clock.elapsed() < kRunMs) {
        // poll() skips an entry with a negative descriptor and sets its revents to 0, so a stream
        // that has ended no longer wakes the loop while the other is still open.
        pollfd fds[2] = {{outOpen ? master : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        // The one-second wait lets the loop check its time limit even when the program stays
        // silent.
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR) break;
        char buffer[4096];
        // Any event leads to a read, a hang-up without POLLIN included: the read then returns the
        // remaining bytes or reports the end.
        if (outOpen && fds[0].revents) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                run.out.append(buffer, n);
            else if (n == 0 || errno != EINTR)
                outOpen = false;
        }
        if (errOpen && fds[1].revents) {
            const ssize_t n = ::read(err[0], buffer, sizeof buffer);
            if (n > 0)
                run.err.append(buffer, n);
            else if (n == 0 || errno != EINTR)
                errOpen = false;
        }
    }
    int fds[2] = {master, err[0]};
    closeBoth(fds);
    int status = 0;
    // The kill comes first, since waitpid() would otherwise block on a program that is still
    // running. The output read so far is returned, with exitCode left at its default.
    if (outOpen || errOpen) { // not ended in time
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return run;
    }
    ::waitpid(pid, &status, 0);
    // An exit with 3 gives 3; an end by a signal gives -2.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    run.out.replace("\r\n", "\n");
    return run;
}
