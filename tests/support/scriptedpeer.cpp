// SPDX-License-Identifier: MIT
#include "scriptedpeer.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

// Listens on a loopback port and plays a prepared list of steps to each client, one thread per
// connection. The Script methods only record steps; acceptLoop() numbers the connections, and each
// thread fetches its script by that number through scriptFor() and carries it out in serve().
// FLock guards the scripts, the connection list, the received bytes and the count of finished
// connections, whose changes FChanged announces. Every blocking poll also watches the FWake pipe,
// through which the destructor stops all threads. A script has to be added before its client
// connects, as it is looked up once when the thread starts.
struct ScriptedPeer::Connection {
    int fd = -1;
    QByteArray received;
    std::thread thread;
};

namespace {

enum class ReadResult { Data, Timeout, Closed };

using Clock = std::chrono::steady_clock;

// Never negative, because poll() takes a negative timeout as waiting forever. Fractions are cut
// off: 0.6 ms left gives 0, and the callers' loops then poll without waiting until the deadline
// has passed.
int msUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace

// --- Script -------------------------------------------------------------------------------

ScriptedPeer::Script& ScriptedPeer::Script::readUntil(QByteArray terminator) {
    // Each of these methods fills only the field that serve() reads for its kind of step, and
    // returns the script so that calls can be chained.
    steps.push_back({Step::ReadUntil, std::move(terminator), 0, {}});
    return *this;
}
ScriptedPeer::Script& ScriptedPeer::Script::readCount(int count) {
    steps.push_back({Step::ReadCount, {}, count, {}});
    return *this;
}
ScriptedPeer::Script& ScriptedPeer::Script::send(QByteArray bytes) {
    steps.push_back({Step::Send, std::move(bytes), 0, {}});
    return *this;
}
ScriptedPeer::Script& ScriptedPeer::Script::sendFiller(std::int64_t count) {
    steps.push_back({Step::Filler, {}, count, {}});
    return *this;
}
ScriptedPeer::Script& ScriptedPeer::Script::waitMs(int ms) {
    steps.push_back({Step::Wait, {}, ms, {}});
    return *this;
}
ScriptedPeer::Script& ScriptedPeer::Script::pauseMs(int ms) {
    steps.push_back({Step::Pause, {}, ms, {}});
    return *this;
}
ScriptedPeer::Script& ScriptedPeer::Script::onMainThread(std::function<void()> fn) {
    steps.push_back({Step::MainThread, {}, 0, std::move(fn)});
    return *this;
}
ScriptedPeer::Script& ScriptedPeer::Script::close() {
    steps.push_back({Step::Close, {}, 0, {}});
    return *this;
}
ScriptedPeer::Script& ScriptedPeer::Script::reset() {
    steps.push_back({Step::Reset, {}, 0, {}});
    return *this;
}
ScriptedPeer::Script& ScriptedPeer::Script::silent() {
    steps.push_back({Step::Silent, {}, 0, {}});
    return *this;
}

// --- Peer ---------------------------------------------------------------------------------

ScriptedPeer::ScriptedPeer() {
    if (::pipe2(FWake, O_CLOEXEC) != 0) throw std::runtime_error("ScriptedPeer: pipe failed");
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListen < 0) throw std::runtime_error("ScriptedPeer: socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FListen, 16) != 0 ||
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("ScriptedPeer: cannot listen on 127.0.0.1");
    FPort = ntohs(address.sin_port);
    // Started last, since acceptLoop() uses the listening socket and the pipe from its first
    // moment.
    FAcceptor = std::thread([this] { acceptLoop(); });
}

ScriptedPeer::ScriptedPeer(Script script) : ScriptedPeer() {
    addScript(std::move(script));
}

ScriptedPeer::~ScriptedPeer() {
    // The pipe is never read, so once written it wakes every poll of every thread for good.
    const char stop = 1;
    [[maybe_unused]] const auto written = ::write(FWake[1], &stop, 1);
    // The acceptor is joined first, so the list can no longer grow while it is walked. FLock must
    // not be held here: the connection threads take it before they end.
    if (FAcceptor.joinable()) FAcceptor.join();
    for (auto& c : FConnections) {
        if (c->thread.joinable()) c->thread.join();
        if (c->fd >= 0) ::close(c->fd);
    }
    ::close(FListen);
    ::close(FWake[0]);
    ::close(FWake[1]);
}

void ScriptedPeer::setReceiveBuffer(int bytes) {
    // Accepted sockets take the buffer size of the listening one.
    if (::setsockopt(FListen, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0)
        throw std::runtime_error("ScriptedPeer: cannot set the receive buffer");
}

void ScriptedPeer::addScript(Script script) {
    std::lock_guard guard(FLock);
    FScripts.push_back(std::move(script));
}

int ScriptedPeer::connections() const {
    std::lock_guard guard(FLock);
    return static_cast<int>(FConnections.size());
}

bool ScriptedPeer::waitFinished(int count, int timeoutMs) const {
    std::unique_lock guard(FLock);
    // The wait releases FLock, without which no connection thread could count itself as finished.
    // Connections that ended before the call count too.
    return FChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                             [&] { return FFinished >= count; });
}

QByteArray ScriptedPeer::received(int index) const {
    std::lock_guard guard(FLock);
    if (index < 0 || index >= static_cast<int>(FConnections.size())) return {};
    return FConnections[static_cast<std::size_t>(index)]->received;
}

std::uint16_t ScriptedPeer::unusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) ::close(fd); // bound but never listening: nothing accepts on it
    return port;
}

ScriptedPeer::Script ScriptedPeer::scriptFor(int index) const {
    std::lock_guard guard(FLock);
    // The last script repeats: with two scripts, connections 0, 1, 2 and 3 get scripts 0, 1, 1 and
    // 1. Without a script the connection is closed in an orderly way.
    if (FScripts.empty()) return Script().close();
    return FScripts[std::min(static_cast<std::size_t>(index), FScripts.size() - 1)];
}

void ScriptedPeer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{FListen, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        // Non-blocking, so that serve() waits in poll(), where a stop can reach it, and not in
        // send() or recv().
        const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard guard(FLock);
        const int index = static_cast<int>(FConnections.size());
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        // The list may move its pointers as it grows, but the Connection itself stays in place, so
        // the thread can keep this address.
        Connection* raw = c.get();
        FConnections.push_back(std::move(c));
        // The script is fetched inside the thread: scriptFor takes the lock held here.
        raw->thread = std::thread([this, raw, index] {
            serve(*raw, scriptFor(index));
            std::lock_guard done(FLock);
            ++FFinished;
            FChanged.notify_all();
        });
    }
}

// One poll for input; records what arrives.
bool ScriptedPeer::readSome(Connection& c, int timeoutMs) {
    // True means the client's side still counts as open, also after a timeout or an interrupted
    // call without data, so callers test their own condition again. A stop gives false just as a
    // close does, which ends their loops. The lock is taken only to append, never while waiting.
    pollfd fds[2] = {{c.fd, POLLIN, 0}, {FWake[0], POLLIN, 0}};
    const int n = ::poll(fds, 2, timeoutMs);
    if (n < 0) return errno == EINTR;
    if (fds[1].revents != 0) return false;
    if (n == 0) return true;
    char buffer[65536];
    const ssize_t r = ::recv(c.fd, buffer, sizeof buffer, 0);
    if (r > 0) {
        std::lock_guard guard(FLock);
        c.received.append(buffer, static_cast<qsizetype>(r));
        return true;
    }
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false; // the client closed or reset
}

// Works through the steps in order and checks for a stop before each. When a stop ends it early
// the socket stays open, and the destructor closes it after joining the thread; an fd of -1 says
// that it was closed here.
void ScriptedPeer::serve(Connection& c, const Script& script) {
    bool open = true; // the client has not closed its side yet
    auto receivedSize = [&] {
        std::lock_guard guard(FLock);
        return c.received.size();
    };
    auto sendAll = [&](const char* data, qsizetype size) {
        qsizetype sent = 0;
        while (sent < size) {
            // A full send buffer gives a partial count or EAGAIN; the loop then waits for room and
            // goes on from the unsent byte. MSG_NOSIGNAL turns a vanished client into an error
            // instead of a SIGPIPE that would end the test process.
            const ssize_t n =
                ::send(c.fd, data + sent, static_cast<size_t>(size - sent), MSG_NOSIGNAL);
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false; // the client went away; the script goes on without it
            pollfd fds[2] = {{c.fd, POLLOUT, 0}, {FWake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
            if (fds[1].revents != 0) return false;
        }
        return true;
    };
    auto stopping = [&] {
        pollfd wake{FWake[0], POLLIN, 0};
        return ::poll(&wake, 1, 0) > 0;
    };

    for (const Script::Step& step : script.steps) {
        if (stopping()) return;
        switch (step.kind) {
        case Script::Step::ReadUntil: {
            // Only bytes that arrive during this step count, so a terminator recorded in an
            // earlier wait does not satisfy it. Each search begins again at start, so "\r\n" is
            // found even if "\r" and "\n" come in separate reads.
            const qsizetype start = receivedSize();
            for (;;) {
                {
                    std::lock_guard guard(FLock);
                    if (c.received.indexOf(step.bytes, start) >= 0) break;
                }
                if (!open || !(open = readSome(c, -1))) break;
            }
            break;
        }
        case Script::Step::ReadCount: {
            // A read takes whatever is there: with a count of 4 and 10 bytes arriving together,
            // all 10 are recorded, and the next read step starts counting after them.
            const qsizetype start = receivedSize();
            while (open && receivedSize() - start < step.number)
                open = readSome(c, -1);
            break;
        }
        case Script::Step::Send:
            sendAll(step.bytes.constData(), step.bytes.size());
            break;
        case Script::Step::Filler: {
            const QByteArray block(65536, 'x');
            // A count of 100000 goes out as blocks of 65536 and 34464 bytes.
            for (std::int64_t left = step.number; left > 0;) {
                const qsizetype n =
                    static_cast<qsizetype>(std::min<std::int64_t>(left, block.size()));
                if (!sendAll(block.constData(), n)) break;
                left -= n;
            }
            break;
        }
        case Script::Step::Wait: {
            const auto deadline = Clock::now() + std::chrono::milliseconds(step.number);
            // Input is still taken in while waiting. Once the client has closed, its socket would
            // report readable at once every time and the loop would spin, so from then on only the
            // pipe is watched.
            while (Clock::now() < deadline && !stopping()) {
                if (open) {
                    open = readSome(c, msUntil(deadline));
                } else { // only sleep until the deadline or a stop
                    pollfd wake{FWake[0], POLLIN, 0};
                    ::poll(&wake, 1, msUntil(deadline));
                }
            }
            break;
        }
        case Script::Step::Pause: {
            // Unlike Wait, this leaves the client's bytes unread, so they pile up in the receive
            // buffer and a large write by the client can stall.
            pollfd wake{FWake[0], POLLIN, 0};
            ::poll(&wake, 1, static_cast<int>(step.number));
            break;
        }
        case Script::Step::MainThread:
            // Queued, so the script goes on without waiting for fn, which runs when the
            // application's thread next processes events. Without an application object the step
            // does nothing.
            if (auto* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, step.fn, Qt::QueuedConnection);
            break;
        case Script::Step::Close: {
            ::shutdown(c.fd, SHUT_WR);
            // The client has been told that no more is coming; its remaining input is read before
            // the close, because closing a socket with unread data sends a reset that can cost the
            // client the end of the reply. kDrainMs bounds the wait for a client that never
            // closes.
            const auto deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
            while (open && Clock::now() < deadline)
                open = readSome(c, msUntil(deadline));
            ::close(c.fd);
            c.fd = -1;
            return;
        }
        case Script::Step::Reset: {
            // Lingering switched on with a time of 0 makes close() send a reset instead of an
            // orderly end.
            linger hard{1, 0};
            ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            ::close(c.fd);
            c.fd = -1;
            return;
        }
        case Script::Step::Silent:
            while (open)
                open = readSome(c, -1);
            ::close(c.fd);
            c.fd = -1;
            return;
        }
    }
    // A script without a final step ends with an orderly close.
    ::shutdown(c.fd, SHUT_WR);
    // Reached by an empty script too; a stop makes readSome() return false and so cuts the wait
    // short.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
    while (open && Clock::now() < deadline)
        open = readSome(c, msUntil(deadline));
    ::close(c.fd);
    c.fd = -1;
}
