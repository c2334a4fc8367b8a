// SPDX-License-Identifier: MIT
// Loopback "registries" for the benchmark: one thread, epoll, non-blocking sockets.
//
//   registry_mesh [--whois | --rdap] [--delay-ms N] [--at-once N] [--tlds LIST]
//   registry_mesh --plain [--silent]
//
// The mesh (default): one listener per TLD of LIST (default org,de,pl,cz,dk,fr,nz,xyz; a TLD
// of no registry below answers "No match for NAME." and "Query rate limit exceeded"),
// each answering in that registry's own words after a fixed delay (default 50 ms, a real
// round trip) and serving at most N queries at once (default 2; 0: no limit). A query
// beyond that is answered at once with the registry's rate-limit reply: its limit text in
// WHOIS, 429 with Retry-After in RDAP. Names beginning with "free" are not registered,
// every other name is. WHOIS reads one query line per connection, answers and closes;
// RDAP is HTTP/1.1 with keep-alive, GET /domain/NAME, 404 for a free name and a small
// domain object otherwise.
//
// --plain: one WHOIS listener, answered at once: "No match for NAME." for free names, a
// record of about 300 bytes otherwise. With --silent it reads the query, reports it on
// stdout ("query NAME") and never answers, so a client waits until its own time-out.
//
// On stdout: one line "TLD PORT" per registry (the plain listener: its port alone), then
// an empty line. SIGTERM or SIGINT ends it; per registry the queries answered and those
// refused for the limit go to stderr as "TLD answered N limited M".

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A query longer than this is answered as it stands; nobody sends such names.
constexpr std::size_t kMaxQuery = 4096;

volatile sig_atomic_t gStop = 0;
void onSignal(int) {
    gStop = 1;
}

long long nowUs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// How one registry words its replies; "<name>" stands for the queried name.
struct Wording {
    const char* tld;
    const char* notFound;
    const char* limit;
    const char* recordKey; // the record's first line is "<recordKey><name>"
};

// Texts as the registries send them, so the registry table's own texts are what decides.
constexpr Wording kWordings[] = {
    {"org", "Domain not found.", "WHOIS LIMIT EXCEEDED - SEE WWW.PIR.ORG/WHOIS FOR DETAILS",
     "Domain Name: "},
    {"de", "Domain: <name>\r\nStatus: free",
     "% Error: 55000000002 Connection refused; access control limit reached.", "Domain: "},
    {"pl", "No information available about domain name <name> in the Registry NASK database.",
     "request limit exceeded for 127.0.0.1", "DOMAIN NAME:            "},
    {"cz", "%ERROR:101: no entries found",
     "Your connection limit exceeded. Please slow down and try again later.", "domain:       "},
    {"dk", "No entries found for the selected source.", "# Too many connections.",
     "Domain:               "},
    // AFNIC's throttle reply carries a not-found line too.
    {"fr", "%% No entries found in the AFNIC Database.",
     "%% Too many requests...\r\n%% No entries found in the AFNIC Database.", "domain:      "},
    {"nz", "Not found: <name>", "query_status: 440 Request Denied", "domain_name: "},
    {"xyz", "DOMAIN NOT FOUND", "Query rate of 2 connections at once exceeded", "Domain Name: "},
};

// Any other TLD of --tlds, for meshes wider than the table above: the texts the --registries
// file that bench/run.sh writes for it names.
constexpr Wording kGeneric = {"", "No match for <name>.", "Query rate limit exceeded",
                              "Domain Name: "};

std::string withName(std::string_view text, std::string_view name) {
    std::string out;
    static constexpr std::string_view kName = "<name>";
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, kName.size()) == kName) {
            out.append(name);
            i += kName.size();
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

bool isFree(std::string_view name) {
    static constexpr std::string_view kFree = "free";
    if (name.size() < kFree.size()) return false;
    for (std::size_t i = 0; i < kFree.size(); ++i)
        if ((name[i] | 0x20) != kFree[i]) return false;
    return true;
}

enum class Protocol { Whois, Rdap };

struct Registry {
    const Wording* wording = nullptr; // null: the plain listener
    std::string tld;
    int listenFd = -1;
    unsigned port = 0;
    int busy = 0; // queries being answered
    unsigned long answered = 0;
    unsigned long limited = 0;
};

struct Connection {
    bool open = false;
    unsigned generation = 0; // tells a reused descriptor from the one an answer was due on
    Registry* registry = nullptr;
    std::string in;
    std::string query;       // the name being answered
    bool counted = false;    // holds one of the registry's places
    bool closeAfter = false; // WHOIS, or an HTTP client that asked for it
    std::string out;
    std::size_t sent = 0;
};

struct Due {
    long long atUs;
    int fd;
    unsigned generation;
};

class Mesh {
  public:
    Mesh(Protocol protocol, int delayMs, int atOnce, bool silent)
        : FProtocol(protocol), FDelayMs(delayMs), FAtOnce(atOnce), FSilent(silent) {
        FEpoll = ::epoll_create1(EPOLL_CLOEXEC);
        FConns.resize(1024);
    }

    bool listen(Registry& registry) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd, 4096) != 0) {
            ::close(fd);
            return false;
        }
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        registry.listenFd = fd;
        registry.port = ntohs(addr.sin_port);
        FRegistries.push_back(&registry);
        watch(fd, EPOLLIN, EPOLL_CTL_ADD);
        return true;
    }

    int run() {
        std::vector<epoll_event> events(256);
        while (!gStop) {
            timespec wait{};
            const int n = ::epoll_pwait2(FEpoll, events.data(), static_cast<int>(events.size()),
                                         untilDue(wait), nullptr);
            if (n < 0 && errno != EINTR) {
                std::perror("epoll_pwait2");
                return 1;
            }
            for (int e = 0; e < n; ++e) {
                const int fd = events[static_cast<std::size_t>(e)].data.fd;
                if (Registry* registry = listenerOf(fd))
                    accept(*registry);
                else
                    serve(fd);
            }
            answerDue();
        }
        return 0;
    }

  private:
    void watch(int fd, unsigned events, int op) {
        epoll_event ev{};
        ev.events = events;
        ev.data.fd = fd;
        ::epoll_ctl(FEpoll, op, fd, &ev);
    }

    Registry* listenerOf(int fd) const {
        for (Registry* r : FRegistries)
            if (r->listenFd == fd) return r;
        return nullptr;
    }

    // Until the next answer is due, to the microsecond (a millisecond's rounding on every
    // answer would lengthen the delay); forever (null) when none is.
    const timespec* untilDue(timespec& wait) const {
        if (FDue.empty()) return nullptr;
        const long long left = std::max(0LL, FDue.front().atUs - nowUs());
        wait.tv_sec = static_cast<time_t>(left / 1000000);
        wait.tv_nsec = static_cast<long>(left % 1000000) * 1000;
        return &wait;
    }

    void accept(Registry& registry) {
        for (;;) {
            const int fd =
                ::accept4(registry.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return; // EAGAIN, or a connection that went away before accept
            if (static_cast<std::size_t>(fd) >= FConns.size())
                FConns.resize(static_cast<std::size_t>(fd) * 2);
            Connection& c = FConns[static_cast<std::size_t>(fd)];
            const unsigned generation = c.generation + 1;
            c = Connection{};
            c.open = true;
            c.generation = generation;
            c.registry = &registry;
            if (FProtocol == Protocol::Whois) { // a WHOIS connection holds a place until closed
                ++registry.busy;
                c.counted = true;
            }
            watch(fd, EPOLLIN, EPOLL_CTL_ADD);
        }
    }

    void close(int fd) {
        Connection& c = FConns[static_cast<std::size_t>(fd)];
        release(c);
        ::epoll_ctl(FEpoll, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        c.open = false;
    }

    void release(Connection& c) {
        if (c.counted) --c.registry->busy;
        c.counted = false;
    }

    void serve(int fd) {
        Connection& c = FConns[static_cast<std::size_t>(fd)];
        if (!c.open) return;
        if (!c.out.empty()) { // a reply that did not fit at once; the socket is writable now
            flush(fd);
            return;
        }
        char buffer[4096];
        const ssize_t r = ::recv(fd, buffer, sizeof buffer, 0);
        if (r < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (r <= 0) { // the peer closed (or failed), before or after its query
            close(fd);
            return;
        }
        if (c.in.size() < kMaxQuery) c.in.append(buffer, static_cast<std::size_t>(r));
        if (c.query.empty()) takeQuery(fd);
    }

    // A whole query in the buffer becomes the one being answered.
    void takeQuery(int fd) {
        Connection& c = FConns[static_cast<std::size_t>(fd)];
        std::string name;
        if (FProtocol == Protocol::Whois || !c.registry->wording) {
            std::size_t lf = c.in.find('\n');
            if (lf == std::string::npos && c.in.size() < kMaxQuery) return;
            if (lf == std::string::npos) lf = c.in.size();
            std::string_view line(c.in.data(), lf);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // The name is the last word: "-T dn,ace name.de" asks for name.de.
            const std::size_t space = line.rfind(' ');
            name = std::string(space == std::string_view::npos ? line : line.substr(space + 1));
            c.in.clear();
            c.closeAfter = true;
        } else {
            const std::size_t end = c.in.find("\r\n\r\n");
            if (end == std::string::npos) return;
            const std::string_view head(c.in.data(), end);
            const std::size_t sp = head.find(' ');
            const std::size_t sp2 = head.find(' ', sp + 1);
            const std::string_view target = head.substr(sp + 1, sp2 - sp - 1);
            name = std::string(target.substr(target.rfind('/') + 1));
            c.closeAfter = head.find("\r\nConnection: close") != std::string_view::npos;
            c.in.erase(0, end + 4);
        }
        if (name.empty()) name = "-";
        c.query = name;
        if (FSilent) {
            std::printf("query %s\n", name.c_str());
            std::fflush(stdout);
            return;
        }
        Registry& registry = *c.registry;
        // A WHOIS connection took its place when it was accepted; an RDAP request takes one
        // now, while it is answered, so an idle kept-alive connection holds none.
        if (!c.counted && (FAtOnce <= 0 || registry.busy < FAtOnce)) {
            ++registry.busy;
            c.counted = true;
        }
        if (FAtOnce > 0 && (!c.counted || registry.busy > FAtOnce)) {
            ++registry.limited;
            reply(fd, limitReply(registry, name));
            return;
        }
        if (FDelayMs <= 0 || !registry.wording) {
            answer(fd);
            return;
        }
        FDue.push_back({nowUs() + FDelayMs * 1000LL, fd, c.generation});
    }

    void answerDue() {
        const long long now = nowUs();
        while (!FDue.empty() && FDue.front().atUs <= now) {
            const Due due = FDue.front();
            FDue.pop_front();
            const Connection& c = FConns[static_cast<std::size_t>(due.fd)];
            if (c.open && c.generation == due.generation) answer(due.fd);
        }
    }

    void answer(int fd) {
        Connection& c = FConns[static_cast<std::size_t>(fd)];
        ++c.registry->answered;
        reply(fd, answerFor(*c.registry, c.query));
    }

    std::string limitReply(const Registry& registry, const std::string& name) const {
        if (FProtocol == Protocol::Whois) return withName(registry.wording->limit, name) + "\r\n";
        return http("429 Too Many Requests", "Retry-After: 1\r\n",
                    R"({"errorCode":429,"title":"Too Many Requests"})");
    }

    std::string answerFor(const Registry& registry, const std::string& name) const {
        const bool free = isFree(name);
        if (!registry.wording) return plainAnswer(name);
        if (FProtocol == Protocol::Rdap) {
            if (free)
                return http(
                    "404 Not Found", "",
                    R"({"rdapConformance":["rdap_level_0"],"errorCode":404,"title":"Not Found"})");
            return http(
                "200 OK", "",
                R"({"rdapConformance":["rdap_level_0"],"objectClassName":"domain","ldhName":")" +
                    name +
                    R"(","status":["active"],"events":[{"eventAction":"registration","eventDate":"1999-04-01T00:00:00Z"}]})");
        }
        std::string text = "% Loopback registry for ." + registry.tld +
                           "; the data is for the benchmark only.\r\n\r\n";
        if (free) return text + withName(registry.wording->notFound, name) + "\r\n";
        return text + registry.wording->recordKey + name +
               "\r\nRegistrar: Example Registrar, Inc.\r\n"
               "Creation Date: 1999-04-01T00:00:00Z\r\n"
               "Name Server: ns1.example.net\r\n";
    }

    static std::string plainAnswer(const std::string& name) {
        if (isFree(name)) return "No match for " + name + ".\r\n";
        return "Domain Name: " + name +
               "\r\n"
               "Registry Domain ID: 2336799_DOMAIN_BENCH-VRSN\r\n"
               "Registrar WHOIS Server: whois.registrar.example\r\n"
               "Registrar URL: http://www.registrar.example\r\n"
               "Updated Date: 2024-08-14T07:01:44Z\r\n"
               "Creation Date: 1995-08-14T04:00:00Z\r\n"
               "Registry Expiry Date: 2030-08-13T04:00:00Z\r\n"
               "Registrar: Example Registrar, Inc.\r\n"
               "Domain Status: clientTransferProhibited\r\n";
    }

    static std::string http(const char* status, const char* headers, const std::string& body) {
        return std::string("HTTP/1.1 ") + status +
               "\r\nContent-Type: application/rdap+json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n" + headers + "\r\n" + body;
    }

    void reply(int fd, std::string text) {
        Connection& c = FConns[static_cast<std::size_t>(fd)];
        c.out = std::move(text);
        c.sent = 0;
        flush(fd);
    }

    // Sends what is left; once the reply is out, closes (WHOIS) or takes the next request.
    void flush(int fd) {
        Connection& c = FConns[static_cast<std::size_t>(fd)];
        while (c.sent < c.out.size()) {
            const ssize_t n =
                ::send(fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                watch(fd, EPOLLOUT, EPOLL_CTL_MOD);
                return;
            }
            if (n < 0) break; // the peer is gone
            c.sent += static_cast<std::size_t>(n);
        }
        if (c.closeAfter || c.sent < c.out.size()) {
            close(fd);
            return;
        }
        release(c);
        c.out.clear();
        c.query.clear();
        watch(fd, EPOLLIN, EPOLL_CTL_MOD);
        takeQuery(fd); // a request that came before this answer went out
    }

    Protocol FProtocol;
    int FDelayMs;
    int FAtOnce;
    bool FSilent;
    int FEpoll = -1;
    std::vector<Registry*> FRegistries;
    std::vector<Connection> FConns;
    std::deque<Due> FDue; // in the order they are due: the delay is the same for all
};

int usage() {
    std::fputs(
        "usage: registry_mesh [--whois | --rdap] [--delay-ms N] [--at-once N] [--tlds LIST]\n"
        "       registry_mesh --plain [--silent]\n",
        stderr);
    return 2;
}

const Wording* wordingOf(std::string_view tld) {
    for (const Wording& w : kWordings)
        if (tld == w.tld) return &w;
    return &kGeneric;
}

} // namespace

int main(int argc, char** argv) {
    Protocol protocol = Protocol::Whois;
    int delayMs = 50;
    int atOnce = 2;
    bool plain = false;
    bool silent = false;
    std::string tlds = "org,de,pl,cz,dk,fr,nz,xyz";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--whois")
            protocol = Protocol::Whois;
        else if (arg == "--rdap")
            protocol = Protocol::Rdap;
        else if (arg == "--plain")
            plain = true;
        else if (arg == "--silent")
            silent = plain = true;
        else if (arg == "--delay-ms" && hasValue)
            delayMs = std::atoi(argv[++i]);
        else if (arg == "--at-once" && hasValue)
            atOnce = std::atoi(argv[++i]);
        else if (arg == "--tlds" && hasValue)
            tlds = argv[++i];
        else
            return usage();
    }

    struct sigaction sa {};
    sa.sa_handler = onSignal; // no SA_RESTART: epoll_wait must return on a signal
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    std::deque<Registry> registries; // addresses stay put as it grows
    if (plain) {
        registries.emplace_back();
        atOnce = 0;
    } else {
        for (std::size_t start = 0; start <= tlds.size();) {
            std::size_t comma = tlds.find(',', start);
            if (comma == std::string::npos) comma = tlds.size();
            const std::string tld = tlds.substr(start, comma - start);
            start = comma + 1;
            if (tld.empty()) {
                std::fputs("registry_mesh: an empty TLD in --tlds\n", stderr);
                return 2;
            }
            Registry& registry = registries.emplace_back();
            registry.wording = wordingOf(tld);
            registry.tld = tld;
        }
    }
    Mesh mesh(plain ? Protocol::Whois : protocol, delayMs, atOnce, silent);
    for (Registry& r : registries) {
        if (!mesh.listen(r)) {
            std::perror("registry_mesh: bind/listen");
            return 1;
        }
        if (r.wording)
            std::printf("%s %u\n", r.tld.c_str(), r.port);
        else
            std::printf("%u\n", r.port);
    }
    std::printf("\n");
    std::fflush(stdout);
    const int rc = mesh.run();
    for (const Registry& r : registries)
        std::fprintf(stderr, "%s answered %lu limited %lu\n", r.wording ? r.tld.c_str() : "plain",
                     r.answered, r.limited);
    return rc;
}
