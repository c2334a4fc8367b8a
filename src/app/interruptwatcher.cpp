// SPDX-License-Identifier: MIT
#include "interruptwatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One watcher at a time; the handler may touch nothing but this descriptor.
int wakeWrite = -1;
int wakeRead = -1;

// Only write() is called, which a signal handler may do, and errno is put back because the
// interrupted code may still read it.
extern "C" void onInterrupt(int signal) {
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(wakeWrite, &byte, 1);
    errno = saved;
}

} // namespace

InterruptWatcher::InterruptWatcher(QObject* parent) : QObject(parent) {
    int fds[2];
    // Non-blocking, so that the read loop below ends once the pipe is empty and the handler cannot
    // hang on a full one.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    wakeRead = fds[0];
    wakeWrite = fds[1];
    notifier = new QSocketNotifier(wakeRead, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char signal = 0;
        while (::read(wakeRead, &signal, 1) > 0)
            emit interrupted(signal);
    });
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND restores the default action after the first signal, so a second Ctrl+C ends the
    // process even if the event loop is stuck.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGINT, &action, &previousInt);
    ::sigaction(SIGTERM, &action, &previousTerm);
}

InterruptWatcher::~InterruptWatcher() {
    if (!notifier) return;
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    // The earlier handlers are back, so onInterrupt no longer writes to the pipe; the notifier
    // goes before the descriptor it watches.
    delete notifier;
    ::close(wakeRead);
    ::close(wakeWrite);
    wakeRead = wakeWrite = -1;
}
