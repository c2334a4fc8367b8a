// SPDX-License-Identifier: MIT
#include "interruptwatcher.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One watcher at a time. Any thread may take a signal, and two may arrive at once: the
// exchange lets exactly one handler be the first.
int wakePipe[2] = {-1, -1};
std::atomic<int> taken{0};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

extern "C" void onInterrupt(int signal) {
    // The old value tells the first signal from a later one: 0 means first. A second SIGINT (2)
    // exits with 130, through _exit because exit() may not be called in a signal handler.
    if (taken.exchange(signal) != 0) _exit(128 + signal);
    // write() may change errno while the interrupted code is about to read its own.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(wakePipe[1], &byte, 1);
    errno = saved;
}

} // namespace

InterruptWatcher::InterruptWatcher(QObject* parent) : QObject(parent) {
    // Without a pipe no handler is installed: notifier stays null, the signals keep their previous
    // actions and the destructor has nothing to undo.
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // Cleared before the handlers go in, or a signal left from an earlier watcher would make the
    // first new one end the program.
    taken = 0;
    notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        // Empties the pipe, or the notifier would fire again; the read end does not block, so the
        // loop ends once nothing is left.
        while (::read(wakePipe[0], &byte, 1) > 0) {
        }
        emit interrupted(taken);
    });
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &previousInt);
    ::sigaction(SIGTERM, &action, &previousTerm);
}

InterruptWatcher::~InterruptWatcher() {
    // The old actions come back before the pipe closes, so that onInterrupt cannot write to a
    // closed descriptor.
    if (!notifier) return;
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    delete notifier;
    ::close(wakePipe[0]);
    ::close(wakePipe[1]);
    wakePipe[0] = wakePipe[1] = -1;
}

int InterruptWatcher::signalTaken() const {
    return taken;
}
