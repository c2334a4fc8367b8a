// SPDX-License-Identifier: MIT
#include "socketapi.h"

#include "exception.h"
#include "modules.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

// <netinet/in.h> may bring the macro back; this file defines and uses its own.
#ifdef htons
#undef htons
#endif

namespace ws {
namespace {

// Offers Winsock-style calls on top of POSIX TCP sockets and Qt, and reports progress as window
// messages. A socket handle leads to its state in one shared layer; WSAAsyncSelect adds two
// notifiers, whose callbacks find the state again by handle and post FD_ events. A name lookup is
// recorded as a request, completed from the event loop by laying the entry out in the caller's
// buffer, and removed before its answer is posted. The function table at the end makes the calls
// loadable by name.
thread_local int tLastError = 0;

// Lets a caller record the error and leave in one statement; socket() ignores the result, because
// it returns INVALID_SOCKET instead.
int fail(int code) {
    tLastError = code;
    return SOCKET_ERROR;
}
// errno to the Winsock code of the same meaning.
int fromErrno(int e) {
    struct Code {
        int error;
        int code;
    };
    // Several errors may share a code: EPIPE and ECONNRESET both become 10054, so a caller sees
    // one kind of reset whether it was sending or receiving.
    static constexpr Code codes[] = {
        {EINTR, 10004},           {EBADF, 10038},           {EACCES, 10013},
        {EPERM, 10013},           {EFAULT, 10014},          {EINVAL, 10022},
        {EMFILE, 10024},          {ENFILE, 10024},          {EAGAIN, 10035},
        {EINPROGRESS, 10035}, // a non-blocking connect under way would block as well
        {EALREADY, 10037},        {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039},
        {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},
        {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
        {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},
        {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},        {ENETUNREACH, 10051},
        {ENETRESET, 10052},       {ECONNABORTED, 10053},    {ECONNRESET, 10054},
        {EPIPE, 10054}, // sending after the peer reset; we never shut down ourselves
        {ENOBUFS, 10055},         {ENOMEM, 10055},          {EISCONN, 10056},
        {ENOTCONN, 10057},        {ESHUTDOWN, 10058},       {ETOOMANYREFS, 10059},
        {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061},    {ELOOP, 10062},
        {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},       {EHOSTUNREACH, 10065},
        {ENOTEMPTY, 10066},       {EUSERS, 10068},          {EDQUOT, 10069},
        {ESTALE, 10070},          {EREMOTE, 10071},
    };
    if (e == EWOULDBLOCK) return 10035; // the same as EAGAIN where the two differ
    for (const Code& c : codes)
        if (c.error == e) return c.code;
    // An error without a row must still give a Winsock code, never the raw errno number.
    return WSAEINVAL;
}

// A socket is idle, connecting or connected; the last two flags are never set together. Both
// notifiers are made by the first WSAAsyncSelect, so code that has seen async set may use them
// without a null test.
struct SocketState {
    int fd = -1;
    HWND window = 0;
    UINT msg = 0;
    long events = 0;
    bool async = false;      // WSAAsyncSelect made it non-blocking
    bool connecting = false; // a non-blocking connect is under way
    bool connected = false;
    bool closeReported = false; // FD_CLOSE went out; nothing more is read from it
    bool writeWanted = false;   // a send would block: FD_WRITE when there is room again
    int pendingError = 0;       // a reset the read notifier saw, handed to the next recv
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;
};

// The buffer belongs to the caller and must stay valid until the answer is posted or the request
// is cancelled. The two names are copied, so the caller's strings may go at once.
struct Request {
    bool host = true;
    HWND window = 0;
    UINT msg = 0;
    char* buf = nullptr;
    int buflen = 0;
    int lookupId = -1; // QHostInfo's id of a host lookup
    std::string name;
    std::string proto;
};

// Main thread only, as the socket component is; nothing here is locked.
struct Layer {
    std::map<SOCKET, SocketState> sockets;
    SOCKET nextSocket = 0x100;
    std::map<HANDLE, Request> requests;
    HANDLE nextRequest = 0;
    // Counts WSAStartup calls not yet matched by WSACleanup; the layer is torn down when it
    // returns to 0.
    int startups = 0;
    QPointer<QObject> context; // receives lookup results on the main thread
};

Layer& layer() {
    // Never destroyed: a lookup result or a notifier may still arrive while statics go.
    static Layer* l = new Layer;
    return *l;
}

// Made on first use as a child of the application. When the application goes, the QPointer turns
// null and a later one gets a new object; without any application the result is null.
QObject* context() {
    Layer& l = layer();
    if (!l.context) {
        auto* app = QCoreApplication::instance();
        if (!app) return nullptr;
        l.context = new QObject(app);
    }
    return l.context.data();
}

// The pointer stays valid while other sockets come and go, because map nodes do not move; closing
// this socket ends it.
SocketState* find(SOCKET s) {
    auto& sockets = layer().sockets;
    const auto it = sockets.find(s);
    return it == sockets.end() ? nullptr : &it->second;
}

// An event outside the socket's mask is dropped, not kept for a later WSAAsyncSelect. The socket
// handle travels as wParam.
void post(SOCKET s, const SocketState& st, long event, int error) {
    if (st.events & event)
        PostMessage(st.window, st.msg, s,
                    makeSelectLParam(static_cast<unsigned>(event), static_cast<unsigned>(error)));
}

// The one place that turns the reader on. The test of closeReported matters because a socket at
// its end stays readable, so an armed notifier would fire without pause.
void armReader(SocketState& st) {
    if (st.reader && st.connected && !st.closeReported && (st.events & (FD_READ | FD_CLOSE)))
        st.reader->setEnabled(true);
}

// The posting order is part of the behaviour: the window learns of the connection first, then that
// it may send, and only afterwards can data be reported.
void onConnected(SOCKET s, SocketState& st) {
    st.connected = true;
    post(s, st, FD_CONNECT, 0);
    post(s, st, FD_WRITE, 0);
    armReader(st);
}

void onWritable(SOCKET s) {
    SocketState* st = find(s);
    if (!st) return;
    // One shot: a socket with free send space is writable nearly all the time, so a notifier left
    // on would keep waking the event loop.
    st->writer->setEnabled(false);
    if (st->connecting) {
        // Cleared whatever the outcome, so connect may be called again after a failure.
        st->connecting = false;
        // Writable only means that the attempt has ended; SO_ERROR tells how, with 0 for success.
        // If the query itself fails, its errno is reported instead.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(st->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error != 0)
            post(s, *st, FD_CONNECT, fromErrno(error));
        else
            onConnected(s, *st);
    } else if (st->writeWanted) {
        // The next FD_WRITE needs another send that would block.
        st->writeWanted = false;
        post(s, *st, FD_WRITE, 0);
    }
}

void onReadable(SOCKET s) {
    SocketState* st = find(s);
    if (!st) return;
    char byte;
    // Peeking one byte tells the three cases apart and leaves the data for recv: 1 means data, 0
    // an orderly end, and -1 with ECONNRESET leads to FD_CLOSE with 10054.
    const ssize_t n = ::recv(st->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return; // nothing after all; stay armed
    // Quiet until the next recv (FD_READ) or for good (FD_CLOSE), as Winsock re-enables.
    st->reader->setEnabled(false);
    if (n > 0) {
        post(s, *st, FD_READ, 0);
    } else if (n == 0) {
        // Keeps armReader from turning the notifier on again.
        st->closeReported = true;
        post(s, *st, FD_CLOSE, 0);
    } else {
        // The peek consumed the socket's error: keep it for the recv that follows.
        st->pendingError = fromErrno(errno);
        st->closeReported = true;
        post(s, *st, FD_CLOSE, st->pendingError);
    }
}

// Lays an entry out in the caller's buffer: the record at the start, its texts and arrays
// behind it. Returns the length needed; nothing is written when it does not fit.
class Layout {
  public:
    // A negative length counts as 0, so no entry fits.
    Layout(char* buf, int buflen)
        : FBuf(buf), FLen(buflen < 0 ? 0 : static_cast<std::size_t>(buflen)) {}
    // Goes on counting past the end of the buffer, so that used() gives the full length needed
    // even when fits() is false. It must run for every part before anything is written.
    std::size_t reserve(std::size_t bytes, std::size_t align) {
        const auto base = reinterpret_cast<std::uintptr_t>(FBuf);
        std::size_t at = FUsed;
        // Aligns the real address and not the offset, since the caller's buffer may start
        // anywhere: with a base ending in 1 and an alignment of 8, the first record lands at
        // offset 7. The length needed can therefore differ between buffers.
        while ((base + at) % align != 0)
            ++at;
        FUsed = at + bytes;
        return at;
    }
    bool fits() const { return FUsed <= FLen; }
    std::size_t used() const { return FUsed; }
    char* at(std::size_t offset) const { return FBuf + offset; }
    // Checks no bounds; callers test fits() after the last reserve and before the first put.
    void put(std::size_t offset, const void* data, std::size_t bytes) const {
        std::memcpy(FBuf + offset, data, bytes);
    }

  private:
    char* FBuf;
    std::size_t FLen;
    std::size_t FUsed = 0;
};

// Answers a host lookup with exactly one message: an error, the length needed, or the finished
// entry. A handle no longer on record is ignored, which is how a cancelled lookup stays silent.
void completeHost(HANDLE handle, const QHostInfo& info) {
    Layer& l = layer();
    const auto it = l.requests.find(handle);
    if (it == l.requests.end()) return; // cancelled
    // Copied because the erase destroys the original. From here on a cancel fails with WSAEINVAL,
    // although the answer may still be waiting in the queue.
    const Request r = it->second;
    l.requests.erase(it);

    std::vector<std::uint32_t> addresses; // network byte order
    for (const QHostAddress& a : info.addresses()) {
        bool ok = false;
        const quint32 v4 = a.toIPv4Address(&ok);
        // The protocol is tested too, since Qt also converts IPv4-mapped IPv6 addresses. Qt gives
        // host byte order, while the entry holds network order.
        if (ok && a.protocol() == QAbstractSocket::IPv4Protocol) addresses.push_back(htonl(v4));
    }
    // A name that resolves to IPv6 addresses alone is no lookup error for Qt, but it ends as
    // WSANO_DATA here because the list is empty.
    int error = 0;
    if (info.error() == QHostInfo::HostNotFound)
        error = WSAHOST_NOT_FOUND;
    else if (info.error() != QHostInfo::NoError)
        error = WSATRY_AGAIN;
    else if (addresses.empty())
        error = WSANO_DATA;
    if (error != 0) {
        PostMessage(r.window, r.msg, handle, makeSelectLParam(0, static_cast<unsigned>(error)));
        return;
    }

    Layout out(r.buf, r.buflen);
    const std::size_t entry = out.reserve(sizeof(hostent_), alignof(hostent_));
    const std::size_t name = out.reserve(r.name.size() + 1, 1);
    const std::size_t aliases = out.reserve(sizeof(char*), alignof(char*));
    // One slot more than there are addresses, for the closing null: two addresses take three
    // pointers here and 8 bytes in the block after it.
    const std::size_t list = out.reserve(sizeof(char*) * (addresses.size() + 1), alignof(char*));
    const std::size_t data = out.reserve(4 * addresses.size(), 4);
    // All or nothing: the buffer is left untouched, and the length goes out with the error so that
    // the caller can try again with a larger one.
    if (!out.fits()) {
        PostMessage(r.window, r.msg, handle,
                    makeSelectLParam(static_cast<unsigned>(out.used()), WSAENOBUFS));
        return;
    }
    // The entry carries the name that was asked for, not one taken from the lookup result.
    out.put(name, r.name.c_str(), r.name.size() + 1);
    char* none = nullptr;
    out.put(aliases, &none, sizeof none);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        out.put(data + 4 * i, &addresses[i], 4);
        // The pointers lead into the caller's buffer itself, so the entry cannot be moved or
        // copied elsewhere as plain bytes.
        char* p = out.at(data + 4 * i);
        out.put(list + i * sizeof(char*), &p, sizeof p);
    }
    out.put(list + addresses.size() * sizeof(char*), &none, sizeof none);
    hostent_ h{};
    h.h_name = out.at(name);
    h.h_aliases = reinterpret_cast<char**>(out.at(aliases));
    h.h_addrtype = AF_INET_;
    h.h_length = 4;
    h.h_addr_list = reinterpret_cast<char**>(out.at(list));
    out.put(entry, &h, sizeof h);
    PostMessage(r.window, r.msg, handle, makeSelectLParam(static_cast<unsigned>(out.used()), 0));
}

// The counterpart of completeHost for services: it takes the request off the record, looks it up
// on the spot and posts one answer.
void completeService(HANDLE handle) {
    Layer& l = layer();
    const auto it = l.requests.find(handle);
    if (it == l.requests.end()) return; // cancelled
    const Request r = it->second;
    l.requests.erase(it);

    servent found{};
    servent* result = nullptr;
    // Holds the texts that the result points to, so they are copied before the function ends. An
    // entry too large for it makes the call fail and is reported as WSANO_DATA.
    char scratch[4096];
    // A null protocol matches any. A service that is not found may return 0 with a null result, so
    // both are tested.
    if (::getservbyname_r(r.name.c_str(), r.proto.empty() ? nullptr : r.proto.c_str(), &found,
                          scratch, sizeof scratch, &result) != 0 ||
        !result) {
        PostMessage(r.window, r.msg, handle, makeSelectLParam(0, WSANO_DATA));
        return;
    }
    // This is the entry's official name, which differs from the requested one when that was an
    // alias.
    const std::string sname = result->s_name ? result->s_name : r.name;
    const std::string sproto = result->s_proto ? result->s_proto : r.proto;

    Layout out(r.buf, r.buflen);
    const std::size_t entry = out.reserve(sizeof(servent_), alignof(servent_));
    const std::size_t name = out.reserve(sname.size() + 1, 1);
    // Room for the closing null alone: the alias list is handed out empty.
    const std::size_t aliases = out.reserve(sizeof(char*), alignof(char*));
    const std::size_t proto = out.reserve(sproto.size() + 1, 1);
    if (!out.fits()) {
        PostMessage(r.window, r.msg, handle,
                    makeSelectLParam(static_cast<unsigned>(out.used()), WSAENOBUFS));
        return;
    }
    out.put(name, sname.c_str(), sname.size() + 1);
    char* none = nullptr;
    out.put(aliases, &none, sizeof none);
    out.put(proto, sproto.c_str(), sproto.size() + 1);
    servent_ s{};
    s.s_name = out.at(name);
    s.s_aliases = reinterpret_cast<char**>(out.at(aliases));
    s.s_port = static_cast<short>(result->s_port); // already in network byte order
    s.s_proto = out.at(proto);
    out.put(entry, &s, sizeof s);
    PostMessage(r.window, r.msg, handle, makeSelectLParam(static_cast<unsigned>(out.used()), 0));
}

// Skips 0, which means failure to callers, and after a wraparound any handle still in use.
HANDLE newRequest(Request r) {
    Layer& l = layer();
    do
        ++l.nextRequest;
    while (l.nextRequest == 0 || l.requests.count(l.nextRequest));
    l.requests.emplace(l.nextRequest, std::move(r));
    return l.nextRequest;
}

// The notifiers go before the descriptor; otherwise they would watch a closed number, which the
// system may already have given to another file.
void closeSocketState(SocketState& st) {
    st.reader.reset();
    st.writer.reset();
    ::close(st.fd);
}

} // namespace

// Reports failure by its result alone and leaves the last error unchanged.
int WSAStartup(WORD wVersionRequired, WSADATA* lpWSAData) {
    if (!lpWSAData) return WSAEFAULT;
    // Only this exact version is accepted; a higher one is refused, not negotiated down.
    if (wVersionRequired != 0x0101) return WSAVERNOTSUPPORTED;
    *lpWSAData = WSADATA{};
    lpWSAData->wVersion = 0x0101;
    lpWSAData->wHighVersion = 0x0101;
    // Copying one byte less than the field holds keeps the zero byte set by the reset above.
    std::strncpy(lpWSAData->szDescription, "POSIX sockets", sizeof lpWSAData->szDescription - 1);
    std::strncpy(lpWSAData->szSystemStatus, "Running", sizeof lpWSAData->szSystemStatus - 1);
    lpWSAData->iMaxSockets = 32767;
    lpWSAData->iMaxUdpDg = 65467;
    ++layer().startups;
    return 0;
}

// Only the call matching the first WSAStartup closes the sockets and drops the lookups; earlier
// ones just count down, and one too many fails.
int WSACleanup() {
    Layer& l = layer();
    if (l.startups <= 0) return fail(WSANOTINITIALISED);
    if (--l.startups == 0) {
        for (auto& [s, st] : l.sockets)
            closeSocketState(st);
        l.sockets.clear();
        for (auto& [h, r] : l.requests)
            if (r.host && r.lookupId >= 0) QHostInfo::abortHostLookup(r.lookupId);
        // A completion already queued then finds no request and posts nothing.
        l.requests.clear();
    }
    return 0;
}

// Successful calls do not reset the code, so it has a meaning only directly after a failure.
int WSAGetLastError() {
    return tLastError;
}

namespace {
// Checks the arguments of an asynchronous lookup and records it; 0 (with the last error
// set) when it cannot start.
HANDLE startLookup(QObject*& ctx, bool host, HWND hWnd, UINT wMsg, const char* name,
                   const char* proto, char* buf, int buflen) {
    // A length of 0 is accepted: a lookup that finds its name then answers with WSAENOBUFS and the
    // size needed.
    if (!name || !buf || buflen < 0) {
        tLastError = WSAEFAULT;
        return 0;
    }
    ctx = context();
    if (!ctx) {
        tLastError = WSASYSNOTREADY;
        return 0;
    }
    Request r;
    r.host = host;
    r.window = hWnd;
    r.msg = wMsg;
    r.buf = buf;
    r.buflen = buflen;
    r.name = name;
    // A missing protocol is kept as an empty text, which completeService turns back into null.
    r.proto = proto ? proto : "";
    return newRequest(r);
}
} // namespace

HANDLE WSAAsyncGetHostByName(HWND hWnd, UINT wMsg, const char* name, char* buf, int buflen) {
    QObject* ctx = nullptr;
    const HANDLE handle = startLookup(ctx, true, hWnd, wMsg, name, nullptr, buf, buflen);
    if (!handle) return 0;
    // The request is on record before the lookup starts, so the callback needs only the handle.
    // Passing ctx brings the result to its thread and drops it if ctx is gone by then.
    const int id =
        QHostInfo::lookupHost(QString::fromLocal8Bit(name), ctx, [handle](const QHostInfo& info) {
            guarded([&] { completeHost(handle, info); });
        });
    // Searched for again, because a request completed during the call above would no longer be on
    // record.
    const auto it = layer().requests.find(handle);
    if (it != layer().requests.end()) it->second.lookupId = id;
    return handle;
}

HANDLE WSAAsyncGetServByName(HWND hWnd, UINT wMsg, const char* name, const char* proto, char* buf,
                             int buflen) {
    QObject* ctx = nullptr;
    const HANDLE handle = startLookup(ctx, false, hWnd, wMsg, name, proto, buf, buflen);
    if (!handle) return 0;
    // The services database is a local file: look it up from the event loop, so that the
    // completion arrives like any other and a cancel before then stops it.
    QMetaObject::invokeMethod(
        ctx, [handle] { guarded([&] { completeService(handle); }); }, Qt::QueuedConnection);
    return handle;
}

int WSACancelAsyncRequest(HANDLE hAsyncTaskHandle) {
    Layer& l = layer();
    const auto it = l.requests.find(hAsyncTaskHandle);
    if (it == l.requests.end()) return fail(WSAEINVAL); // unknown, or already complete
    // A service lookup has nothing to abort; removing its request is enough to make the queued
    // completion return early.
    if (it->second.host && it->second.lookupId >= 0)
        QHostInfo::abortHostLookup(it->second.lookupId);
    l.requests.erase(it);
    return 0;
}

// Sets the window, message and event mask of a socket and makes it non-blocking for good: a later
// call with mask 0 stops the events but does not restore blocking mode.
int WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, long lEvent) {
    SocketState* st = find(s);
    if (!st) return fail(WSAENOTSOCK);
    if (!QCoreApplication::instance()) return fail(WSASYSNOTREADY);
    const int flags = ::fcntl(st->fd, F_GETFL);
    if (flags < 0 || ::fcntl(st->fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return fail(fromErrno(errno));
    st->async = true;
    st->window = hWnd;
    st->msg = wMsg;
    // The mask replaces the former one: asking for FD_READ and then for FD_WRITE leaves FD_WRITE
    // alone.
    st->events = lEvent;
    // A connected socket gets a fresh FD_WRITE below, so the old wish is settled.
    st->writeWanted = false;
    if (!st->reader) {
        st->reader = std::make_unique<QSocketNotifier>(st->fd, QSocketNotifier::Read);
        st->writer = std::make_unique<QSocketNotifier>(st->fd, QSocketNotifier::Write);
        // A QSocketNotifier made for a descriptor starts enabled, and an unconnected socket could
        // fire at once.
        st->reader->setEnabled(false);
        st->writer->setEnabled(false);
        // The callbacks capture the handle and not the state, so one that runs after the socket
        // was closed finds nothing instead of using a dead pointer.
        QObject::connect(st->reader.get(), &QSocketNotifier::activated, st->reader.get(),
                         [s] { guarded([&] { onReadable(s); }); });
        QObject::connect(st->writer.get(), &QSocketNotifier::activated, st->writer.get(),
                         [s] { guarded([&] { onWritable(s); }); });
    }
    // Both go off first, so that mask 0 silences the socket and any other mask starts again from
    // its present state.
    st->reader->setEnabled(false);
    st->writer->setEnabled(false);
    if (lEvent == 0) return 0;
    // A connect under way is finished by the writer. A connected socket may send at once, and an
    // idle one stays silent until connect.
    if (st->connecting) {
        st->writer->setEnabled(true);
    } else if (st->connected) {
        armReader(*st);
        post(s, *st, FD_WRITE, 0);
    }
    return 0;
}

int WSAIsBlocking() {
    return 0;
}

int WSACancelBlockingCall() {
    return fail(WSAEINVAL);
} // no call ever blocks in this layer

// Accepts exactly four decimal parts of one to three digits, each at most 255. "1.2.3" fails for
// want of a third dot, and "010" means ten, not an octal number.
u_long inet_addr(const char* cp) {
    if (!cp) return NONE_ADDRESS;
    unsigned char parts[4];
    const char* p = cp;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (*p != '.') return NONE_ADDRESS;
            ++p;
        }
        unsigned value = 0;
        int digits = 0;
        // Stopping after a fourth digit is enough to refuse the part and keeps value from
        // overflowing on long input.
        while (*p >= '0' && *p <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(*p - '0');
            ++p;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return NONE_ADDRESS;
        parts[i] = static_cast<unsigned char>(value);
    }
    if (*p != '\0') return NONE_ADDRESS;
    u_long address;
    std::memcpy(&address, parts, 4); // network byte order is the order of the parts
    return address;
}

u_short htons(u_short hostshort) {
    // Port 80 is 0x0050 and becomes 0x5000; the cast drops the bits that the shift moved above the
    // low 16.
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<u_short>((hostshort << 8) | (hostshort >> 8));
    else
        return hostshort;
}

// Makes TCP sockets over IPv4 only. The new socket blocks until WSAAsyncSelect changes it.
SOCKET socket(int af, int type, int protocol) {
    if (af != AF_INET_) {
        fail(10047);
        return INVALID_SOCKET;
    }
    if (type != SOCK_STREAM_) {
        fail(10044);
        return INVALID_SOCKET;
    }
    if (protocol != 0 && protocol != IPPROTO_TCP) {
        fail(10043);
        return INVALID_SOCKET;
    }
    // The close-on-exec flag keeps the descriptor out of programs started by this one.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail(fromErrno(errno));
        return INVALID_SOCKET;
    }
    Layer& l = layer();
    // Handles are counted apart from descriptors, which the system reuses at once, so a late
    // message for a closed socket does not seem to belong to a new one.
    do
        ++l.nextSocket;
    while (l.nextSocket == INVALID_SOCKET || l.sockets.count(l.nextSocket));
    l.sockets[l.nextSocket].fd = fd;
    return l.nextSocket;
}

int connect(SOCKET s, const sockaddr_* name, int namelen) {
    SocketState* st = find(s);
    if (!st) return fail(WSAENOTSOCK);
    if (!name || namelen < static_cast<int>(sizeof(sockaddr_in_))) return fail(WSAEFAULT);
    if (st->connected) return fail(10056);
    if (st->connecting) return fail(10037);
    sockaddr_in_ in;
    // Copied out as bytes, since the caller's pointer has another type and need not be aligned for
    // this one.
    std::memcpy(&in, name, sizeof in);
    if (in.sin_family != AF_INET_) return fail(10047);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Port and address pass through unchanged, so the caller must supply both in network byte
    // order.
    to.sin_port = in.sin_port;
    to.sin_addr.s_addr = in.sin_addr;
    if (::connect(st->fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
        // A connection made at once still posts its events when the socket is asynchronous;
        // otherwise the return value is the only report.
        if (st->async)
            onConnected(s, *st);
        else
            st->connected = true;
        return 0;
    }
    // Saved before another call can change errno.
    const int e = errno;
    // An interrupted connect carries on in the background, just like one in progress, so both wait
    // for the writer. The caller gets WSAEWOULDBLOCK now and the outcome with FD_CONNECT.
    if (st->async && (e == EINPROGRESS || e == EINTR)) {
        st->connecting = true;
        st->writer->setEnabled(st->events != 0);
        return fail(WSAEWOULDBLOCK);
    }
    return fail(fromErrno(e));
}

int send(SOCKET s, const char* buf, int len, int flags) {
    SocketState* st = find(s);
    if (!st) return fail(WSAENOTSOCK);
    if (len < 0 || (!buf && len > 0)) return fail(WSAEFAULT);
    // Flags other than these two are dropped. MSG_NOSIGNAL turns a write to a broken connection
    // into an error instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(st->fd, buf, static_cast<size_t>(len),
                             (flags & (MSG_OOB | MSG_DONTROUTE)) | MSG_NOSIGNAL);
    // May be less than len; sending the rest is up to the caller.
    if (n >= 0) return static_cast<int>(n);
    const int e = errno;
    if (st->async && (e == EAGAIN || e == EWOULDBLOCK)) {
        st->writeWanted = true;
        if (st->events & FD_WRITE) st->writer->setEnabled(true);
    }
    return fail(fromErrno(e));
}

// Returns the byte count, 0 at an orderly end, or SOCKET_ERROR. On an asynchronous socket each
// call that reaches the system also allows the next FD_READ.
int recv(SOCKET s, char* buf, int len, int flags) {
    SocketState* st = find(s);
    if (!st) return fail(WSAENOTSOCK);
    if (len < 0 || (!buf && len > 0)) return fail(WSAEFAULT);
    // Handed over once and before the system is asked: the peek already cleared the error there,
    // so a reset could otherwise pass for an orderly end.
    if (st->pendingError != 0) {
        const int e = st->pendingError;
        st->pendingError = 0;
        return fail(e);
    }
    const ssize_t n = ::recv(st->fd, buf, static_cast<size_t>(len), flags & (MSG_OOB | MSG_PEEK));
    // Saved first, because arming the notifier may change errno.
    const int e = errno;
    // If bytes are left over, the notifier fires again, so a partial read is followed by another
    // FD_READ.
    if (st->async) armReader(*st); // FD_READ again only after a recv, as Winsock does
    if (n >= 0) return static_cast<int>(n);
    return fail(fromErrno(e));
}

// Messages already posted for the socket are not withdrawn, so a window may still receive them for
// a handle that is now unknown.
int closesocket(SOCKET s) {
    Layer& l = layer();
    const auto it = l.sockets.find(s);
    if (it == l.sockets.end()) return fail(WSAENOTSOCK);
    closeSocketState(it->second);
    l.sockets.erase(it);
    return 0;
}

// The table erases the function types, so whoever fetches an export must cast it back to its exact
// type before calling it.
ModuleExports winsockExports() {
    return {
        {"WSAStartup", asProc(&WSAStartup)},
        {"WSACleanup", asProc(&WSACleanup)},
        {"WSAGetLastError", asProc(&WSAGetLastError)},
        {"WSAAsyncGetHostByName", asProc(&WSAAsyncGetHostByName)},
        {"WSAAsyncGetServByName", asProc(&WSAAsyncGetServByName)},
        {"WSACancelAsyncRequest", asProc(&WSACancelAsyncRequest)},
        {"WSAAsyncSelect", asProc(&WSAAsyncSelect)},
        {"WSAIsBlocking", asProc(&WSAIsBlocking)},
        {"WSACancelBlockingCall", asProc(&WSACancelBlockingCall)},
        {"inet_addr", asProc(&inet_addr)},
        {"htons", asProc(&htons)},
        {"socket", asProc(&socket)},
        {"connect", asProc(&connect)},
        {"send", asProc(&send)},
        {"recv", asProc(&recv)},
        {"closesocket", asProc(&closesocket)},
    };
}

// Has to run before the module is loaded by name; until then LoadLibraryA returns 0 for it.
void installWinsockModule() {
    installModule("wsock32.dll", winsockExports());
}

} // namespace ws
