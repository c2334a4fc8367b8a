// SPDX-License-Identifier: MIT
// Any bytes as the answer of an HTTP server. A peer thread on 127.0.0.1 reads the request,
// sends the bytes line by line and closes; TagHTTP::Execute reads them through the socket
// layer exactly as it reads a real server. One component serves every run, as the main
// window's does. The outcome must be what a plain reading of the same bytes gives: the
// header lines up to the empty one, the status code, the body framed by chunks, by
// Content-Length or by the close, or the error those bytes call for (with the previous
// answer's body still in place when the header block fails). The peer always closes, so
// nothing may end in a time-out either.
#include "exception.h"
#include "httpclient.h"
#include "socketcomponent.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// ---- the peer ----------------------------------------------------------------------------

// One connection at a time, served by a thread of its own so that the main thread stays
// free to run the component's waits. It lives until the process ends.
class Peer {
  public:
    Peer() {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(FListen, 16) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("fuzz_http_response: loopback listener");
            std::exit(1);
        }
        FPort = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    std::uint16_t port() const { return FPort; }
    // The bytes the next connection is answered with.
    void setReply(std::string reply) {
        std::lock_guard guard(FLock);
        FReply = std::move(reply);
    }

  private:
    // Waits for the socket to become readable; false after a few seconds, when the client
    // has given up on this connection.
    static bool readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        int n = 0;
        do
            n = ::poll(&p, 1, 5000);
        while (n < 0 && errno == EINTR);
        return n > 0;
    }

    // Up to the empty line that ends the request, without holding more than its last bytes.
    static void readRequest(int fd) {
        char block[1024];
        std::uint32_t last4 = 0;
        while (readable(fd)) {
            const ssize_t n = ::recv(fd, block, sizeof block, 0);
            if (n <= 0) return;
            for (ssize_t i = 0; i < n; ++i) {
                last4 = last4 << 8 | static_cast<unsigned char>(block[i]);
                if (last4 == 0x0D0A0D0A) return;
            }
        }
    }

    // Line by line, so that the component also meets lines split over several arrivals.
    static void sendLines(int fd, std::string_view reply) {
        while (!reply.empty()) {
            const std::size_t lf = reply.find('\n');
            std::string_view piece = reply.substr(0, lf == std::string_view::npos ? lf : lf + 1);
            reply.remove_prefix(piece.size());
            while (!piece.empty()) {
                const ssize_t n = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return; // the client closed early, after an error of its own
                piece.remove_prefix(static_cast<std::size_t>(n));
            }
        }
    }

    void serve() {
        for (;;) {
            const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // Copied into a buffer kept from one connection to the next: whatever it
            // allocates, it does while the run that owns the connection is going on.
            {
                std::lock_guard guard(FLock);
                FSending.assign(FReply);
            }
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            readRequest(fd);
            sendLines(fd, FSending);
            ::shutdown(fd, SHUT_WR);
            // Until the client closes its side, then without TIME_WAIT: hundreds of
            // connections a second would otherwise use up the loopback ports.
            char block[1024];
            while (readable(fd) && ::recv(fd, block, sizeof block, 0) > 0) {
            }
            const linger abort{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            ::close(fd);
        }
    }

    int FListen = -1;
    std::uint16_t FPort = 0;
    std::mutex FLock;
    std::string FReply;
    std::string FSending;
};

Peer* gPeer = nullptr;
TagHTTP* gHttp = nullptr;

// ---- what the bytes call for -------------------------------------------------------------

struct Outcome {
    std::string error; // "<class>: <message>", empty when Execute returned
    int status = -1;
    std::vector<std::string> headers;
    std::string body;
};

std::string errorText(const char* kind, const Exception& e) {
    return std::string(kind) + ": " + e.Message();
}

// The bytes as ReadLine and ReceiveToStream take them from a peer that closes after them.
class Bytes {
  public:
    explicit Bytes(std::string_view bytes) : FRest(bytes) {}

    // A line without its line end, or the empty text when the close comes inside the line;
    // false with the error for a zero byte or a line too long for the line buffer.
    bool line(std::string& out, std::string& error) {
        std::string buffer;
        while (!FRest.empty()) {
            const char c = FRest.front();
            FRest.remove_prefix(1);
            if (c == '\0') {
                error = "ESocketError: Line contains a zero byte";
                return false;
            }
            buffer += c;
            if (c == '\n') {
                while (!buffer.empty() && (buffer.back() == '\r' || buffer.back() == '\n'))
                    buffer.pop_back();
                out = buffer;
                return true;
            }
            if (buffer.size() >= static_cast<std::size_t>(kMaxLineBytes)) {
                error = "ESocketError: Line too long";
                return false;
            }
        }
        out.clear();
        return true;
    }

    // count bytes, or all that are left for a negative count.
    std::string take(int count) {
        const std::size_t n =
            count < 0 ? FRest.size() : std::min(FRest.size(), static_cast<std::size_t>(count));
        std::string out(FRest.substr(0, n));
        FRest.remove_prefix(n);
        return out;
    }

  private:
    std::string_view FRest;
};

std::string trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return std::string(s);
}

// An optional sign and decimal digits within signed 32 bits, or -1.
int signedDecimal(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return -1;
    unsigned long long magnitude = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    if (ec != std::errc() || magnitude > (negative ? 2147483648ull : 2147483647ull)) return -1;
    return static_cast<int>(negative ? -static_cast<long long>(magnitude)
                                     : static_cast<long long>(magnitude));
}

int statusOf(const std::string& statusLine) {
    const std::size_t blank = statusLine.find(' ');
    if (blank == std::string::npos) return -1;
    const std::string rest = trim(std::string_view(statusLine).substr(blank + 1));
    return signedDecimal(trim(std::string_view(rest).substr(0, rest.find(' '))));
}

int contentLengthOf(std::string_view value) {
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    return signedDecimal(value);
}

int chunkSizeOf(std::string_view line) {
    if (line.empty() || line.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        return -1;
    unsigned long long value = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value, 16);
    if (ec != std::errc() || value > 0xFFFFFFFFull) return -1;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

bool field(const std::vector<std::string>& headers, const char* name, std::string& value,
           std::string& error) {
    TmsHeaders list;
    list.Strings = headers;
    try {
        value = list.FieldValue(name);
        return true;
    } catch (const EInOutError& e) {
        error = errorText("EInOutError", e);
        return false;
    }
}

Outcome expected(std::string_view reply, const std::string& previousBody) {
    Outcome e;
    Bytes bytes(reply);
    // A failure in the header block comes before the body is cleared.
    e.body = previousBody;
    // With nothing to read the close may be seen before the first line; the block then
    // stays empty instead of holding one empty line (compare() allows both).
    if (!reply.empty()) {
        std::size_t kept = 0;
        std::string line;
        do {
            if (!bytes.line(line, e.error)) return e;
            kept += line.size();
            if (kept > kMaxHeaderBytes) {
                e.error = "ESocketError: Header block exceeds the size limit of 64 KiB";
                return e;
            }
            e.headers.push_back(line);
        } while (!line.empty());
    }
    e.status = e.headers.empty() ? -1 : statusOf(e.headers[0]);
    e.body.clear();

    std::string coding;
    if (!field(e.headers, "Transfer-Encoding", coding, e.error)) return e;
    for (char& c : coding)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (coding.find("chunked") != std::string::npos) {
        for (;;) {
            std::string line;
            if (!bytes.line(line, e.error) || (line.empty() && !bytes.line(line, e.error)))
                return e;
            const int size = chunkSizeOf(line);
            if (size <= 0) break;
            e.body += bytes.take(size);
        }
    } else {
        std::string length;
        if (!field(e.headers, "Content-Length", length, e.error)) return e;
        e.body = bytes.take(contentLengthOf(length));
    }
    return e;
}

// ---- what the component does -------------------------------------------------------------

Outcome observed(const std::string& reply) {
    gPeer->setReply(reply);
    TagHTTP& http = *gHttp;
    Outcome o;
    try {
        o.status = http.Execute();
        if (http.ResponseBody().Position() != 0) o.error = "body not rewound";
    } catch (const ETimedOutError& e) {
        o.error = errorText("ETimedOutError", e);
    } catch (const ECanceledError& e) {
        o.error = errorText("ECanceledError", e);
    } catch (const ESocketError& e) {
        o.error = errorText("ESocketError", e);
    } catch (const EInOutError& e) {
        o.error = errorText("EInOutError", e);
    } catch (const Exception& e) {
        o.error = errorText("Exception", e);
    }
    if (http.HasSocket()) o.error += " (socket left open)";
    o.headers = http.ResponseHeaders().Strings;
    o.body = http.ResponseBody().Data();
    return o;
}

void show(const char* label, const Outcome& o) {
    std::fprintf(stderr, "%s: error \"%s\", status %d, %zu header lines, body of %zu bytes\n",
                 label, o.error.c_str(), o.status, o.headers.size(), o.body.size());
    for (const std::string& h : o.headers)
        std::fprintf(stderr, "  header \"%s\"\n", h.c_str());
}

void compare(std::string_view reply, const Outcome& want, const Outcome& got) {
    const bool headersMatch = got.headers == want.headers ||
                              (reply.empty() && got.headers == std::vector<std::string>{""});
    if (got.error == want.error && (!want.error.empty() || got.status == want.status) &&
        headersMatch && got.body == want.body)
        return;
    show("expected", want);
    show("observed", got);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The socket layer needs an event loop on this thread; it is never torn down, as the
    // fuzzer ends the process from inside a run.
    static int appArgc = 1;
    static char* appArgv[] = {(*argv)[0], nullptr};
    (void)argc;
    new QCoreApplication(appArgc, appArgv);
    gPeer = new Peer;
    gHttp = new TagHTTP;
    gHttp->SetWinsockLoaded(true);
    gHttp->SetTimeOut(1);
    gHttp->SetURL("http://127.0.0.1:" + std::to_string(gPeer->port()) + "/w?x");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Far below the reply limit of the socket component, which its own tests cover.
    if (size > 64 * 1024) return -1;
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const std::string previousBody = gHttp->ResponseBody().Data();
    const Outcome got = observed(reply);
    // Notifications still queued for the closed socket are dropped now, so that each run
    // frees what it allocated and the fuzzer's leak check stays quiet and cheap.
    QCoreApplication::processEvents();
    compare(reply, expected(reply, previousBody), got);
    return 0;
}
