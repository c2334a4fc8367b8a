// SPDX-License-Identifier: MIT
// The socket component against scripted loopback peers: error reporting, resolution,
// connecting, the transfers, time-outs, cancels and the dial-up hook.

#include "outcome.h"
#include "scriptedpeer.h"
#include "socketcomponent.h"
#include "winsocklib.h"
#include "winsockoverride.h"

#include <QtTest>

#include <netdb.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace {

// Opens the protected state the algorithms leave behind.
class Probe : public TagSocket {
  public:
    using TagSocket::FRemoteAddr;
    using TagSocket::FRemoteIP;
    using TagSocket::FRemotePort;
    using TagSocket::FSocket;
    using TagSocket::FTimeCounter;
    using TagSocket::FWindowHandle;
    using TagSocket::TagSocket;
};

// Replacements for exports of the socket layer: lookups that never complete, a
// registration that registers nothing (so no connect completion ever arrives), and a send
// that counts the calls that would block.
QStringList gLayerLog;
// Both fake lookups hand out this handle, so a cancel that reaches the layer shows up in gLayerLog
// as "lookup cancelled 4242".
constexpr ws::HANDLE kHungLookup = 4242;
// Returns a handle as if the request had been accepted, but posts no completion and leaves the
// buffer untouched. The wait inside Open can then end only by a time-out or a cancel.
ws::HANDLE hungHostLookup(HWND, UINT, const char*, char*, int) {
    return kHungLookup;
}
// The same for the service lookup: accepted, never completed.
ws::HANDLE hungServiceLookup(HWND, UINT, const char*, const char*, char*, int) {
    return kHungLookup;
}
// Writes the handle to gLayerLog instead of cancelling, so a test can check which lookup was given
// up and when. 0 is success in Winsock terms.
int recordLookupCancel(ws::HANDLE task) {
    gLayerLog << "lookup cancelled " + QString::number(task);
    return 0;
}
// Claims success, so Connect goes on to wait for a notification that was never registered.
int selectNothing(ws::SOCKET, HWND, UINT, long) {
    return 0;
}
int gWouldBlock = 0;
// Passes the call on and returns its result unchanged, so the component behaves as with the plain
// send. The error code is read right after the failed call, because a later socket call could
// overwrite it, and only when the call did fail.
int countingSend(ws::SOCKET s, const char* buf, int len, int flags) {
    const int n = ws::send(s, buf, len, flags);
    if (n == ws::SOCKET_ERROR && ws::WSAGetLastError() == ws::WSAEWOULDBLOCK) ++gWouldBlock;
    return n;
}
// The lookup and its cancel are replaced together: 4242 is no handle of the real layer, so the
// cancel has to go to the recorder as well.
const ModuleExports kHungHostLookup = {{"WSAAsyncGetHostByName", asProc(&hungHostLookup)},
                                       {"WSACancelAsyncRequest", asProc(&recordLookupCancel)}};
// Replaces the service lookup only; a host lookup still reaches the real layer.
const ModuleExports kHungServiceLookup = {{"WSAAsyncGetServByName", asProc(&hungServiceLookup)},
                                          {"WSACancelAsyncRequest", asProc(&recordLookupCancel)}};

// A wait that blocks passes once per event: a few ticks and notifications in two
// seconds. One that spins passes thousands of times.
constexpr std::uint64_t kFewPasses = 64;

// The published events of a component, in the order they fire.
struct EventLog {
    QStringList events;
    // Kept apart from events, because the number of progress calls depends on how the data arrives
    // and would upset exact comparisons of the event order.
    QList<QPair<int, int>> progress;
    // The handlers capture this, so the log must stay at its address while the component can still
    // fire. A test may assign OnError or OnCancel again after attach; that replaces the one
    // handler and leaves the others logging.
    void attach(TagSocket& s) {
        s.OnOpen = [this](QObject*) { events << "open"; };
        s.OnClosing = [this](QObject*) { events << "closing"; };
        s.OnClosed = [this](QObject*) { events << "closed"; };
        s.OnCancel = [this](QObject*) { events << "cancel"; };
        s.OnError = [this](QObject*, std::string& msg) {
            events << "error:" + QString::fromStdString(msg);
        };
        s.OnProgress = [this](QObject*, int perc, int transferred) {
            progress << qMakePair(perc, transferred);
        };
    }
};

// Connect and body, closed however they end, as the protocol components run them.
void exchange(TagSocket& s, const std::function<void()>& body) {
    // Reset comes first because an expiry recorded by an earlier exchange stays set until then;
    // starting the countdown again does not clear it (see countdownLength).
    s.Reset();
    // Open stands outside the try block: if it fails, no Close follows and the failure passes
    // straight to the caller. The event list of a failed Open therefore ends with the error.
    s.Open();
    try {
        s.Connect();
        body();
    } catch (...) {
        // After a failed Connect or body this adds "closing" and "closed" behind the error. After
        // a time-out or a cancel the component has closed itself already, and this call fires
        // nothing more.
        s.Close();
        throw;
    }
    s.Close();
}

// Writes both hooks into the caller's list, so that a test can compare their order with the
// component's events in one sequence.
class FakeDialUp : public TDialUpLink {
  public:
    FakeDialUp(QStringList& log, bool fail) : FLog(log), FFail(fail) {}
    void EnsureConnection() override {
        // Logged before the throw, so a failed attempt still leaves its mark.
        FLog << "dial";
        // Not an ESocketError, which is why dialUpFailure expects the prefix "other:".
        if (FFail) throw Exception("no line");
    }
    void Disconnect() override { FLog << "hang up"; }

  private:
    // A reference to the caller's list, which therefore has to outlive the link.
    QStringList& FLog;
    bool FFail;
};

} // namespace

// Qt Test runs a slot once for each row of the _data slot of the same name, and init before each
// of those runs. QCOMPARE and QVERIFY return from the current function on failure, so clean-up
// that must happen has to come before them or sit in a destructor.
class TestSocketComponent : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { TagSocket().SetWinsockLoaded(true); }
    // The recorders are globals shared by all tests. Several tests compare gLayerLog with an exact
    // list, so entries left over from an earlier row would make them fail.
    void init() {
        gLayerLog.clear();
        gWouldBlock = 0;
    }

    // --- reporting ---------------------------------------------------------------------

    void socketErrorText_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("replacement"); // what OnError puts into Msg; empty: nothing
        QTest::addColumn<QString>("seen");        // Msg as OnError received it
        QTest::addColumn<QString>("raised");
        // A code with a known text is shown as number and text: 10061 gives "[10061] Connection
        // refused".
        QTest::newRow("winsock text") << 10061 << ""
                                      << "[10061] Connection refused"
                                      << "[10061] Connection refused";
        // A code without a text falls back to its number: 10101 gives "Error #10101".
        QTest::newRow("no text") << 10101 << ""
                                 << "Error #10101"
                                 << "Error #10101";
        // What the handler leaves in Msg becomes the text of the exception, while the handler
        // itself still received "Error #10101".
        QTest::newRow("handler replaces") << 10101 << "mine"
                                          << "Error #10101"
                                          << "mine";
        // The component's own codes give a plain text without the number in front.
        QTest::newRow("own id") << 57002 << ""
                                << "Server property is required"
                                << "Server property is required";
    }
    void socketErrorText() {
        QFETCH(int, code);
        QFETCH(QString, replacement);
        QFETCH(QString, seen);
        QFETCH(QString, raised);
        TagSocket s;
        QString got;
        s.OnError = [&](QObject* sender, std::string& msg) {
            QCOMPARE(sender, &s);
            // Copied before the replacement below, so got holds the text as it arrived and not
            // what the handler made of it.
            got = QString::fromStdString(msg);
            if (!replacement.isEmpty()) msg = replacement.toStdString();
        };
        QCOMPARE(outcome([&] { s.RaiseSocketError(static_cast<Word>(code)); }),
                 "ESocketError: " + raised);
        QCOMPARE(got, seen);
    }

    void zeroCodeReportsNothing() {
        TagSocket s;
        bool fired = false;
        s.OnError = [&](QObject*, std::string&) { fired = true; };
        // Code 0 means no error: the call returns normally, and OnError stays silent.
        QCOMPARE(outcome([&] { s.RaiseSocketError(0); }), QString("ok"));
        QVERIFY(!fired);
    }

    // A handler cannot change the text of a time-out or a cancel.
    void fixedTexts_data() {
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<QString>("raised");
        QTest::newRow("time-out") << true << "ETimedOutError: Operation timed out";
        QTest::newRow("cancel") << false << "ECanceledError: Operation has been canceled";
    }
    void fixedTexts() {
        QFETCH(bool, timedOut);
        QFETCH(QString, raised);
        TagSocket s;
        QString seen;
        s.OnError = [&](QObject*, std::string& msg) {
            seen = QString::fromStdString(msg);
            // Written into Msg to show that it has no effect here, unlike in socketErrorText: the
            // exception still carries the original text.
            msg = "changed";
        };
        QCOMPARE(outcome([&] { timedOut ? s.RaiseTimedOut() : s.RaiseCanceled(); }), raised);
        // section(": ", 1) drops the class name, so "ETimedOutError: Operation timed out" becomes
        // "Operation timed out", the form OnError receives.
        QCOMPARE(seen, raised.section(": ", 1));
    }

    // --- parsing -----------------------------------------------------------------------

    void replyCode_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("code");
        QTest::newRow("code and blank") << "220 ready" << 220;
        QTest::newRow("code only") << "354" << 354;
        // Fewer than three digits are still a code: "42" gives 42, not -1.
        QTest::newRow("short") << "42" << 42;
        QTest::newRow("status line") << "HTTP/1.1 200 OK" << -1;
        QTest::newRow("empty") << "" << -1;
        // A letter among the leading characters spoils the whole code: the result is -1, not the 2
        // in front of it.
        QTest::newRow("letter inside") << "2x0 no" << -1;
    }
    void replyCode() {
        QFETCH(QString, line);
        QFETCH(int, code);
        TagSocket s;
        QCOMPARE(s.ReplyCode(line.toStdString()), code);
    }

    void serverParts_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("name") << "whois.example.net"
                              << "whois.example.net" << 0;
        QTest::newRow("with port") << "host:8080"
                                   << "host" << 8080;
        QTest::newRow("trailing colon") << "host:"
                                        << "host" << 0;
        // The host ends at the first colon. What follows, "80:90", is not a number as a whole, so
        // the port is 0, the value for no port.
        QTest::newRow("two colons") << "host:80:90"
                                    << "host" << 0;
        QTest::newRow("not a number") << "host:http"
                                      << "host" << 0;
        // ServerPort returns the number as written, even past 16 bits. It is cut down to a port
        // later, in Open; portResolution shows the effect.
        QTest::newRow("too large for a port") << "host:65536"
                                              << "host" << 65536;
    }
    void serverParts() {
        QFETCH(QString, server);
        QFETCH(QString, host);
        QFETCH(int, port);
        TagSocket s;
        s.Server = server.toStdString();
        QCOMPARE(QString::fromStdString(s.ServerHost()), host);
        QCOMPARE(s.ServerPort(), port);
    }

    // --- Open ----------------------------------------------------------------------------

    // A dotted address needs no lookup; a name is looked up and its address kept as text.
    void hostResolution_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("remoteIP");
        // FRemoteIP stays empty for a dotted address, since it is filled by the lookup, and this
        // row needs none.
        QTest::newRow("dotted address") << "127.0.0.1"
                                        << "";
        QTest::newRow("name") << "localhost"
                              << "127.0.0.1";
    }
    void hostResolution() {
        QFETCH(QString, host);
        QFETCH(QString, remoteIP);
        Probe s;
        // The port in Server keeps the service lookup out of this test. Nothing has to listen
        // there, because Open makes the socket but does not connect it.
        s.Server = host.toStdString() + ":4321";
        s.Reset();
        s.Open();
        QVERIFY(s.HasSocket());
        QCOMPARE(QString::fromStdString(s.FRemoteIP), remoteIP);
        // Both rows must end at the same binary address, whichever way it was found.
        QCOMPARE(s.FRemoteAddr, ws::inet_addr("127.0.0.1"));
        s.Close();
    }

    void unknownHost() {
        addrinfo* result = nullptr;
        // Asks the system resolver first. A resolver that answers for unknown names, or that fails
        // for another reason such as a missing network, would give a different error, so the test
        // runs only on a definite "no such name".
        const int rc = ::getaddrinfo("nw-no-such-host.invalid", nullptr, nullptr, &result);
        if (result) ::freeaddrinfo(result);
        if (rc != EAI_NONAME) QSKIP("the system resolver cannot tell that the name does not exist");
        Probe s;
        EventLog log;
        log.attach(s);
        s.Server = "nw-no-such-host.invalid:43";
        s.Reset();
        QCOMPARE(outcome([&] { s.Open(); }), QString("ESocketError: [11001] Host not found"));
        QVERIFY(!s.HasSocket());
        // Open fails before there is a socket, so no "closing" or "closed" follows.
        QCOMPARE(log.events, QStringList({"open", "error:[11001] Host not found"}));
    }

    void portResolution_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("service");
        QTest::addColumn<int>("defaultPort");
        QTest::addColumn<int>("port"); // 0: the port of the service database entry "whois"
        QTest::newRow("port in server") << "127.0.0.1:4321"
                                        << "whois" << 7 << 4321;
        QTest::newRow("service database") << "127.0.0.1"
                                          << "whois" << 7 << 0;
        // Port 0 counts as no port, so the service database decides, as if the colon were not
        // there.
        QTest::newRow("host:0 carries none") << "127.0.0.1:0"
                                             << "whois" << 7 << 0;
        // 65536 cut to 16 bits is 0, which again counts as no port.
        QTest::newRow("host:65536 carries none") << "127.0.0.1:65536"
                                                 << "whois" << 7 << 0;
        // 65537 cut to 16 bits is 1 (65537 - 65536), and this is taken as a real port.
        QTest::newRow("host:65537 is port 1") << "127.0.0.1:65537"
                                              << "whois" << 7 << 1;
        // DefaultPort is the last resort: it is used when Server carries no port and the service
        // is not found.
        QTest::newRow("unknown service") << "127.0.0.1"
                                         << "nw-no-such-service" << 7 << 7;
    }
    void portResolution() {
        QFETCH(QString, server);
        QFETCH(QString, service);
        QFETCH(int, defaultPort);
        QFETCH(int, port);
        if (port == 0) {
            const servent* entry = ::getservbyname("whois", "tcp");
            if (!entry) QSKIP("the services database has no whois entry");
            // The expected port comes from the same database as the lookup, so the test holds on
            // systems with a different entry. s_port is in network byte order and has to be
            // converted.
            port = ntohs(static_cast<std::uint16_t>(entry->s_port));
        }
        Probe s;
        s.Server = server.toStdString();
        s.ServiceName = service.toStdString();
        s.DefaultPort = static_cast<Word>(defaultPort);
        s.Reset();
        s.Open();
        QCOMPARE(int(s.FRemotePort), port);
        s.Close();
    }

    void openFailures_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("raised");
        QTest::newRow("no server") << ""
                                   << "whois"
                                   << "ESocketError: Server property is required";
        // The service name is needed here because Server carries no port.
        QTest::newRow("no service name") << "127.0.0.1"
                                         << ""
                                         << "ESocketError: Service name is required";
        QTest::newRow("host name too long") << QString(128, 'h') + ":43"
                                            << "whois"
                                            << "ESocketError: Host name is too long";
        QTest::newRow("service name too long")
            << "127.0.0.1" << QString(64, 's') << "ESocketError: Service name is too long";
    }
    void openFailures() {
        QFETCH(QString, server);
        QFETCH(QString, service);
        QFETCH(QString, raised);
        TagSocket s;
        EventLog log;
        log.attach(s);
        s.Server = server.toStdString();
        s.ServiceName = service.toStdString();
        s.Reset();
        QCOMPARE(outcome([&] { s.Open(); }), raised);
        QVERIFY(!s.HasSocket()); // the socket is made last
        // OnOpen fires before the properties are checked, so even an empty Server gives "open"
        // first and then the error.
        QCOMPARE(log.events, QStringList({"open", "error:" + raised.section(": ", 1)}));
    }

    // A library that refuses version 1.1.
    void startupRefused() {
        // Replaces the module with one whose WSAStartup fails with 10092. The plus sign turns the
        // lambda into a plain function pointer, as asProc is given elsewhere.
        installModule("wsock32.dll",
                      {{"WSAStartup", asProc(+[](ws::WORD, ws::WSADATA*) { return 10092; })}});
        TagSocket s;
        EventLog log;
        log.attach(s);
        s.Server = "127.0.0.1:43";
        s.Reset();
        // The outcome is only stored here and compared after the normal module is back. A failing
        // QCOMPARE would return at once and leave the refusing module in place for the tests that
        // follow.
        const QString got = outcome([&] { s.Open(); });
        ws::installWinsockModule();
        QCOMPARE(got, QString("ESocketError: Invalid Winsock version"));
        QCOMPARE(log.events, QStringList({"open", "error:Invalid Winsock version"}));
    }

    void withoutSocket_data() {
        QTest::addColumn<bool>("send");
        QTest::newRow("SendLine") << true;
        QTest::newRow("ReadLine") << false;
    }
    void withoutSocket() {
        QFETCH(bool, send);
        TagSocket s;
        std::string line;
        // Neither Reset nor Open has run, so both calls have to notice the missing socket
        // themselves. ReadLine returns a value and SendLine does not; the cast to void gives both
        // branches of the conditional the same type.
        QCOMPARE(outcome([&] { send ? s.SendLine("x") : void(s.ReadLine(line)); }),
                 QString("ESocketError: You have to connect to the server first"));
    }

    // --- Connect -------------------------------------------------------------------------

    // The refusal ends the wait when it arrives; a long TimeOut is never waited out.
    void refusedConnectionReportsAtOnce() {
        TagSocket s;
        EventLog log;
        log.attach(s);
        s.SetTimeOut(5);
        s.Server = loopback(ScriptedPeer::unusedPort());
        // If the refusal were missed, the wait would run into the 5 second limit and the outcome
        // would be ETimedOutError instead.
        QCOMPARE(outcome([&] { exchange(s, [] {}); }),
                 QString("ESocketError: [10061] Connection refused"));
        // The error comes before "closing", because the socket is closed by exchange once Connect
        // has thrown.
        QCOMPARE(log.events,
                 QStringList({"open", "error:[10061] Connection refused", "closing", "closed"}));
    }

    // The failed service lookup leaves an error state behind; the connect wait must not
    // take it for its own.
    void lookupErrorDoesNotEndConnect() {
        ScriptedPeer peer(ScriptedPeer::Script().send("hello\r\n").close());
        TagSocket s;
        s.Server = "127.0.0.1";
        s.ServiceName = "nw-no-such-service";
        // The service lookup fails, so the peer is reached through DefaultPort. That makes Connect
        // follow directly on a failed lookup.
        s.DefaultPort = peer.port();
        std::string line;
        QCOMPARE(outcome([&] { exchange(s, [&] { s.ReadLine(line); }); }), QString("ok"));
        QCOMPARE(line, std::string("hello"));
    }

    // A completion of an abandoned lookup, or a notification still queued for a closed
    // socket, arrives during the next exchange; it must not end that exchange's waits.
    void staleMessagesChangeNothing_data() {
        QTest::addColumn<bool>("lookup");
        QTest::newRow("lookup completion") << true;
        QTest::newRow("socket notification") << false;
    }
    void staleMessagesChangeNothing() {
        QFETCH(bool, lookup);
        ScriptedPeer peer(ScriptedPeer::Script().send("fresh\r\n").close());
        Probe s;
        // The first row needs a name, since a dotted address would start no host lookup and the
        // stale completion would meet no wait.
        s.Server = (lookup ? "localhost:" : "127.0.0.1:") + std::to_string(peer.port());
        std::string line;
        s.Reset();
        // Posted after Reset and before Open, so it is already queued when the lookup starts to
        // wait. It carries a foreign handle and a "host not found" error; if Open took it for its
        // own answer, it would fail.
        if (lookup)
            PostMessage(s.FWindowHandle, WM_HOSTLOOKUP, 0xABCDEF,
                        ws::makeSelectLParam(0, ws::WSAHOST_NOT_FOUND));
        QCOMPARE(outcome([&] {
                     s.Open();
                     s.Connect();
                 }),
                 QString("ok"));
        // Posted once the connection stands, so that the wait in ReadLine meets it. FSocket + 1 is
        // not the component's socket, and the message reports a connection reset; accepted by
        // mistake, it would keep "fresh" from being read.
        if (!lookup)
            PostMessage(s.FWindowHandle, WM_SOCKETNOTIFY, s.FSocket + 1,
                        ws::makeSelectLParam(ws::FD_CLOSE, ws::WSAECONNRESET));
        QCOMPARE(outcome([&] { s.ReadLine(line); }), QString("ok"));
        QCOMPARE(line, std::string("fresh"));
        s.Close();
    }

    // --- time-out and cancel -----------------------------------------------------------

    // Every wait left without an answer ends with the time-out, after a handful of
    // passes: it blocks until the next event instead of spinning through the event loop.
    void timeOutOnSilentPeer_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("sent"); // by the peer before it falls silent
        // The first two rows hang in the replaced socket layer; the others talk to a real peer
        // that has gone quiet.
        QTest::newRow("host lookup") << "host lookup" << QByteArray();
        QTest::newRow("connect") << "connect" << QByteArray();
        QTest::newRow("SendLine into full buffers") << "SendLine" << QByteArray();
        QTest::newRow("ReadLine") << "ReadLine" << QByteArray();
        QTest::newRow("ReadLine inside a line") << "ReadLine" << QByteArray("220 half");
        QTest::newRow("ReceiveToStream after data") << "ReceiveToStream" << QByteArray("partial");
    }
    void timeOutOnSilentPeer() {
        QFETCH(QString, operation);
        QFETCH(QByteArray, sent);
        // The pause of 30 seconds is far longer than the limit of 2 seconds, so the peer neither
        // answers nor closes before the time-out.
        ScriptedPeer peer(ScriptedPeer::Script().send(sent).pauseMs(30000).silent());
        // Keeps the peer from taking in much of the 16 MiB line, so that SendLine runs into full
        // buffers and has to wait.
        peer.setReceiveBuffer(4096);
        // Filled only for the two rows that need a replacement. Being declared before the
        // component, it is destroyed after it, so the component is taken down with the same layer
        // it ran on.
        std::optional<WinsockOverride> layer;
        if (operation == "host lookup")
            layer.emplace(kHungHostLookup);
        else if (operation == "connect")
            layer.emplace(ModuleExports{{"WSAAsyncSelect", asProc(&selectNothing)}});
        TagSocket s;
        EventLog log;
        s.SetTimeOut(2);
        // The host lookup row needs a name, because a dotted address would skip the lookup that is
        // meant to hang.
        s.Server = operation == "host lookup" ? "nw-lookup.example:43" : loopback(peer.port());
        TMemoryStream stream;
        log.attach(s);
        // Takes the place of the handler set by attach and also tries to change the text, so each
        // row checks that the time-out keeps its own.
        s.OnError = [&](QObject*, std::string& msg) {
            log.events << "error:" + QString::fromStdString(msg);
            msg = "changed";
        };
        std::string line;
        QCOMPARE(outcome([&] {
                     // For "host lookup" and "connect" the body is not reached: Open or Connect
                     // has already thrown.
                     exchange(s, [&] {
                         if (operation == "SendLine")
                             s.SendLine(std::string(16 * 1024 * 1024, 'x'));
                         else if (operation == "ReadLine")
                             s.ReadLine(line);
                         else if (operation == "ReceiveToStream")
                             s.ReceiveToStream(stream, -1);
                     });
                 }),
                 QString("ETimedOutError: Operation timed out"));
        // Closed by the time-out itself; the caller's Close finds nothing left. A lookup
        // that times out leaves no socket to close.
        QStringList events{"open", "error:Operation timed out"};
        if (operation != "host lookup")
            events << "closing"
                   << "closed";
        QCOMPARE(log.events, events);
        QVERIFY(!s.HasSocket());
        // Bytes that arrived before the time-out stay in the stream: "partial" is there although
        // the transfer failed.
        if (operation == "ReceiveToStream")
            QCOMPARE(QByteArray::fromStdString(stream.Data()), sent);
        if (operation == "host lookup") // given up, so no late completion writes to it
            QCOMPARE(gLayerLog, QStringList({"lookup cancelled 4242"}));
        // The limit of 2 seconds allows a few events. A loop that polled without blocking would go
        // far beyond 64 passes.
        QVERIFY2(s.WaitPasses() <= kFewPasses,
                 qPrintable(QString::number(s.WaitPasses()) + " passes"));
    }

    // Any limit counts down without overflow: 0 or less expires at the first tick, and the
    // most negative one does not wrap round to a count that never ends.
    void countdownForAnyLimit_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("ticks"); // until it expires
        QTest::newRow("2") << 2 << 2;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("-5") << -5 << 1;
        // Taking 1 from the smallest int would overflow, and a wrapped count would be a huge
        // positive one. The limit must expire at the first tick like the other values below 1.
        QTest::newRow("most negative") << std::numeric_limits<int>::min() << 1;
    }
    void countdownForAnyLimit() {
        QFETCH(int, limit);
        QFETCH(int, ticks);
        TTimeCounter counter;
        // Set directly on the counter, without going through the component; countdownLength covers
        // the way through SetTimeOut.
        counter.FLimit = limit;
        // Start loads the count from FLimit and Stop then halts the timer, so the calls to Tick
        // below are the only ones that count.
        counter.Start();
        counter.Stop(); // the test ticks it
        // Runs ticks - 1 times. With limit 2, one tick leaves the counter running and the second,
        // after the loop, expires it; with a single expected tick the loop is skipped.
        for (int i = 1; i < ticks; ++i) {
            counter.Tick();
            QVERIFY(!counter.FExpired);
        }
        counter.Tick();
        QVERIFY(counter.FExpired);
        QVERIFY(counter.FRemaining <= 0);
    }

    void cancelDuringWait() {
        TagSocket s;
        EventLog log;
        log.attach(s);
        // The peer waits for the line sent by the client before it has Cancel run on the main
        // thread, so the cancel arrives after SendLine has put its data out. It is handled while
        // ReadLine waits, because that wait processes events.
        ScriptedPeer peer(
            ScriptedPeer::Script().readUntil("\r\n").onMainThread([&] { s.Cancel(); }).silent());
        // Long enough that the time-out cannot be what ends the wait.
        s.SetTimeOut(30);
        s.Server = loopback(peer.port());
        std::string line;
        QCOMPARE(outcome([&] {
                     exchange(s, [&] {
                         s.SendLine("q");
                         s.ReadLine(line);
                     });
                 }),
                 QString("ECanceledError: Operation has been canceled"));
        // The order differs from a time-out: Cancel fires its event and closes the socket at once,
        // and the interrupted ReadLine reports the error only afterwards. The Close in exchange
        // then adds nothing.
        QCOMPARE(log.events, QStringList({"open", "cancel", "closing", "closed",
                                          "error:Operation has been canceled"}));
        QVERIFY(peer.waitFinished(1)); // the peer saw the connection end
    }

    // The cancel of a lookup still pending goes to the socket layer within Cancel, before
    // the waiting Open reports the cancel.
    void cancelStopsPendingLookup() {
        const WinsockOverride layer(kHungHostLookup);
        TagSocket s;
        EventLog log;
        log.attach(s);
        // Appends what the layer has recorded up to this moment. The list is still empty here,
        // which shows that OnCancel fires before the lookup is given up.
        s.OnCancel = [&](QObject*) {
            log.events << "cancel";
            log.events << gLayerLog;
        };
        // By now the list has its entry, which places the layer's cancel between OnCancel and the
        // error.
        s.OnError = [&](QObject*, std::string& msg) {
            log.events << gLayerLog << "error:" + QString::fromStdString(msg);
        };
        s.Server = "nw-lookup.example:43";
        s.Reset();
        // Runs as soon as the wait inside Open processes events, so Cancel is called while the
        // lookup is pending.
        QTimer::singleShot(0, [&] { s.Cancel(); });
        QCOMPARE(outcome([&] { s.Open(); }),
                 QString("ECanceledError: Operation has been canceled"));
        QCOMPARE(log.events, QStringList({"open", "cancel", "lookup cancelled 4242",
                                          "error:Operation has been canceled"}));
    }

    // A service lookup that expires gives DefaultPort without an error, but the expiry
    // stays recorded: the countdown that Connect starts does not clear it, so the exchange
    // ends there with the time-out instead of connecting.
    void expiredServiceLookupEndsAtConnect() {
        ScriptedPeer peer(ScriptedPeer::Script().send("hello\r\n").close());
        const WinsockOverride layer(kHungServiceLookup);
        Probe s;
        EventLog log;
        log.attach(s);
        s.SetTimeOut(1);
        s.Server = "127.0.0.1";
        s.ServiceName = "whois";
        // The peer really listens on this port, so only the recorded expiry can keep the exchange
        // from reading "hello".
        s.DefaultPort = peer.port();
        std::string line;
        QCOMPARE(outcome([&] { exchange(s, [&] { s.ReadLine(line); }); }),
                 QString("ETimedOutError: Operation timed out"));
        // The lookup did fall back to DefaultPort before the exchange failed.
        QCOMPARE(int(s.FRemotePort), int(peer.port()));
        QCOMPARE(gLayerLog, QStringList({"lookup cancelled 4242"}));
        // Open got as far as making a socket, so "closing" and "closed" follow the error, unlike
        // after a host lookup that timed out.
        QCOMPARE(log.events,
                 QStringList({"open", "error:Operation timed out", "closing", "closed"}));
        QCOMPARE(line, std::string());
    }

    // TimeOut is the number of ticks the countdown lasts; 0 and below end at the first.
    void countdownLength_data() {
        QTest::addColumn<int>("timeOut");
        QTest::addColumn<int>("ticks");
        QTest::newRow("2") << 2 << 2;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("negative") << -3 << 1;
    }
    void countdownLength() {
        QFETCH(int, timeOut);
        QFETCH(int, ticks);
        Probe s;
        s.SetTimeOut(timeOut);
        // The property gives back the value as it was set, even a negative one; only the countdown
        // treats it as a single tick.
        QCOMPARE(s.TimeOut(), timeOut);
        s.FTimeCounter.Start();
        // As in countdownForAnyLimit, the loop covers the ticks that must not expire the counter
        // yet.
        for (int i = 1; i < ticks; ++i) {
            s.FTimeCounter.Tick();
            QVERIFY(!s.FTimeCounter.FExpired);
        }
        s.FTimeCounter.Tick();
        QVERIFY(s.FTimeCounter.FExpired);
        // A new start reloads the count but keeps the expiry; only Reset clears it.
        s.FTimeCounter.Start();
        QVERIFY(s.FTimeCounter.FExpired);
        s.Reset();
        QVERIFY(!s.FTimeCounter.FExpired);
        s.FTimeCounter.Stop();
    }

    void cancelWhileIdle() {
        ScriptedPeer peer(ScriptedPeer::Script().send("hi\r\n").close());
        TagSocket s;
        EventLog log;
        log.attach(s);
        s.Cancel();
        // Without a socket there is nothing to close, so OnCancel is the only event.
        QCOMPARE(log.events, QStringList({"cancel"}));
        s.Server = loopback(peer.port());
        std::string line;
        // The earlier cancel must not leak into the next exchange, which runs through normally.
        QCOMPARE(outcome([&] { exchange(s, [&] { s.ReadLine(line); }); }), QString("ok"));
        QCOMPARE(line, std::string("hi"));
    }

    void closeTwice() {
        TagSocket s;
        EventLog log;
        log.attach(s);
        s.Server = "127.0.0.1:4321";
        s.Reset();
        s.Open();
        s.Close();
        // The second Close finds no socket and fires no events, which lets exchange call Close
        // even after the component has closed itself.
        s.Close();
        QCOMPARE(log.events, QStringList({"open", "closing", "closed"}));
    }

    // --- transfers -----------------------------------------------------------------------

    void readLine_data() {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("raised");
        QTest::newRow("CR LF") << QByteArray("220 ready\r\n") << QByteArray("220 ready") << 220
                               << "ok";
        QTest::newRow("LF") << QByteArray("220 ready\n") << QByteArray("220 ready") << 220 << "ok";
        // More than one CR before the LF is removed, not just the last.
        QTest::newRow("CR CR LF") << QByteArray("220 ready\r\r\n") << QByteArray("220 ready") << 220
                                  << "ok";
        // An empty line is a valid result; it has no digits, so the code is -1.
        QTest::newRow("bare line end") << QByteArray("\r\n") << QByteArray() << -1 << "ok";
        // A line cut off by the close is dropped: the caller gets an empty line and -1, but no
        // error, the same as for a bare line end.
        QTest::newRow("closed inside a line")
            << QByteArray("220 rea") << QByteArray() << -1 << "ok";
        // The line end counts towards the limit: 8190 + 2 = 8192 bytes just fit.
        QTest::newRow("8 KiB with the line end fit") << QByteArray(8190, 'a') + "\r\n"
                                                     << QByteArray(8190, 'a') << -1 << "ok";
        // One byte more, 8191 + 2 = 8193, is refused.
        QTest::newRow("too long") << QByteArray(8191, 'a') + "\r\n"
                                  << QByteArray() << -1 << "ESocketError: Line too long";
        // The length of 7 is given because the literal would otherwise end at its zero byte.
        QTest::newRow("zero byte") << QByteArray("22\0 x\r\n", 7) << QByteArray() << -1
                                   << "ESocketError: Line contains a zero byte";
    }
    void readLine() {
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, line);
        QFETCH(int, result);
        QFETCH(QString, raised);
        ScriptedPeer peer(ScriptedPeer::Script().send(wire).close());
        TagSocket s;
        s.Server = loopback(peer.port());
        // A value that no row expects, so a ReadLine that left the string alone would be noticed,
        // above all where the result should be empty.
        std::string got = "untouched";
        int code = 0;
        QString seen;
        s.OnError = [&](QObject*, std::string& msg) { seen = QString::fromStdString(msg); };
        QCOMPARE(outcome([&] { exchange(s, [&] { code = s.ReadLine(got); }); }), raised);
        if (raised == "ok") {
            QCOMPARE(QByteArray::fromStdString(got), line);
            QCOMPARE(code, result);
        } else {
            QCOMPARE(seen, raised.section(": ", 1)); // reported through OnError too
        }
    }

    // A send that would block is tried again once there is room: a peer that reads late,
    // through a small receive buffer, gets every byte of a long line.
    void sendLineSendsEveryByte() {
        const QByteArray text(16 * 1024 * 1024, 'q');
        // The pause lets the client fill the buffers before the peer starts to read. The 2 extra
        // bytes are the CR LF that SendLine appends.
        ScriptedPeer peer(
            ScriptedPeer::Script().pauseMs(300).readCount(int(text.size()) + 2).close());
        peer.setReceiveBuffer(4096);
        // Counts the sends that found no room, while the real send still does the work.
        const WinsockOverride layer({{"send", asProc(&countingSend)}});
        TagSocket s;
        s.Server = loopback(peer.port());
        QCOMPARE(outcome([&] { exchange(s, [&] { s.SendLine(text.toStdString()); }); }),
                 QString("ok"));
        // The client is done before the peer has read everything, so what it received is looked at
        // only after the peer has finished.
        QVERIFY(peer.waitFinished(1));
        // Guards the test itself: if no send had blocked, the retry would not have been exercised
        // and the checks below would prove little.
        QVERIFY2(gWouldBlock > 0, "the buffers never filled, so no send would block");
        // Compared before the content, so that a loss is shown as a number of bytes.
        QCOMPARE(peer.received(0).size(), text.size() + 2);
        QVERIFY(peer.received(0) == text + "\r\n");
    }

    // Lines read first, then the rest as a block: nothing behind a line end is lost.
    void linesThenBlock() {
        ScriptedPeer peer(
            ScriptedPeer::Script()
                .send(QByteArray("HTTP/1.1 200 OK\r\nA: b\r\n\r\n") + QByteArray("body\0tail", 9))
                .close());
        TagSocket s;
        s.Server = loopback(peer.port());
        QStringList lines;
        TMemoryStream body;
        exchange(s, [&] {
            std::string line;
            // Stops at the empty line behind the headers. ReadLine also gives an empty line when
            // the connection is closed, so the loop ends even if the headers break off.
            do {
                s.ReadLine(line);
                lines << QString::fromStdString(line);
            } while (!line.empty());
            // The peer sends everything at once, so reading the lines may already have taken in
            // part of the body. Those bytes must come out here before new ones from the socket.
            s.ReceiveToStream(body, -1);
        });
        QCOMPARE(lines, QStringList({"HTTP/1.1 200 OK", "A: b", ""}));
        // 9 bytes with a zero in the middle: a block may contain what ReadLine refuses.
        QCOMPARE(QByteArray::fromStdString(body.Data()), QByteArray("body\0tail", 9));
    }

    void receiveToStream_data() {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("prefill");      // bytes in the stream before, positioned at its end
        QTest::addColumn<QByteArray>("added"); // bytes the stream gained
        QTest::addColumn<int>("perc");         // of every progress after the first
        // A count of -1 reads until the peer closes. The total is unknown, so the percentage stays
        // at -1, and line ends pass through unchanged.
        QTest::newRow("until close")
            << QByteArray("a\r\nb\nc") << -1 << 0 << QByteArray("a\r\nb\nc") << -1;
        // With count 0 nothing is stored, although the peer sends three bytes, and the percentage
        // is -1 since there is no total to divide by.
        QTest::newRow("count 0") << QByteArray("abc") << 0 << 0 << QByteArray() << -1;
        // The bytes already in the stream count towards the percentage: (500 + 500) / 1000 is 100.
        // The transferred number next to it covers the 500 new bytes alone.
        QTest::newRow("count 1000 on 500 held")
            << QByteArray(500, 'z') << 1000 << 500 << QByteArray(500, 'z') << 100;
        // Stops at the count, and the remaining "ef" does not get into the stream.
        QTest::newRow("count below the reply")
            << QByteArray("abcdef") << 4 << 0 << QByteArray("abcd") << 100;
        // A close before the count is reached is no error; the last progress simply stays at 3 /
        // 10, that is 30.
        QTest::newRow("peer closes before count")
            << QByteArray("abc") << 10 << 0 << QByteArray("abc") << 30;
        // The percentage is rounded to the nearest integer, an exact half to the even one.
        QTest::newRow("2/3 rounds up") << QByteArray("a") << 3 << 1 << QByteArray("a") << 67;
        // 1 of 40 bytes is exactly 2.5 percent, and the even neighbour is 2.
        QTest::newRow("2.5 rounds down to even")
            << QByteArray("a") << 40 << 0 << QByteArray("a") << 2;
        // With the 2 bytes held, 3 of 200 are exactly 1.5 percent, and the even neighbour is again
        // 2.
        QTest::newRow("1.5 rounds up to even")
            << QByteArray("a") << 200 << 2 << QByteArray("a") << 2;
    }
    void receiveToStream() {
        QFETCH(QByteArray, wire);
        QFETCH(int, count);
        QFETCH(int, prefill);
        QFETCH(QByteArray, added);
        QFETCH(int, perc);
        ScriptedPeer peer(ScriptedPeer::Script().send(wire).close());
        TagSocket s;
        EventLog log;
        log.attach(s);
        s.Server = loopback(peer.port());
        TMemoryStream stream;
        stream.Write(std::string(static_cast<std::size_t>(prefill), 'p'));
        exchange(s, [&] { s.ReceiveToStream(stream, count); });
        QCOMPARE(QByteArray::fromStdString(stream.Data()), QByteArray(prefill, 'p') + added);
        // At least the opening report and the final one; how many come between depends on how the
        // data arrives.
        QVERIFY(log.progress.size() >= 2);
        // The opening report is 0 and 0 even if the stream already holds data.
        QCOMPARE(log.progress.first(), qMakePair(0, 0));
        QCOMPARE(log.progress.last(), qMakePair(perc, int(added.size())));
        // With a known total, the steps between may lie below the final percentage but not above
        // it; without one, each has to be -1.
        for (int i = 1; i < log.progress.size(); ++i)
            QVERIFY(log.progress[i].first == perc || (perc >= 0 && log.progress[i].first < perc));
        // OnClosed at the end of the transfer, then the pair of the caller's Close.
        QCOMPARE(log.events, QStringList({"open", "closed", "closing", "closed"}));
    }

    void replySizeLimit_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("raised");
        QTest::newRow("at the limit") << qint64(kMaxReplyBytes) << "ok";
        QTest::newRow("one byte past")
            << qint64(kMaxReplyBytes) + 1 << "ESocketError: Reply exceeds the size limit of 4 MiB";
    }
    void replySizeLimit() {
        QFETCH(qint64, size);
        QFETCH(QString, raised);
        ScriptedPeer peer(ScriptedPeer::Script().sendFiller(size).close());
        TagSocket s;
        EventLog log;
        log.attach(s);
        s.Server = loopback(peer.port());
        TMemoryStream stream;
        QCOMPARE(outcome([&] { exchange(s, [&] { s.ReceiveToStream(stream, -1); }); }), raised);
        // Holds in the failing row too: the byte past the limit raises the error and does not get
        // into the stream.
        QVERIFY(stream.Size() <= kMaxReplyBytes);
        if (raised != "ok") QVERIFY(log.events.contains("error:" + raised.section(": ", 1)));
    }

    void resetDuringReception() {
        // The peer resets only after it has read the line, so the error falls into the reception
        // and not into Connect. Unlike an orderly close, which ends a transfer with count -1
        // normally, a reset is reported as an error.
        ScriptedPeer peer(ScriptedPeer::Script().readUntil("\r\n").reset());
        TagSocket s;
        s.Server = loopback(peer.port());
        TMemoryStream stream;
        QCOMPARE(outcome([&] {
                     exchange(s, [&] {
                         s.SendLine("q");
                         s.ReceiveToStream(stream, -1);
                     });
                 }),
                 QString("ESocketError: [10054] Connection reset by peer"));
    }

    // --- dial-up hook --------------------------------------------------------------------

    void dialUpHook() {
        QStringList log;
        TagSocket s;
        // Created with new so that it can be deleted below while the component is still alive.
        auto* link = new FakeDialUp(log, false);
        s.SetRAS(link);
        s.OnOpen = [&](QObject*) { log << "open"; };
        s.OnClosing = [&](QObject*) { log << "closing"; };
        s.OnClosed = [&](QObject*) { log << "closed"; };
        s.Server = "127.0.0.1:4321";
        s.Reset();
        s.Open();
        s.Close();
        // The link encloses the whole exchange: it is dialled before OnOpen and hung up after
        // OnClosed.
        QCOMPARE(log, QStringList({"dial", "open", "closing", "closed", "hang up"}));
        delete link;
        // Deleting the link clears the component's pointer to it, so no later Open or Close can
        // reach a dead object.
        QVERIFY(s.RAS() == nullptr);
    }

    // The dial-up failure leaves Open as it is: no OnOpen, no OnError, no socket.
    void dialUpFailure() {
        QStringList log;
        TagSocket s;
        FakeDialUp link(log, true);
        s.SetRAS(&link);
        s.OnOpen = [&](QObject*) { log << "open"; };
        s.OnError = [&](QObject*, std::string&) { log << "error"; };
        s.Server = "127.0.0.1:4321";
        s.Reset();
        // The exception of the link passes through Open unchanged, without being turned into a
        // socket error.
        QCOMPARE(outcome([&] { s.Open(); }), QString("other: no line"));
        QCOMPARE(log, QStringList({"dial"}));
        QVERIFY(!s.HasSocket());
        // Detached by hand before link goes out of scope, which happens before the component is
        // destroyed.
        s.SetRAS(nullptr);
    }
};

// Runs the tests with a QCoreApplication and without a GUI; timers and queued calls such as
// singleShot depend on its event handling.
QTEST_GUILESS_MAIN(TestSocketComponent)
#include "tst_socketcomponent.moc"
