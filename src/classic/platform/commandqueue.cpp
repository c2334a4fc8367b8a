// SPDX-License-Identifier: MIT
#include "commandqueue.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::vector<std::string> splitCommandWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            if (text.substr(i, 3) == "\"\"\"") {
                word += '"';
                i += 2;
            } else {
                quoted = !quoted;
            }
            continue;
        }
        if (!quoted &&
            (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
            continue;
        }
        word += c;
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

TCommandQueue& TCommandQueue::Instance() {
    // Owned by the application, so its notifiers go before the event loop does.
    static TCommandQueue* queue = new TCommandQueue(QCoreApplication::instance());
    return *queue;
}

void TCommandQueue::Start(std::vector<std::string> words) {
    if (words.empty()) return;
    if (FRunning < kMaxRunningCommands)
        Launch(words);
    else
        FWaiting.push_back(std::move(words));
}

void TCommandQueue::WaitUntilAllStarted() {
    while (!FWaiting.empty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TCommandQueue::Launch(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return; // a program that cannot start takes no place
    ++FRunning;
    // The process's descriptor becomes readable when it ends; only then is it reaped and
    // its place given to the next command.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        Finished(); // no way to watch it: its place is free at once
        return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    QObject::connect(notifier, &QSocketNotifier::activated, this, [this, notifier, pid, fd] {
        notifier->setEnabled(false);
        notifier->deleteLater();
        ::close(fd);
        ::waitpid(pid, nullptr, WNOHANG);
        Finished();
    });
}

void TCommandQueue::Finished() {
    --FRunning;
    while (FRunning < kMaxRunningCommands && !FWaiting.empty()) {
        const std::vector<std::string> next = std::move(FWaiting.front());
        FWaiting.pop_front();
        Launch(next);
    }
}
