// SPDX-License-Identifier: MIT
// A loopback WHOIS responder for the benchmark: one thread, epoll, non-blocking sockets.
// It reads one line per connection and answers a name beginning with "free" (any case)
// with "No match for NAME.\r\n" and every other name with a registered record of about
// 300 bytes, then closes. With --silent it accepts, reads the query and says nothing,
// so a client waits until its own time-out; each query is then reported on stdout.
//
//   whois_responder [--silent] [--port N]
//
// The first line on stdout is the port it listens on (a free one unless --port is
// given). SIGTERM or SIGINT ends it; the number of answered queries goes to stderr.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A query longer than this is answered as it stands; nobody sends such names.
constexpr std::size_t kMaxQuery = 1024;

volatile sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

struct Connection {
    bool open = false;
    bool answered = false;
    std::string in;
    std::string out;
    std::size_t sent = 0;
};

bool startsWithFree(std::string_view name) {
    static constexpr std::string_view kFree = "free";
    if (name.size() < kFree.size())
        return false;
    for (std::size_t i = 0; i < kFree.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kFree[i])
            return false;
    }
    return true;
}

std::string replyFor(std::string_view name) {
    std::string reply;
    if (startsWithFree(name)) {
        reply.append("No match for ").append(name).append(".\r\n");
        return reply;
    }
    reply.reserve(320 + name.size());
    reply.append("Domain Name: ").append(name).append("\r\n");
    reply.append("Registry Domain ID: 2336799_DOMAIN_BENCH-VRSN\r\n"
                 "Registrar WHOIS Server: whois.registrar.example\r\n"
                 "Registrar URL: http://www.registrar.example\r\n"
                 "Updated Date: 2024-08-14T07:01:44Z\r\n"
                 "Creation Date: 1995-08-14T04:00:00Z\r\n"
                 "Registry Expiry Date: 2030-08-13T04:00:00Z\r\n"
                 "Registrar: Example Registrar, Inc.\r\n"
                 "Domain Status: clientTransferProhibited\r\n");
    return reply;
}

void closeConnection(int epfd, std::vector<Connection>& conns, int fd) {
    ::epoll_ctl(epfd, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    conns[static_cast<std::size_t>(fd)] = Connection{};
}

// Sends what is left; true when the whole reply is out.
bool flush(int fd, Connection& c) {
    while (c.sent < c.out.size()) {
        const ssize_t n = ::send(fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return false;
            c.sent = c.out.size(); // the peer is gone; nothing more to send
            return true;
        }
        c.sent += static_cast<std::size_t>(n);
    }
    return true;
}

int usage() {
    std::fputs("usage: whois_responder [--silent] [--port N]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool silent = false;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--silent") == 0)
            silent = true;
        else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else
            return usage();
    }

    struct sigaction sa {};
    sa.sa_handler = onSignal; // no SA_RESTART: epoll_wait must return on a signal
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    const int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (lfd < 0) {
        std::perror("socket");
        return 1;
    }
    const int one = 1;
    ::setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(lfd, 4096) != 0) {
        std::perror("bind/listen");
        return 1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("%u\n", static_cast<unsigned>(ntohs(addr.sin_port)));
    std::fflush(stdout);

    const int epfd = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = lfd;
    ::epoll_ctl(epfd, EPOLL_CTL_ADD, lfd, &ev);

    std::vector<Connection> conns(1024);
    unsigned long answered = 0;
    std::vector<epoll_event> events(256);
    char buffer[4096];

    while (!gStop) {
        const int n = ::epoll_wait(epfd, events.data(), static_cast<int>(events.size()), -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::perror("epoll_wait");
            return 1;
        }
        for (int e = 0; e < n; ++e) {
            const int fd = events[static_cast<std::size_t>(e)].data.fd;
            if (fd == lfd) {
                for (;;) {
                    const int cfd = ::accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (cfd < 0)
                        break; // EAGAIN, or a connection that went away before accept
                    if (static_cast<std::size_t>(cfd) >= conns.size())
                        conns.resize(static_cast<std::size_t>(cfd) * 2);
                    conns[static_cast<std::size_t>(cfd)].open = true;
                    epoll_event cev{};
                    cev.events = EPOLLIN;
                    cev.data.fd = cfd;
                    ::epoll_ctl(epfd, EPOLL_CTL_ADD, cfd, &cev);
                }
                continue;
            }
            Connection& c = conns[static_cast<std::size_t>(fd)];
            if (!c.open)
                continue;
            if (c.answered) { // the reply did not fit at once; the socket is writable now
                if (flush(fd, c))
                    closeConnection(epfd, conns, fd);
                continue;
            }
            const ssize_t r = ::recv(fd, buffer, sizeof buffer, 0);
            if (r < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (r <= 0) { // the peer closed (or failed) before or after its query
                closeConnection(epfd, conns, fd);
                continue;
            }
            if (silent) {
                if (c.in.size() < kMaxQuery)
                    c.in.append(buffer, static_cast<std::size_t>(r));
                const std::size_t lf = c.in.find('\n');
                if (lf != std::string::npos) {
                    std::string name = c.in.substr(0, lf);
                    if (!name.empty() && name.back() == '\r')
                        name.pop_back();
                    std::printf("query %s\n", name.c_str());
                    std::fflush(stdout);
                    c.in.clear();
                }
                continue; // stay silent until the client gives up
            }
            c.in.append(buffer, static_cast<std::size_t>(r));
            std::size_t lf = c.in.find('\n');
            if (lf == std::string::npos && c.in.size() < kMaxQuery)
                continue;
            if (lf == std::string::npos)
                lf = c.in.size();
            std::string_view name(c.in.data(), lf);
            if (!name.empty() && name.back() == '\r')
                name.remove_suffix(1);
            c.out = replyFor(name);
            c.answered = true;
            ++answered;
            if (flush(fd, c)) {
                closeConnection(epfd, conns, fd);
            } else {
                epoll_event wev{};
                wev.events = EPOLLOUT;
                wev.data.fd = fd;
                ::epoll_ctl(epfd, EPOLL_CTL_MOD, fd, &wev);
            }
        }
    }
    std::fprintf(stderr, "whois_responder: %lu queries answered\n", answered);
    return 0;
}
