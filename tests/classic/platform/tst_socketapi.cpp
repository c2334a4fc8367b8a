// SPDX-License-Identifier: MIT
// The socket layer behind "wsock32.dll": the Winsock 1.1 meaning the socket component relies
// on, above all the notifications and the asynchronous lookups.

#include "scriptedpeer.h"
#include "socketapi.h"

#include <QtTest>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#ifdef htons
#undef htons
#endif

namespace {

// A number in the range left to applications. Inbox records this message and ignores whatever else
// reaches its window.
constexpr UINT kMsg = WM_USER + 7;

// A message window that keeps what reaches it.
struct Inbox {
    // Winsock packs two numbers into lParam: the event in the low 16 bits and the error in the
    // high 16. A refused connect, for example, arrives as 0x274D0010, which splits into event 0x10
    // and error 10061. For a lookup the low half is the length of the result instead.
    struct Message {
        WPARAM wParam;
        LPARAM lParam;
        int event() const { return static_cast<int>(lParam & 0xFFFF); }
        int error() const { return static_cast<int>((lParam >> 16) & 0xFFFF); }
    };
    // The callback keeps a pointer to this object, so the object must stay where it is until the
    // window is gone.
    Inbox() {
        window = AllocateHWnd([this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == kMsg) got.push_back({w, l});
            return 0;
        });
    }
    ~Inbox() { DeallocateHWnd(window); }
    // A copy would share the window and destroy it a second time, while messages still went to the
    // first object.
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    // In order of arrival and with repeats, so tests can check the sequence as well as how often
    // an event came.
    QList<int> events() const {
        QList<int> e;
        for (const Message& m : got)
            e << m.event();
        return e;
    }
    // Runs the event loop while it waits, which the notifications need to get through. An event
    // that has already arrived satisfies it at once, so to wait for a repeat a test must count.
    bool waitForEvent(int event, int ms = 5000) const {
        return QTest::qWaitFor([&] { return events().contains(event); }, ms);
    }
    HWND window = 0;
    std::vector<Message> got;
};

ws::sockaddr_ loopback(std::uint16_t port) {
    ws::sockaddr_in_ in{};
    in.sin_family = ws::AF_INET_;
    in.sin_port = ws::htons(port);
    in.sin_addr = ws::inet_addr("127.0.0.1");
    ws::sockaddr_ out;
    // Copies the Internet form of the address into the general one that connect() takes. This
    // relies on the two having the same size.
    std::memcpy(&out, &in, sizeof out);
    return out;
}

// A connected, notifying socket to the given port; connect's own result is returned too.
ws::SOCKET connectTo(std::uint16_t port, Inbox& inbox, int* connectError = nullptr) {
    const ws::SOCKET s = ws::socket(ws::AF_INET_, ws::SOCK_STREAM_, 0);
    if (s == ws::INVALID_SOCKET) return s;
    // Asked for before connecting, so that the outcome of the connect is reported too. It also
    // makes the socket non-blocking, which is why connect() may return before it is done.
    ws::WSAAsyncSelect(s, inbox.window, kMsg,
                       ws::FD_READ | ws::FD_WRITE | ws::FD_CONNECT | ws::FD_CLOSE);
    const ws::sockaddr_ to = loopback(port);
    const int rc = ws::connect(s, &to, sizeof to);
    // The error is fetched right after the call, before another socket call can replace it. Zero
    // means connected at once; WSAEWOULDBLOCK means the result comes as FD_CONNECT.
    if (connectError) *connectError = rc == ws::SOCKET_ERROR ? ws::WSAGetLastError() : 0;
    return s;
}

} // namespace

class TestSocketApi : public QObject {
    Q_OBJECT

  private slots:
    // Stays in force for the whole run; cleanupTestCase() is its counterpart.
    void initTestCase() {
        ws::WSADATA data;
        QCOMPARE(ws::WSAStartup(0x0101, &data), 0);
    }
    void cleanupTestCase() { ws::WSACleanup(); }

    void startupVersion_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("result");
        QTest::newRow("1.1") << 0x0101 << 0;
        QTest::newRow("2.2") << 0x0202 << 10092;
        // The major version is in the low byte and the minor in the high one, so 0x0001 is 1.0 and
        // not 0.1.
        QTest::newRow("1.0") << 0x0001 << 10092;
    }
    void startupVersion() {
        QFETCH(int, version);
        QFETCH(int, result);
        ws::WSADATA data{};
        QCOMPARE(ws::WSAStartup(static_cast<ws::WORD>(version), &data), result);
        if (result == 0) {
            QCOMPARE(int(data.wVersion), 0x0101);
            // Startups are counted, so this one is paired with its own cleanup and leaves that of
            // initTestCase() in force. A refused startup gets no cleanup.
            QCOMPARE(ws::WSACleanup(), 0);
        }
    }

    void inetAddr_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("bytes"); // network order; empty for INADDR_NONE
        QTest::newRow("loopback") << QByteArray("127.0.0.1") << QByteArray("\x7f\x00\x00\x01", 4);
        QTest::newRow("documentation")
            << QByteArray("192.0.2.1") << QByteArray("\xc0\x00\x02\x01", 4);
        // Four zero bytes are a valid address and must not be mixed up with the failure value.
        QTest::newRow("zero") << QByteArray("0.0.0.0") << QByteArray(4, '\0');
        // All bits set is also the value that reports an error, so this address cannot be told
        // from a failure.
        QTest::newRow("broadcast is none") << QByteArray("255.255.255.255") << QByteArray();
        // Traditional versions of this function accept fewer than four parts; this one is expected
        // to refuse them.
        QTest::newRow("three parts") << QByteArray("1.2.3") << QByteArray();
        QTest::newRow("five parts") << QByteArray("1.2.3.4.5") << QByteArray();
        QTest::newRow("part too large") << QByteArray("256.1.1.1") << QByteArray();
        QTest::newRow("name") << QByteArray("localhost") << QByteArray();
        QTest::newRow("empty") << QByteArray("") << QByteArray();
        QTest::newRow("leading blank") << QByteArray(" 1.2.3.4") << QByteArray();
        QTest::newRow("trailing text") << QByteArray("1.2.3.4x") << QByteArray();
        QTest::newRow("empty part") << QByteArray("1..3.4") << QByteArray();
    }
    void inetAddr() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bytes);
        const ws::u_long a = ws::inet_addr(text.constData());
        if (bytes.isEmpty()) {
            QCOMPARE(a, ws::NONE_ADDRESS);
        } else {
            QByteArray got(4, '\0');
            std::memcpy(got.data(), &a, 4);
            QCOMPARE(got, bytes);
        }
    }

    void hostLookup() {
        Inbox inbox;
        // The result is laid out from the start of this buffer as a structure with pointers, hence
        // the alignment. The buffer is filled later, so it has to live until the message arrives.
        alignas(ws::hostent_) char buffer[ws::MAXGETHOSTSTRUCT];
        const ws::HANDLE h =
            ws::WSAAsyncGetHostByName(inbox.window, kMsg, "localhost", buffer, sizeof buffer);
        QVERIFY(h != 0);
        QVERIFY(QTest::qWaitFor([&] { return !inbox.got.empty(); }, 10000));
        QCOMPARE(inbox.got.size(), std::size_t(1));
        // The message carries the handle the call returned, which is how a program with several
        // lookups tells them apart.
        QCOMPARE(inbox.got[0].wParam, WPARAM(h));
        QCOMPARE(inbox.got[0].error(), 0);
        // The length must exceed the bare structure, because the name and the addresses it points
        // to follow it in the same buffer.
        QVERIFY(inbox.got[0].event() > int(sizeof(ws::hostent_))); // the length laid out
        ws::hostent_ e;
        std::memcpy(&e, buffer, sizeof e);
        QCOMPARE(int(e.h_addrtype), ws::AF_INET_);
        QCOMPARE(int(e.h_length), 4);
        QVERIFY(e.h_addr_list && e.h_addr_list[0]);
        QCOMPARE(QByteArray(e.h_addr_list[0], 4), QByteArray("\x7f\x00\x00\x01", 4));
    }

    void hostNotFound() {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* result = nullptr;
        const int rc = ::getaddrinfo("nw-no-such-host.invalid", nullptr, &hints, &result);
        if (result) ::freeaddrinfo(result);
        // The system resolver is asked first. Without a network, or with one that answers for
        // unknown names, the expected error cannot come up and the test would say nothing about
        // the socket layer.
        if (rc != EAI_NONAME) QSKIP("the system resolver cannot tell that the name does not exist");
        Inbox inbox;
        char buffer[ws::MAXGETHOSTSTRUCT];
        const ws::HANDLE h = ws::WSAAsyncGetHostByName(
            inbox.window, kMsg, "nw-no-such-host.invalid", buffer, sizeof buffer);
        QVERIFY(h != 0);
        QVERIFY(QTest::qWaitFor([&] { return !inbox.got.empty(); }, 10000));
        QCOMPARE(inbox.got[0].error(), ws::WSAHOST_NOT_FOUND);
    }

    // After a cancel nothing is posted and the buffer stays as it was, even though the
    // lookup itself may already have finished in the background.
    void cancelledLookups_data() {
        QTest::addColumn<bool>("host");
        QTest::newRow("host") << true;
        QTest::newRow("service") << false;
    }
    void cancelledLookups() {
        QFETCH(bool, host);
        Inbox inbox;
        char cancelled[ws::MAXGETHOSTSTRUCT];
        char live[ws::MAXGETHOSTSTRUCT];
        // A known pattern, so that a single byte written after the cancel can be seen.
        std::memset(cancelled, 0x5A, sizeof cancelled);
        auto start = [&](char* buffer) {
            return host ? ws::WSAAsyncGetHostByName(inbox.window, kMsg, "localhost", buffer,
                                                    ws::MAXGETHOSTSTRUCT)
                        : ws::WSAAsyncGetServByName(inbox.window, kMsg, "http", "tcp", buffer,
                                                    ws::MAXGETHOSTSTRUCT);
        };
        const ws::HANDLE gone = start(cancelled);
        QVERIFY(gone != 0);
        QCOMPARE(ws::WSACancelAsyncRequest(gone), 0);
        // The first cancel has used the handle up, so a second one must fail.
        QCOMPARE(ws::WSACancelAsyncRequest(gone), ws::SOCKET_ERROR); // no longer pending
        // A second lookup of the same kind shows that messages do get through. Without it, silence
        // after the cancel would prove little.
        const ws::HANDLE kept = start(live);
        QVERIFY(kept != 0 && kept != gone);
        QVERIFY(QTest::qWaitFor([&] { return !inbox.got.empty(); }, 10000));
        // Another 100 ms of event loop, in 20 short turns, after the expected message is in.
        for (int i = 0; i < 20; ++i) // give a stray completion every chance to show
            QTest::qWait(5);
        QCOMPARE(inbox.got.size(), std::size_t(1));
        QCOMPARE(inbox.got[0].wParam, WPARAM(kept));
        QVERIFY(
            std::all_of(cancelled, cancelled + sizeof cancelled, [](char c) { return c == 0x5A; }));
    }

    void serviceLookup_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("port");
        QTest::newRow("http") << QByteArray("http") << 0 << 80;
        QTest::newRow("whois") << QByteArray("whois") << 0 << 43;
        QTest::newRow("unknown") << QByteArray("nw-no-such-service") << ws::WSANO_DATA << 0;
    }
    void serviceLookup() {
        QFETCH(QByteArray, name);
        QFETCH(int, error);
        QFETCH(int, port);
        // The expected ports depend on the machine's services database, so a missing entry skips
        // the row. The row for the unknown service runs regardless.
        if (error == 0 && !::getservbyname(name.constData(), "tcp"))
            QSKIP("the services database lacks this entry");
        Inbox inbox;
        alignas(ws::servent_) char buffer[ws::MAXGETHOSTSTRUCT];
        const ws::HANDLE h = ws::WSAAsyncGetServByName(inbox.window, kMsg, name.constData(), "tcp",
                                                       buffer, sizeof buffer);
        QVERIFY(h != 0);
        QVERIFY(QTest::qWaitFor([&] { return !inbox.got.empty(); }, 5000));
        QCOMPARE(inbox.got[0].wParam, WPARAM(h));
        QCOMPARE(inbox.got[0].error(), error);
        if (error == 0) {
            ws::servent_ e;
            std::memcpy(&e, buffer, sizeof e);
            // The port is in network order, and swapping twice changes nothing, so htons() also
            // converts back. Port 80 lies in memory as 00 50, reads as 0x5000 on a little-endian
            // machine and becomes 0x0050 again.
            QCOMPARE(int(ws::htons(static_cast<ws::u_short>(e.s_port))), port);
            QCOMPARE(QByteArray(e.s_proto), QByteArray("tcp"));
        }
    }

    // FD_CONNECT and FD_WRITE once connected, FD_READ again only after a recv, FD_CLOSE
    // only when all data has been read.
    void notificationsOfAConnection() {
        ScriptedPeer peer(ScriptedPeer::Script().send("abc").close());
        Inbox inbox;
        int connectError = -1;
        const ws::SOCKET s = connectTo(peer.port(), inbox, &connectError);
        QVERIFY(s != ws::INVALID_SOCKET);
        QVERIFY(connectError == 0 || connectError == ws::WSAEWOULDBLOCK);
        QVERIFY(inbox.waitForEvent(ws::FD_READ));
        QTest::qWait(50); // the peer has closed by now: still no FD_CLOSE, no second FD_READ
        // The exact list checks the order and also that nothing came twice. FD_CLOSE is held back
        // while the three bytes are unread.
        QCOMPARE(inbox.events(),
                 (QList<int>{int(ws::FD_CONNECT), int(ws::FD_WRITE), int(ws::FD_READ)}));
        for (const auto& m : inbox.got) {
            QCOMPARE(m.wParam, WPARAM(s));
            QCOMPARE(m.error(), 0);
        }
        char byte;
        // Takes one byte of three. Since two are left, this recv must bring a second FD_READ.
        QCOMPARE(ws::recv(s, &byte, 1, 0), 1);
        QVERIFY(QTest::qWaitFor([&] { return inbox.events().count(ws::FD_READ) == 2; }, 5000));
        char rest[8];
        // Asks for eight and gets the remaining two. With nothing left there is no third FD_READ,
        // and the close may now be reported.
        QCOMPARE(ws::recv(s, rest, sizeof rest, 0), 2);
        QVERIFY(inbox.waitForEvent(ws::FD_CLOSE));
        QCOMPARE(inbox.events().count(ws::FD_READ), 2);
        // Zero is the orderly end of the stream, as opposed to the error a reset gives.
        QCOMPARE(ws::recv(s, rest, sizeof rest, 0), 0);
        QCOMPARE(ws::closesocket(s), 0);
        QCOMPARE(ws::closesocket(s), ws::SOCKET_ERROR);
        QCOMPARE(ws::WSAGetLastError(), ws::WSAENOTSOCK);
    }

    void refusedConnection() {
        Inbox inbox;
        int connectError = -1;
        const ws::SOCKET s = connectTo(ScriptedPeer::unusedPort(), inbox, &connectError);
        QVERIFY(s != ws::INVALID_SOCKET);
        // The system may refuse a local connect at once or a little later. Both are right as long
        // as the error is the same, so each way has its own check.
        if (connectError == ws::WSAEWOULDBLOCK) {
            QVERIFY(inbox.waitForEvent(ws::FD_CONNECT));
            QCOMPARE(inbox.got.size(), std::size_t(1)); // no FD_WRITE for a failed connect
            QCOMPARE(inbox.got[0].error(), ws::WSAECONNREFUSED);
        } else {
            QCOMPARE(connectError, ws::WSAECONNREFUSED);
        }
        ws::closesocket(s);
    }

    void resetByPeer() {
        ScriptedPeer peer(ScriptedPeer::Script().reset());
        Inbox inbox;
        const ws::SOCKET s = connectTo(peer.port(), inbox);
        QVERIFY(inbox.waitForEvent(ws::FD_CLOSE));
        // FD_CLOSE is expected as the last message, with the reason in its error half. An orderly
        // close has zero there.
        QCOMPARE(inbox.got.back().error(), ws::WSAECONNRESET);
        char buffer[8];
        // The reset must also be seen by a later recv; reporting it in the message does not use it
        // up.
        QCOMPARE(ws::recv(s, buffer, sizeof buffer, 0), ws::SOCKET_ERROR);
        QCOMPARE(ws::WSAGetLastError(), ws::WSAECONNRESET);
        ws::closesocket(s);
    }

    // A send that would block arms FD_WRITE, which comes when the peer makes room.
    void writeAfterWouldBlock() {
        // A plain system socket serves as the peer, because the test has to decide when reading
        // starts.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(listener, 1), 0);
        // Port 0 was bound, which lets the system choose a free one; this call finds out which.
        QCOMPARE(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

        Inbox inbox;
        const ws::SOCKET s = connectTo(ntohs(address.sin_port), inbox);
        QVERIFY(inbox.waitForEvent(ws::FD_WRITE));
        const QByteArray block(65536, 'x');
        int sent = 0;
        // Nobody reads at the other end, so the buffers fill up and a send finally fails. The
        // limit stops the test if that does not happen.
        while (ws::send(s, block.constData(), int(block.size()), 0) != ws::SOCKET_ERROR)
            QVERIFY(++sent < 10000);
        QCOMPARE(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
        // Still just the one from connecting: a send that fails this way must not bring the
        // notification by itself.
        QCOMPARE(inbox.events().count(ws::FD_WRITE), 1);

        const int accepted = ::accept(listener, nullptr, nullptr);
        QVERIFY(accepted >= 0);
        char sink[65536];
        // Each turn empties a little more of the peer's side without blocking, as a blocking read
        // would stop the event loop that delivers the message. It ends when the second FD_WRITE is
        // in.
        QVERIFY(QTest::qWaitFor(
            [&] {
                ::recv(accepted, sink, sizeof sink, MSG_DONTWAIT);
                return inbox.events().count(ws::FD_WRITE) == 2;
            },
            5000));
        ws::closesocket(s);
        ::close(accepted);
        ::close(listener);
    }

    // Handles are not reused, so a message still queued for a closed socket cannot be
    // mistaken for one of the next socket.
    void handlesAreNotReused() {
        // Closed before the next one is opened, the very case in which the system tends to hand
        // out the same descriptor again.
        const ws::SOCKET a = ws::socket(ws::AF_INET_, ws::SOCK_STREAM_, 0);
        ws::closesocket(a);
        const ws::SOCKET b = ws::socket(ws::AF_INET_, ws::SOCK_STREAM_, 0);
        QVERIFY(a != b);
        ws::closesocket(b);
    }
};

// Provides an application object with an event loop but no display, which is enough for the
// waiting done above.
QTEST_GUILESS_MAIN(TestSocketApi)
#include "tst_socketapi.moc"
