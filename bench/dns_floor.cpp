// SPDX-License-Identifier: MIT
// The DNS floor of the benchmark: a bare c-ares client asking one server for the NS records
// of every candidate of a file (one per line), recursion not desired, with up to IN_FLIGHT
// queries out at once, driven by poll(2). What the DNS stage does, without anything else.
//
//   dns_floor ADDRESS PORT CANDIDATES_FILE [IN_FLIGHT]
//
// Prints "N answers, D delegated" (NOERROR with records in the authority section) on stdout.

#include <ares.h>
#include <arpa/inet.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct State {
    long answers = 0;
    long delegated = 0;
    int inFlight = 0;
};

void answered(void* arg, int status, int, unsigned char* abuf, int alen) {
    auto* s = static_cast<State*>(arg);
    --s->inFlight;
    if (status != ARES_SUCCESS || alen < 12) return;
    ++s->answers;
    const int rcode = abuf[3] & 0x0F;
    const int authority = (abuf[8] << 8) | abuf[9];
    if (rcode == 0 && authority > 0) ++s->delegated;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: dns_floor ADDRESS PORT CANDIDATES_FILE [IN_FLIGHT]\n");
        return 2;
    }
    const int port = std::atoi(argv[2]);
    const int maxInFlight = argc > 4 ? std::atoi(argv[4]) : 256;
    std::ifstream in(argv[3]);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) names.push_back(line);

    ares_library_init(ARES_LIB_INIT_ALL);
    ares_options options{};
    options.flags = ARES_FLAG_NORECURSE | ARES_FLAG_NOCHECKRESP | ARES_FLAG_NOSEARCH;
    options.timeout = 3000;
    options.tries = 1;
    ares_channel channel;
    if (ares_init_options(&channel, &options,
                          ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES) != ARES_SUCCESS)
        return 1;
    ares_addr_port_node server{};
    server.family = AF_INET;
    inet_pton(AF_INET, argv[1], &server.addr.addr4);
    server.udp_port = server.tcp_port = port;
    if (ares_set_servers_ports(channel, &server) != ARES_SUCCESS) return 1;

    State state;
    std::size_t next = 0;
    while (next < names.size() || state.inFlight > 0) {
        while (next < names.size() && state.inFlight < maxInFlight) {
            unsigned char* query = nullptr;
            int length = 0;
            if (ares_create_query(names[next].c_str(), 1 /* IN */, 2 /* NS */, 0, 0, &query,
                                  &length, 1232) != ARES_SUCCESS)
                return 1;
            ++state.inFlight;
            ++next;
            ares_send(channel, query, length, answered, &state);
            ares_free_string(query);
        }
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        const int mask = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
        pollfd fds[ARES_GETSOCK_MAXNUM];
        int count = 0;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            short events = 0;
            if (ARES_GETSOCK_READABLE(mask, i)) events |= POLLIN;
            if (ARES_GETSOCK_WRITABLE(mask, i)) events |= POLLOUT;
            if (events) fds[count++] = {sockets[i], events, 0};
        }
        timeval wait{};
        timeval* tv = ares_timeout(channel, nullptr, &wait);
        const int ms = tv ? int(tv->tv_sec * 1000 + (tv->tv_usec + 999) / 1000) : 1000;
        ::poll(fds, nfds_t(count), ms);
        for (int i = 0; i < count; ++i)
            ares_process_fd(channel, (fds[i].revents & POLLIN) ? fds[i].fd : ARES_SOCKET_BAD,
                            (fds[i].revents & POLLOUT) ? fds[i].fd : ARES_SOCKET_BAD);
        ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD); // time-outs
    }
    ares_destroy(channel);
    ares_library_cleanup();
    std::printf("%ld answers, %ld delegated\n", state.answers, state.delegated);
    return 0;
}
