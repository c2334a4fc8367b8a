// SPDX-License-Identifier: MIT
#include "terminalrun.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Builds the null-terminated array that execve() takes. The pointers borrow from texts, which must
// outlive the result and must not grow: a reallocation can move the characters of short strings,
// which std::string commonly stores inside itself.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

// A failed chdir() or execve() does not count as a failed start: the child exists by then, and
// finish() reports its exit status 127.
TerminalRun::TerminalRun(const QString& program, const QStringList& args,
                         const QProcessEnvironment& environment, const QString& workingDirectory) {
    // Everything the child needs is made before the fork: after it only exec follows.
    std::vector<std::string> argv{program.toStdString()};
    for (const QString& arg : args)
        argv.push_back(arg.toStdString());
    std::vector<std::string> envp;
    for (const QString& entry : environment.toStringList())
        envp.push_back(entry.toStdString());
    std::vector<char*> argPointers = pointersTo(argv);
    std::vector<char*> envPointers = pointersTo(envp);
    const std::string directory = workingDirectory.toStdString();
    // A fixed size of 50 rows and 200 columns keeps layout that depends on the width independent
    // of the terminal the tests run in.
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 200;
    child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        if (::chdir(directory.c_str()) == 0)
            ::execve(argPointers[0], argPointers.data(), envPointers.data());
        ::_exit(127);
    }
    // Without a child there is nothing to read: readSome() then returns false at once, so
    // waitFor() and finish() do not wait out their time.
    if (child < 0) closed = true;
}

TerminalRun::~TerminalRun() {
    // finish() sets child to -1 after reaping it, so a process number the system may have given
    // away again is not killed here.
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    if (master >= 0) ::close(master);
}

// True means that the terminal is still open, not that bytes arrived: a timeout and an interrupted
// read return true as well, so callers loop against a deadline of their own.
bool TerminalRun::readSome(int ms) {
    if (closed) return false;
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, ms) <= 0) return true;
    char buffer[4096];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got > 0) {
        screen.append(buffer, got);
        return true;
    }
    if (got < 0 && errno == EINTR) return true;
    closed = true; // EIO: every descriptor of the terminal's other side is closed
    return false;
}

bool TerminalRun::waitFor(const QByteArray& text, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // The search covers everything read so far, so text that arrived earlier, or was split between
    // two reads, is found too.
    while (!screen.contains(text)) {
        if (deadline.hasExpired() || !readSome(int(deadline.remainingTime()))) break;
    }
    return screen.contains(text);
}

int TerminalRun::finish(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // Reading on until the terminal closes keeps the program from blocking on a full terminal
    // buffer before it can exit.
    while (!deadline.hasExpired() && readSome(int(deadline.remainingTime()))) {
    }
    // Also the answer to a second call, after the first has reaped the child.
    if (child <= 0) return -1;
    if (!closed) { // still writing: it did not end in time
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        child = -1;
        return -1;
    }
    int status = 0;
    const pid_t ended = ::waitpid(child, &status, 0);
    child = -1;
    if (ended < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}
