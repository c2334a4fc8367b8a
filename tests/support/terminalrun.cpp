// SPDX-License-Identifier: MIT
#include "terminalrun.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

TerminalRun::TerminalRun(const QString& program, const QStringList& args,
                         const QProcessEnvironment& environment, const QString& workingDirectory) {
    // Everything the child needs is made before the fork: after it only exec may follow.
    std::vector<QByteArray> words{QFile::encodeName(program)};
    for (const QString& arg : args)
        words.push_back(arg.toLocal8Bit());
    std::vector<QByteArray> variables;
    for (const QString& variable : environment.toStringList())
        variables.push_back(variable.toLocal8Bit());
    std::vector<char*> argv, envp;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    for (QByteArray& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const QByteArray directory = QFile::encodeName(workingDirectory);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        if (::chdir(directory.constData()) == 0) ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

TerminalRun::~TerminalRun() {
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    if (master >= 0) ::close(master);
}

void TerminalRun::type(const QByteArray& text) {
    for (qsizetype done = 0; master >= 0 && done < text.size();) {
        const ssize_t n = ::write(master, text.constData() + done, std::size_t(text.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += n;
    }
}

bool TerminalRun::readSome(int waitMs) {
    if (master < 0) return false;
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
        seen.append(buffer, n);
        return true;
    }
    if (n < 0 && errno == EINTR) return true;
    // EIO: every descriptor of the terminal's other side is closed.
    ::close(master);
    master = -1;
    return false;
}

bool TerminalRun::waitFor(const QByteArray& text, int timeoutMs, qsizetype count) {
    const QDeadlineTimer deadline(timeoutMs);
    while (seen.count(text) < count) {
        if (deadline.hasExpired() || !readSome(int(qMin<qint64>(deadline.remainingTime(), 100))))
            return seen.count(text) >= count;
    }
    return true;
}

int TerminalRun::finish(int timeoutMs) {
    if (child <= 0) return -1;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            child = -1;
            // What it wrote before its end is still to be read.
            while (master >= 0) {
                pollfd p{master, POLLIN, 0};
                if (::poll(&p, 1, 0) <= 0 || !readSome(0)) break;
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        }
        if (deadline.hasExpired()) break;
        // Once the terminal is closed there is nothing to read while the end comes.
        if (!readSome(50)) ::usleep(20000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    child = -1;
    return -1;
}
