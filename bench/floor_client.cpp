// SPDX-License-Identifier: MIT
// The floor of the benchmark: the least a client can do for one WHOIS exchange, back to
// back for every candidate of a file (one per line): blocking connect, send the name and
// CR LF, read until the server closes, close.
//
//   floor_client PORT CANDIDATES_FILE
//
// Prints "N exchanges, A available" (replies holding "no match", any case) on stdout.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

bool holdsNoMatch(std::string reply) {
    for (char& c : reply)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return reply.find("no match") != std::string::npos;
}

// One exchange; false (with a message) when the server could not be reached.
bool exchange(const sockaddr_in& addr, const std::string& name, std::string& reply) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("socket");
        return false;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        std::perror("connect");
        ::close(fd);
        return false;
    }
    const std::string line = name + "\r\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::perror("send");
            ::close(fd);
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    reply.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::perror("recv");
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: floor_client PORT CANDIDATES_FILE\n", stderr);
        return 2;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "floor_client: cannot open %s\n", argv[2]);
        return 1;
    }
    unsigned long exchanges = 0;
    unsigned long available = 0;
    std::string name;
    std::string reply;
    while (std::getline(in, name)) {
        if (!name.empty() && name.back() == '\r') name.pop_back();
        if (!exchange(addr, name, reply)) return 1;
        ++exchanges;
        if (holdsNoMatch(reply)) ++available;
    }
    std::printf("%lu exchanges, %lu available\n", exchanges, available);
    return 0;
}
