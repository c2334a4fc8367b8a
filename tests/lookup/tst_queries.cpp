// SPDX-License-Identifier: MIT
// RDAP lookups against nginx over HTTPS with a CA made for the run, directly and through
// tinyproxy (CONNECT), and against a silent peer.
#include "checker.h"
#include "queries.h"
#include "realservers.h"
#include "registriesfixture.h"
#include "registryfiles.h"
#include "scriptedpeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <cerrno>
#include <thread>
#include <vector>

using namespace registries;

namespace {

// Each location stands for one kind of RDAP server; <prefix>/domain/<name> is asked.
const QByteArray rdapLocations = QByteArray(kRdapDomainLocations) + R"(
    location /bare404/ { error_page 404 /empty404.rdap; return 404; }
    location = /empty404.rdap { internal; types { } default_type application/rdap+json; }
    location /blank404/ { error_page 404 /empty404.txt; return 404; }
    location = /empty404.txt { internal; types { } default_type text/plain; }
    location /limited/ {
        default_type application/rdap+json;
        add_header Retry-After 1 always;
        return 429 '{"errorCode": 429, "title": "Too Many Requests"}';
    }
    location /html/ { default_type text/html; return 404 "<html><body><h1>404 Not Found</h1></body></html>\n"; }
    location /unavailable/ { return 503 ""; }
    location ~ ^/moved/domain/(?<name>[a-z0-9.-]+)$ { return 301 /rdap/domain/$name; }
    location /loop/ { return 302 $request_uri; }
)";

} // namespace

// Apart from whoisQueryAskedAgain(), which drives a WhoisQuery directly, the tests write a small
// JSON table that names a local server for a TLD, load it with loadData() and pass it to check(),
// then compare the verdict and reason that come out. The nginx and proxy in servers are started
// once and shared by the tests. Peers that cut, reset or stall an answer are local to the test
// that scripts them, so their connection counts start from zero in each.
class TestQueries : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void rdap_data();
    void rdap();
    void detailsOfTheAnswer();
    void retryAfterIsHonoured();
    void untrustedCertificate();
    void throughProxy();
    void silentServerTimesOut();
    void whoisAfterRdapFailure();
    void brokenTransfer_data();
    void brokenTransfer();
    void brokenTransfersAtOnce();
    void redirectElsewhere_data();
    void redirectElsewhere();
    void whoisEnd_data();
    void whoisEnd();
    void whoisSizeCap_data();
    void whoisSizeCap();
    void whoisByHostName_data();
    void whoisByHostName();
    void whoisOverIpv6();
    void whoisQueryAskedAgain();

  private:
    RegistryData dataFor(const QString& tld, const QString& base);
    Options rdapOptions() const;
    RealServers servers;
    IsolatedXdg xdg;
};

// Qt Test calls this before the other slots, and a skip or failure here keeps them from running.
// Missing server binaries therefore skip the whole class, including tests that need no nginx.
void TestQueries::initTestCase() {
    registerMetaTypes();
    const QString missing = RealServers::missingBinaries();
    if (!missing.isEmpty()) QSKIP(qPrintable(missing));
    // The locations and HTTPS are set up before start() because nginx reads its configuration when
    // it starts. The pages can follow, since files are opened when a request asks for them.
    servers.addNginxConfig(rdapLocations);
    servers.enableHttps();
    QVERIFY2(servers.start().https, qPrintable(servers.error()));
    QVERIFY(servers.writePage("empty404.rdap", {}));
    QVERIFY(servers.writePage("empty404.txt", {}));
    QVERIFY(servers.writePage("rdap/google.com.json", fixture("rdap/google-com.json")));
    QVERIFY(servers.writePage("rdap/expired-name.com.json", fixture("rdap/redemption-com.json")));
    // A well-formed domain object of a little over 2 MiB, twice the cap of 1048576 bytes. Nothing
    // but its size may keep it from being read as a registered name.
    QVERIFY(servers.writePage("rdap/big.com.json", "{\"objectClassName\": \"domain\", \"x\": \"" +
                                                       QByteArray(2 * 1024 * 1024, 'x') + "\"}"));
}

// The table has one TLD with an RDAP server and no WHOIS server, so there is nothing to fall back
// on. The two-argument arg() fills both markers in one pass, so a percent sign inside tld or base
// is not taken for a marker.
RegistryData TestQueries::dataFor(const QString& tld, const QString& base) {
    const QByteArray json = QStringLiteral(R"({"%1": {"rdap": "%2"}})").arg(tld, base).toUtf8();
    return loadData({xdg.write(QStringLiteral("rdap.json"), json), {}});
}

// The starting point that tests copy and adjust. With no retries a lookup makes one attempt, so
// its reason carries no "(2 attempts)" ending as in retryAfterIsHonoured(). The CA file is what
// makes nginx's certificate acceptable; untrustedCertificate() clears it to see the lookup fail.
Options TestQueries::rdapOptions() const {
    Options options;
    options.method = Method::Rdap;
    options.caCertFile = servers.caCertificateFile();
    options.timeoutMs = 5000;
    options.retries = 0;
    return options;
}

// The path picks the nginx location and with it the kind of answer. The status code does not
// settle the verdict: the four 404 rows split into two that are available and two that are
// unknown, depending on the content type and body.
void TestQueries::rdap_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("status");
    QTest::newRow("200 domain object") << "/rdap/"
                                       << "google.com"
                                       << "reserved"
                                       << "registered (200)" << 200;
    // Same status as the row before, but another verdict: it is the content of the domain object
    // that tells a name on hold from one that is simply registered.
    QTest::newRow("200 in redemption") << "/rdap/"
                                       << "expired-name.com"
                                       << "on hold"
                                       << "on hold: redemption period (200)" << 200;
    QTest::newRow("404 RDAP error") << "/rdap/"
                                    << "u34jedzcq.com"
                                    << "available"
                                    << "not found (404)" << 404;
    QTest::newRow("404 without a body") << "/bare404/"
                                        << "u34jedzcq.com"
                                        << "available"
                                        << "not found (404)" << 404;
    // The body is as empty as in the row before; the type differs. An empty 404 sent as
    // application/rdap+json counts as an RDAP answer, while one sent as text/plain could come from
    // any web server and decides nothing.
    QTest::newRow("404 empty text page") << "/blank404/"
                                         << "u34jedzcq.com"
                                         << "unknown"
                                         << "not an RDAP answer (404)" << 404;
    QTest::newRow("404 HTML page") << "/html/"
                                   << "u34jedzcq.com"
                                   << "unknown"
                                   << "an HTML page, not an RDAP answer (404)" << 404;
    QTest::newRow("503") << "/unavailable/"
                         << "u34jedzcq.com"
                         << "unknown"
                         << "server error (503)" << 503;
    // The target is on the same scheme, host and port, so the redirect is followed. The status
    // expected is that of the final answer, 200, not the 301 on the way.
    QTest::newRow("redirect followed") << "/moved/"
                                       << "google.com"
                                       << "reserved"
                                       << "registered (200)" << 200;
    // The location redirects to the very address that was asked, so following it would not end.
    // The lookup gives up with the status of the redirect itself.
    QTest::newRow("redirect loop") << "/loop/"
                                   << "google.com"
                                   << "unknown"
                                   << "redirect not followed (302)" << 302;
    // The status line says 200 and the object is a domain, yet the verdict is unknown: a body over
    // the cap is not judged by its beginning.
    QTest::newRow("body over the cap") << "/rdap/"
                                       << "big.com"
                                       << "unknown"
                                       << "answer larger than 1048576 bytes (200)" << 200;
}

void TestQueries::rdap() {
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, verdict);
    QFETCH(QString, reason);
    QFETCH(int, status);
    const QString base = QString::fromStdString(servers.httpsUrl(path.toStdString()));
    const Outcome outcome = check(dataFor(QStringLiteral("com"), base), rdapOptions(), {name});
    QVERIFY(outcome.finished);
    // Checked before first() is called, which must not be used on an empty list.
    QCOMPARE(outcome.results.size(), 1);
    const Result& r = outcome.results.first();
    // The reason is compared ahead of the verdict because the first mismatch ends the test, and
    // the reason tells more about what went wrong.
    QCOMPARE(r.reason, reason);
    QCOMPARE(verdictText(r.verdict), verdict);
    QCOMPARE(r.httpStatus, status);
    QCOMPARE(viaText(r.via), QStringLiteral("rdap"));
    // The server reported is the base from the table, also in the redirect row, where the final
    // answer came from another path.
    QCOMPARE(r.server, base);
}

// The registry's events reach the result; an answer that decides nothing carries none.
void TestQueries::detailsOfTheAnswer() {
    const QString base = QString::fromStdString(servers.httpsUrl("/rdap/"));
    const Outcome outcome = check(dataFor(QStringLiteral("com"), base), rdapOptions(),
                                  {QStringLiteral("google.com"), QStringLiteral("big.com")});
    // Results are expected in the order of the candidates, google.com and then big.com. The checks
    // on first() and last() below rest on that.
    QCOMPARE(outcome.verdicts(), QStringLiteral("reserved,unknown"));
    const Result& taken = outcome.results.first();
    QCOMPARE(taken.expires, QStringLiteral("2028-09-14T04:00:00Z"));
    QCOMPARE(taken.events.value(QStringLiteral("registration")),
             QStringLiteral("1997-09-15T04:00:00Z"));
    QCOMPARE(taken.events.size(), 2);
    QVERIFY(outcome.results.last().events.isEmpty());
}

// The single retry makes two attempts with one wait between them. The location adds Retry-After
// with "always", because nginx otherwise leaves added headers off a 429; without the header the 10
// ms backoff would decide and the time check would fail.
void TestQueries::retryAfterIsHonoured() {
    const QString base = QString::fromStdString(servers.httpsUrl("/limited/"));
    Options options = rdapOptions();
    options.retries = 1;
    options.backoffMs = 10; // shorter than the server's Retry-After: 1
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome =
        check(dataFor(QStringLiteral("com"), base), options, {QStringLiteral("google.com")});
    QCOMPARE(outcome.verdicts(), QStringLiteral("unknown"));
    QCOMPARE(outcome.results.first().reason, "rate limited by " + base + " (2 attempts)");
    // A lower bound is enough: two attempts with a 10 ms pause would end far sooner than 1000 ms,
    // while a busy machine may well take longer.
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
}

void TestQueries::untrustedCertificate() {
    Options options = rdapOptions();
    // Without the run's own CA the server's certificate has no known issuer. The handshake then
    // fails before any HTTP is spoken, which is why the status is 0, although this name would be
    // available over a trusted connection.
    options.caCertFile.clear();
    const QString base = QString::fromStdString(servers.httpsUrl("/rdap/"));
    const Outcome outcome =
        check(dataFor(QStringLiteral("com"), base), options, {QStringLiteral("u34jedzcq.com")});
    QCOMPARE(outcome.verdicts(), QStringLiteral("unknown"));
    QCOMPARE(outcome.results.first().httpStatus, 0);
    // The exact wording belongs to the TLS layer, so either word will do. The point is that the
    // reason tells a certificate problem from a plain connection failure.
    QVERIFY2(outcome.results.first().reason.contains(u"SSL", Qt::CaseInsensitive) ||
                 outcome.results.first().reason.contains(u"certificate", Qt::CaseInsensitive),
             qPrintable(outcome.results.first().reason));
}

void TestQueries::throughProxy() {
    Options options = rdapOptions();
    options.proxy = QString::fromStdString(servers.proxyAddress());
    const QString base = QString::fromStdString(servers.httpsUrl("/rdap/"));
    const Outcome outcome =
        check(dataFor(QStringLiteral("com"), base), options, {QStringLiteral("google.com")});
    QCOMPARE(outcome.verdicts(), QStringLiteral("reserved"));
    // The verdict would be the same had the lookup gone straight to nginx. The CONNECT line for
    // nginx's HTTPS port in the proxy's log is the proof that it went through.
    QVERIFY2(servers.proxyLog().contains(
                 QStringLiteral("CONNECT 127.0.0.1:%1").arg(servers.ports().https)),
             qPrintable(servers.proxyLog()));

    // No proxy where one is named: the lookup fails, it does not go around it.
    options.proxy = QStringLiteral("127.0.0.1:%1").arg(ScriptedPeer::unusedPort());
    // nginx still runs and would answer "reserved" if asked directly, so "unknown" shows that the
    // dead proxy was not bypassed.
    QCOMPARE(check(dataFor(QStringLiteral("com"), base), options, {QStringLiteral("google.com")})
                 .verdicts(),
             QStringLiteral("unknown"));
}

void TestQueries::silentServerTimesOut() {
    // The peer takes the request and then neither answers nor closes, so the client's own 300 ms
    // time-out is what has to end the lookup.
    ScriptedPeer peer(ScriptedPeer::Script().readUntil("\r\n\r\n").silent());
    const QString base = QStringLiteral("http://127.0.0.1:%1/rdap/").arg(peer.port());
    Options options = rdapOptions();
    options.timeoutMs = 300;
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome =
        check(dataFor(QStringLiteral("com"), base), options, {QStringLiteral("u34jedzcq.com")});
    QCOMPARE(outcome.verdicts(), QStringLiteral("unknown"));
    QCOMPARE(outcome.results.first().reason, "no answer in time from " + base);
    // Ten times the time-out leaves room for a slow machine and still catches a lookup that
    // ignores timeoutMs and waits for the 5000 ms of rdapOptions().
    QVERIFY(clock.elapsed() < 3000);
    // The peer runs in threads of its own, so the test waits for its one exchange to finish before
    // it looks at the bytes received.
    QVERIFY(peer.waitFinished(1));
    // The request path is the table's base with "domain/" and the name added: /rdap/ becomes
    // /rdap/domain/u34jedzcq.com.
    QVERIFY(peer.received(0).startsWith("GET /rdap/domain/u34jedzcq.com HTTP/1.1\r\n"));
    QVERIFY(peer.received(0).contains("\r\nAccept: application/rdap+json\r\n"));
    // Nothing decoded: the body's size is held against its Content-Length.
    QVERIFY(peer.received(0).contains("\r\nAccept-Encoding: identity\r\n"));
}

void TestQueries::whoisAfterRdapFailure() {
    ScriptedPeer peer(
        ScriptedPeer::Script().readUntil("\r\n").send(fixture("whois/de-notfound.txt")).close());
    const QString base = QString::fromStdString(servers.httpsUrl("/unavailable/"));
    // Both servers are listed for the TLD: an RDAP location that returns 503 and a WHOIS peer that
    // has an answer. Method::Auto may go on to the second, Method::Rdap may not.
    const QByteArray json = QStringLiteral(R"({"de": {"rdap": "%1", "whois": "127.0.0.1:%2"}})")
                                .arg(base)
                                .arg(peer.port())
                                .toUtf8();
    const RegistryData data = loadData({xdg.write(QStringLiteral("both.json"), json), {}});
    Options options = rdapOptions();
    options.method = Method::Auto;
    Outcome outcome = check(data, options, {QStringLiteral("u34jedzcq.de")});
    QCOMPARE(outcome.verdicts(), QStringLiteral("available"));
    const Result& r = outcome.results.first();
    // The verdict comes from WHOIS, and the RDAP failure that led there is kept in brackets, so
    // the user can see why WHOIS was asked.
    QCOMPARE(r.reason, QStringLiteral("not found: Status: free (RDAP: server error (503))"));
    QCOMPARE(viaText(r.via), QStringLiteral("whois"));
    QCOMPARE(peer.connections(), 1);

    // Asked for RDAP alone, the answer stays unknown.
    options.method = Method::Rdap;
    outcome = check(data, options, {QStringLiteral("u34jedzcq.de")});
    QCOMPARE(outcome.results.first().reason, QStringLiteral("server error (503)"));
    // The count runs over both checks, so a value still at 1 means the second one did not touch
    // the WHOIS peer.
    QCOMPARE(peer.connections(), 1);
}

namespace {

// This object is 79 bytes long, and brokenTransfer_data() spells that number out in its expected
// reason. Change the text here and that one must follow.
const QByteArray rdap404 =
    R"({"errorCode":404,"title":"Not Found","description":["u34jedzcq.com not found"]})";

// Each header passed in must end with its own CRLF, as the Connection line follows directly.
// Nothing is measured or added for the body, so a caller can announce 500 bytes and send 79, which
// is what the broken transfers need.
QByteArray response(const QByteArray& status, const QByteArray& headers, const QByteArray& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: application/rdap+json\r\n" + headers +
           "Connection: close\r\n\r\n" + body;
}

// Many HTTP peers on loopback, all served by one thread (hundreds of scripted peers would
// take two threads each): a peer reads one request, sends its bytes and closes, or resets.
// Each listens on an address of its own (127.0.0.2 on) and all on one port, so that the
// connections they close first wait out their TIME_WAIT on one port number, not hundreds.
class PeerFarm {
  public:
    struct Answer {
        QByteArray bytes;
        bool reset = false;
    };

    explicit PeerFarm(std::vector<Answer> all) : answers(std::move(all)) {
        // The pipe is how the destructor wakes the serving thread, which otherwise sleeps in
        // poll() without a time-out. The count is bounded because each peer takes an address of
        // its own.
        ok = ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0 && answers.size() < 60000;
        // The port the first peer gets may be taken on another address: then another one.
        bool listening = false;
        for (int attempt = 0; ok && !listening && attempt < 20; ++attempt)
            listening = listenAll();
        ok = ok && listening;
        // Started last, once the listeners are in place. From here until the join the thread works
        // on listeners and connections without a lock, so no other method may touch them while it
        // runs.
        if (ok) thread = std::thread([this] { serve(); });
    }
    // The order matters: the byte in the pipe makes serve() return, the join waits for that, and
    // then the sockets are closed. Closing them earlier would pull descriptors from under a thread
    // that still polls them. If the pipe could not be made, wake[1] is -1 and the write fails, but
    // then no thread was started either.
    ~PeerFarm() {
        const char stop = 1;
        [[maybe_unused]] const auto written = ::write(wake[1], &stop, 1);
        if (thread.joinable()) thread.join();
        closeListeners();
        for (const Connection& c : connections)
            ::close(c.fd);
        for (const int fd : wake)
            if (fd >= 0) ::close(fd);
    }
    // The object owns descriptors, and its thread holds a pointer to it, so a copy would close the
    // same sockets twice.
    PeerFarm(const PeerFarm&) = delete;
    PeerFarm& operator=(const PeerFarm&) = delete;

    // To be asked before authority() is used: after a failed start the port may be 0 or one that
    // not every peer got.
    bool listening() const { return ok; }
    // "address:port" of peer i.
    QString authority(std::size_t i) const {
        return QStringLiteral("%1:%2").arg(QHostAddress(addressOf(i)).toString()).arg(port);
    }

  private:
    struct Listener {
        int fd;
        // Points into the farm's answers vector, which must therefore stay as it is once
        // listenAll() has run.
        const Answer* answer;
    };

    static quint32 addressOf(std::size_t i) { return INADDR_LOOPBACK + 1 + quint32(i); }

    // The first socket binds with port 0, so the system picks a free one, and getsockname() reads
    // it back into port for all the others to bind. If one of them finds it taken the whole round
    // fails, and the constructor's next attempt begins again from port 0.
    bool listenAll() {
        closeListeners();
        port = 0;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) return false;
            // Stored before bind() is tried, so that a socket whose bind fails is closed with the
            // others by closeListeners().
            listeners.push_back({fd, &answers[i]});
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(addressOf(i));
            address.sin_port = htons(port);
            socklen_t size = sizeof address;
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::listen(fd, 8) != 0 ||
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
                return false;
            port = ntohs(address.sin_port);
        }
        return true;
    }

    void closeListeners() {
        for (const Listener& l : listeners)
            ::close(l.fd);
        listeners.clear();
    }
    // The value of sent is also the state: below zero the request is still being read, from zero
    // on it is the offset of the next byte to send. serve() chooses what to poll for by it, and
    // step() what to do.
    struct Connection {
        int fd;
        const Answer* answer;
        QByteArray request;
        qsizetype sent = -1; // -1 while the request is read
    };

    // The poll list is rebuilt on each turn in a fixed order: the wake pipe at 0, then the
    // listeners, then the connections. The loops below find their entries by position, so the
    // order here and the index sums there must change together.
    void serve() {
        std::vector<pollfd> fds;
        for (;;) {
            fds.assign(1, {wake[0], POLLIN, 0});
            for (const Listener& l : listeners)
                fds.push_back({l.fd, POLLIN, 0});
            for (const Connection& c : connections)
                fds.push_back({c.fd, short(c.sent < 0 ? POLLIN : POLLOUT), 0});
            // A signal may interrupt the wait. No entry has an event set then, so the turn passes
            // without doing anything and the next one polls again.
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
            if (fds[0].revents) return;
            for (std::size_t i = 0; i < listeners.size(); ++i) {
                if (!fds[1 + i].revents) continue;
                // Accepted sockets are non-blocking, as the listeners are: one thread serves all
                // peers, and a single blocking call would hold up the rest. A failed accept, say
                // because the client has gone, is passed over.
                const int fd =
                    ::accept4(listeners[i].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd >= 0) connections.push_back({fd, listeners[i].answer, {}});
            }
            // With 3 listeners and 2 polled connections the list has 6 entries and first is 4. A
            // connection accepted just now has index 2, and 4 + 2 is past the end, so it is kept
            // for the next turn. That bounds test has to stand before the lookup in fds.
            const std::size_t first = 1 + listeners.size();
            std::vector<Connection> left;
            for (std::size_t i = 0; i < connections.size(); ++i) {
                Connection& c = connections[i];
                // Accepted in this turn: not polled yet.
                if (first + i >= fds.size() || !fds[first + i].revents || step(c))
                    left.push_back(std::move(c));
            }
            // Connections that step() closed are left out here. Polling them again could hit a new
            // socket that was given the same descriptor number.
            connections = std::move(left);
        }
    }

    // One step of a connection; false once it is done with (and closed).
    static bool step(Connection& c) {
        if (c.sent < 0) {
            char buffer[4096];
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            // Zero means the client closed before its request was complete. That and a real error
            // end the connection without an answer; EAGAIN and EINTR just mean trying again later.
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
                ::close(c.fd);
                return false;
            }
            // Gathered over several reads, because the blank line that ends the request may be
            // split between two of them.
            c.request.append(buffer, n);
            // Moves the connection from reading to sending. The first bytes go out on a later
            // turn, once poll() reports the socket writable.
            if (c.request.contains("\r\n\r\n")) c.sent = 0;
            return true;
        }
        const QByteArray& bytes = c.answer->bytes;
        // MSG_NOSIGNAL turns a client that has already gone into an error code; without it the
        // SIGPIPE would end the whole test process.
        const ssize_t n =
            ::send(c.fd, bytes.constData() + c.sent, size_t(bytes.size() - c.sent), MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        if (n > 0) c.sent += n;
        // A partial send goes on from the new offset in a later turn. When all bytes are out, or
        // the send failed for good, control falls through to the close.
        if (n > 0 && c.sent < bytes.size()) return true;
        if (c.answer->reset) {
            // Lingering for zero seconds makes close() send a reset instead of an orderly end, so
            // the option has to be set before the close below.
            const linger hard{1, 0};
            ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        ::close(c.fd);
        return false;
    }

    std::vector<Answer> answers;
    std::vector<Listener> listeners;
    std::vector<Connection> connections; // of the serving thread
    quint16 port = 0;
    // The value -1 marks an end that was not opened; the destructor skips it when closing.
    int wake[2] = {-1, -1};
    bool ok = false;
    std::thread thread;
};

QByteArray gzipped(const QByteArray& bytes) {
    // A gzip member around the zlib stream qCompress makes (its 4-byte length prefix and
    // 2-byte header off, the Adler-32 trailer replaced by CRC-32 and size).
    const QByteArray zlib = qCompress(bytes).mid(4);
    // The length is given because the header contains NUL bytes, and a QByteArray made from the
    // bare literal would stop at the first one.
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    // The six bytes left off are the two of the zlib header, skipped by the offset, and the four
    // of the Adler-32 trailer.
    out += zlib.mid(2, zlib.size() - 6);
    return out; // without its trailer: the callers cut it anyway
}

} // namespace

// A transfer that broke off is no answer, whatever its status line said: nothing of it
// may end "available". Each reason comes from what was received, so the same bytes give it
// every time, however the close or reset falls.
void TestQueries::brokenTransfer_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QString>("reason");
    const QString shortBody =
        QStringLiteral("the answer broke off: 79 of its 500 bytes came (404)");
    const QString noLength =
        QStringLiteral("the end of the answer cannot be told: no Content-Length (404)");
    const QString gzip = QStringLiteral("an answer encoded as gzip, which was not asked for (404)");
    // Each body but the encoded ones is a whole RDAP 404 object: only the transfer is wrong.
    QTest::newRow("body shorter than its Content-Length")
        << response("404 Not Found", "Content-Length: 500\r\n", rdap404) << false << shortBody;
    // The same bytes as in the row before, ended another way. The reason must be the same too,
    // since it tells what came and not how the connection ended.
    QTest::newRow("reset inside the body")
        << response("404 Not Found", "Content-Length: 500\r\n", rdap404) << true << shortBody;
    // Chunk sizes are hexadecimal, so the 79 bytes are announced as 4f. The object arrives whole,
    // but the closing zero chunk is missing.
    QTest::newRow("chunked body without its last chunk")
        << response("404 Not Found", "Transfer-Encoding: chunked\r\n",
                    QByteArray::number(rdap404.size(), 16) + "\r\n" + rdap404 + "\r\n")
        << false << noLength;
    // Qt reads a bad chunk size as the last chunk: the body seems empty.
    QTest::newRow("bad chunk size") << response("404 Not Found", "Transfer-Encoding: chunked\r\n",
                                                "zz\r\n" + rdap404 + "\r\n0\r\n\r\n")
                                    << false << noLength;
    // Encoded though none was asked for: neither decoded nor judged.
    QTest::newRow("gzip that is no gzip")
        << response("404 Not Found", "Content-Encoding: gzip\r\nContent-Length: 24\r\n",
                    QByteArray("\x1f\x8b\x08\x00garbage-garbage-gar", 24))
        << false << gzip;
    // The Content-Length matches the 16 bytes sent, so the transfer itself is complete and the
    // encoding alone is the reason. The status is 200 here, which shows that the encoding check
    // does not depend on a 404.
    QTest::newRow("deflate that is no deflate")
        << response("200 OK", "Content-Encoding: deflate\r\nContent-Length: 16\r\n",
                    "not deflated at!")
        << false << "an answer encoded as deflate, which was not asked for (200)";
    // Whole as sent, but the gzip stream in it is cut short.
    QTest::newRow("gzip cut off") << response("404 Not Found",
                                              "Content-Encoding: gzip\r\nContent-Length: " +
                                                  QByteArray::number(gzipped(rdap404).size() / 2) +
                                                  "\r\n",
                                              gzipped(rdap404).left(gzipped(rdap404).size() / 2))
                                  << false << gzip;
}

void TestQueries::brokenTransfer() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, reset);
    QFETCH(QString, reason);
    // The peer reads the whole request before it answers. A socket closed with unread input sends
    // a reset, which would turn the "closed" rows into "reset" ones.
    ScriptedPeer::Script script = ScriptedPeer::Script().readUntil("\r\n\r\n").send(bytes);
    ScriptedPeer peer(reset ? script.reset() : script.close());
    const QString base = QStringLiteral("http://127.0.0.1:%1/rdap/").arg(peer.port());
    const Outcome outcome = check(dataFor(QStringLiteral("com"), base), rdapOptions(),
                                  {QStringLiteral("u34jedzcq.com")});
    QCOMPARE(outcome.results.size(), 1);
    const Result& r = outcome.results.first();
    QCOMPARE(r.reason, reason);
    QCOMPARE(verdictText(r.verdict), QStringLiteral("unknown"));
    QCOMPARE(r.server, base);
}

// Hundreds of lookups at once, each to a peer of its own that cuts its 404 another way, among
// whole 404s: how busy the process is decides when each close or reset is seen, and none of
// that may make a broken answer available, or judge the same bytes two ways.
void TestQueries::brokenTransfersAtOnce() {
    // One way of sending an answer and the verdict it must get. The reason is not fixed here: the
    // test asks that all copies of a kind agree on one.
    struct Exchange {
        QString name;
        QByteArray bytes;
        bool reset;
        Verdict verdict;
    };
    // Padded so that most cuts leave a whole RDAP object: the transfer alone tells them apart.
    const QByteArray body = rdap404 + QByteArray(40, ' ');
    const auto length = [](const QByteArray& bytes) {
        return "Content-Length: " + QByteArray::number(bytes.size()) + "\r\n";
    };
    const QByteArray chunked = "Transfer-Encoding: chunked\r\n";
    // Splits the body into chunks of 30 and 89 bytes, announced as 1e and 59, and adds the end
    // given: the zero chunk for a whole answer, nothing for one that breaks off.
    const auto chunks = [&](const QByteArray& end) {
        QByteArray out;
        for (const QByteArray& part : {body.left(30), body.mid(30)})
            out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
        return out + end;
    };
    std::vector<Exchange> kinds{
        {QStringLiteral("whole, padded"), response("404 Not Found", length(body), body), false,
         Verdict::Available},
        {QStringLiteral("whole"), response("404 Not Found", length(rdap404), rdap404), false,
         Verdict::Available},
        // Whole, but nothing vouches for its end.
        {QStringLiteral("chunked, whole"), response("404 Not Found", chunked, chunks("0\r\n\r\n")),
         false, Verdict::Unknown},
    };
    // Each way of ending adds three cuts and one chunked answer, which makes 11 kinds with the
    // three above. The cuts send 59, 79 and 118 of the 119 bytes announced, so the last is a
    // single byte short and must still be unknown.
    for (const bool reset : {false, true}) {
        const QString end = reset ? QStringLiteral(", reset") : QStringLiteral(", closed");
        // Inside the object, at its end, inside the padding.
        for (const int cut : {-20, 0, 39})
            kinds.push_back(
                {QStringLiteral("cut at %1 of %2").arg(rdap404.size() + cut).arg(body.size()) + end,
                 response("404 Not Found", length(body), body.left(rdap404.size() + cut)), reset,
                 Verdict::Unknown});
        kinds.push_back({"chunked without its last chunk" + end,
                         response("404 Not Found", chunked, chunks({})), reset, Verdict::Unknown});
    }

    // Each peer holds three descriptors: its socket, the connection, and our end of it.
    rlimit files{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &files), 0);
    // A process may raise its soft limit as far as its hard limit without privileges, so the wish
    // for 8192 is held to that.
    const rlim_t wanted = qMin<rlim_t>(files.rlim_max, 8192);
    if (files.rlim_cur < wanted) {
        files.rlim_cur = wanted;
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &files), 0);
    }
    // Four descriptors are reckoned per peer and 256 are set aside for the rest of the process.
    // With 11 kinds a limit of 1024 gives 768 / 44, so 17 copies; 8192 would give 180 and is held
    // to 30, which makes 330 lookups.
    const int copies = qBound(3, int((files.rlim_cur - 256) / (kinds.size() * 4)), 30);

    // Filled copy by copy with all kinds in the same order, so that answer i is of kind i modulo
    // the number of kinds. The loop over the results relies on that.
    std::vector<PeerFarm::Answer> answers;
    for (int copy = 0; copy < copies; ++copy)
        for (const Exchange& kind : kinds)
            answers.push_back({kind.bytes, kind.reset});
    const PeerFarm peers(answers);
    QVERIFY(peers.listening());
    QJsonObject table;
    QStringList names;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // A TLD for each peer gives each lookup a server of its own. With a shared one, the limits
        // kept per server would make the lookups queue instead of running at once.
        const QString tld = QStringLiteral("invalid-tld-%1").arg(i);
        table.insert(tld, QJsonObject{{QStringLiteral("rdap"),
                                       QStringLiteral("http://%1/rdap/").arg(peers.authority(i))}});
        names << "u34jedzcq." + tld;
    }
    Options options = rdapOptions();
    // As many jobs as names, so that the number of jobs holds none of the lookups back.
    options.jobs = int(names.size());
    options.timeoutMs = 30000; // a time-out would be unknown too, and hide what is tested
    const Outcome outcome =
        check(loadData({xdg.write(QStringLiteral("many.json"), QJsonDocument(table).toJson()), {}}),
              options, names, 120000);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.results.size(), names.size());

    QHash<qsizetype, QString> reasons; // of each kind, as its first copy got it
    for (qsizetype i = 0; i < names.size(); ++i) {
        const Result& r = outcome.results.at(i);
        // The kind is worked out from the position alone, so a result out of order would be held
        // against the wrong expectation; this catches it first.
        QCOMPARE(r.candidate, names.at(i));
        const qsizetype k = i % qsizetype(kinds.size());
        const QString what = QStringLiteral("%1 (%2): %3, %4")
                                 .arg(kinds[k].name, r.candidate, verdictText(r.verdict), r.reason);
        QVERIFY2(r.verdict == kinds[k].verdict, qPrintable(what));
        // For the first copy of a kind nothing is stored yet, and the default makes it agree with
        // itself. Later copies are compared with the stored text: with 11 kinds, result 11 is held
        // against result 0.
        const QString first = reasons.value(k, r.reason);
        QVERIFY2(r.reason == first, qPrintable(what + " where another copy got: " + first));
        reasons.insert(k, first);
    }
}

// The answer must come from the TLD's own server: a redirect elsewhere is not followed.
void TestQueries::redirectElsewhere_data() {
    QTest::addColumn<QString>("target"); // %1: the other server's port
    QTest::newRow("another port") << "http://127.0.0.1:%1/rdap/domain/u34jedzcq.com";
    // The port differs here as well, since it is the other peer's. That peer speaks plain HTTP,
    // but it should not be contacted at all.
    QTest::newRow("another scheme") << "https://127.0.0.1:%1/rdap/domain/u34jedzcq.com";
}

void TestQueries::redirectElsewhere() {
    QFETCH(QString, target);
    // This peer would give a whole and valid 404. If the redirect were followed the name would
    // come out available, so the mistake could not pass for some other failure. It is made first
    // because its port goes into the Location header.
    ScriptedPeer other(
        ScriptedPeer::Script()
            .readUntil("\r\n\r\n")
            .send(response("404 Not Found",
                           "Content-Length: " + QByteArray::number(rdap404.size()) + "\r\n",
                           rdap404)));
    const QString away = target.arg(other.port());
    ScriptedPeer registry(
        ScriptedPeer::Script()
            .readUntil("\r\n\r\n")
            .send("HTTP/1.1 301 Moved Permanently\r\nLocation: " + away.toLatin1() +
                  "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    const QString base = QStringLiteral("http://127.0.0.1:%1/rdap/").arg(registry.port());
    const Outcome outcome = check(dataFor(QStringLiteral("com"), base), rdapOptions(),
                                  {QStringLiteral("u34jedzcq.com")});
    QCOMPARE(outcome.results.size(), 1);
    const Result& r = outcome.results.first();
    // The reason gives the address the redirect pointed to and the status of the redirect itself.
    QCOMPARE(r.reason, "a redirect left the registry's server: " + away + " (301)");
    QCOMPARE(verdictText(r.verdict), QStringLiteral("unknown"));
    // Not even a connection may be opened: refusing the answer after asking the other server would
    // not be enough.
    QCOMPARE(other.connections(), 0);
}

// A WHOIS answer ends with the server's close; a reset before it is no answer.
void TestQueries::whoisEnd_data() {
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("reason");
    QTest::newRow("closed") << false << "available"
                            << "not found: Status: free";
    // Both rows send the same text, with "Status: free" in it, so the way the connection ends is
    // all that separates available from unknown.
    QTest::newRow("reset") << true << "unknown"
                           << "the answer broke off: 127.0.0.1 reset the connection";
}

void TestQueries::whoisEnd() {
    QFETCH(bool, reset);
    QFETCH(QString, verdict);
    QFETCH(QString, reason);
    ScriptedPeer::Script script =
        ScriptedPeer::Script().readUntil("\r\n").send(fixture("whois/de-notfound.txt"));
    // The pause gives the client time to read the text before the reset arrives, because a reset
    // can throw away data not yet read. The case wanted is a complete-looking answer that then
    // breaks off.
    ScriptedPeer peer(reset ? script.waitMs(200).reset() : script.close());
    const QByteArray json =
        QStringLiteral(R"({"de": {"whois": "127.0.0.1:%1"}})").arg(peer.port()).toUtf8();
    Options options = rdapOptions();
    options.method = Method::Whois;
    const Outcome outcome = check(loadData({xdg.write(QStringLiteral("whois.json"), json), {}}),
                                  options, {QStringLiteral("u34jedzcq.de")});
    QCOMPARE(outcome.results.size(), 1);
    QCOMPARE(outcome.results.first().reason, reason);
    QCOMPARE(verdictText(outcome.results.first().verdict), verdict);
}

// A reply that goes beyond the size cap is no whole answer, and is unknown as soon as the
// byte beyond the cap is in; one that ends at the cap is whole.
void TestQueries::whoisSizeCap_data() {
    QTest::addColumn<qint64>("extra"); // bytes beyond the cap
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("reason");
    const QString longer = QStringLiteral("the answer was longer than 262144 bytes");
    // The cap is inclusive: a reply of exactly 262144 bytes that is then closed is judged as
    // usual.
    QTest::newRow("ends at the cap") << qint64(0) << true << "available"
                                     << "not found: Status: free";
    QTest::newRow("one byte beyond, then the close") << qint64(1) << true << "unknown" << longer;
    // With no close to wait for, the length has to settle the lookup. A client that read on until
    // the end would run into its time-out and give another reason.
    QTest::newRow("on and on, never closed") << qint64(400 * 1024) << false << "unknown" << longer;
}

void TestQueries::whoisSizeCap() {
    QFETCH(qint64, extra);
    QFETCH(bool, closes);
    QFETCH(QString, verdict);
    QFETCH(QString, reason);
    const QByteArray answer = fixture("whois/de-notfound.txt");
    // The filler makes up the difference, so the reply is maxReply + extra bytes in all, whatever
    // the size of the fixture. The fixture goes first, so the "free" line is there in each row and
    // the length alone decides.
    ScriptedPeer::Script script = ScriptedPeer::Script().readUntil("\r\n").send(answer).sendFiller(
        WhoisQuery::maxReply - answer.size() + extra);
    ScriptedPeer peer(closes ? script.close() : script.silent());
    const QByteArray json =
        QStringLiteral(R"({"de": {"whois": "127.0.0.1:%1"}})").arg(peer.port()).toUtf8();
    Options options = rdapOptions();
    options.method = Method::Whois;
    const Outcome outcome = check(loadData({xdg.write(QStringLiteral("cap.json"), json), {}}),
                                  options, {QStringLiteral("u34jedzcq.de")});
    QCOMPARE(outcome.results.size(), 1);
    QCOMPARE(outcome.results.first().reason, reason);
    QCOMPARE(verdictText(outcome.results.first().verdict), verdict);
}

// A server given by name is asked at the addresses the name resolves to; a name that does
// not resolve is no answer.
void TestQueries::whoisByHostName_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<int>("connections");
    QTest::newRow("localhost") << "localhost"
                               << "available" << 1;
    // The TLD .invalid is reserved and does not resolve, so the lookup ends before there is an
    // address to connect to, and the peer sees no connection.
    QTest::newRow("unresolvable") << "nowhere.invalid"
                                  << "unknown" << 0;
}

void TestQueries::whoisByHostName() {
    QFETCH(QString, host);
    QFETCH(QString, verdict);
    QFETCH(int, connections);
    ScriptedPeer peer(
        ScriptedPeer::Script().readUntil("\r\n").send(fixture("whois/de-notfound.txt")).close());
    const QByteArray json =
        QStringLiteral(R"({"de": {"whois": "%1:%2"}})").arg(host).arg(peer.port()).toUtf8();
    Options options = rdapOptions();
    options.method = Method::Whois;
    options.retries = 0;
    const Outcome outcome = check(loadData({xdg.write(QStringLiteral("named.json"), json), {}}),
                                  options, {QStringLiteral("u34jedzcq.de")});
    QCOMPARE(outcome.results.size(), 1);
    const Result& result = outcome.results.first();
    QCOMPARE(verdictText(result.verdict), verdict);
    // The text is not compared, as the wording for a failed name lookup can differ between
    // systems. It just has to be there.
    QVERIFY2(!result.reason.isEmpty(), qPrintable(result.reason));
    QCOMPARE(peer.connections(), connections);
}

// An IPv6 address is asked as one: many registries' servers resolve to one first.
void TestQueries::whoisOverIpv6() {
    // This server lives in the test's own thread, unlike the scripted peers, so its handlers run
    // while check() keeps the event loop going.
    QTcpServer server;
    // A machine or container without IPv6 is no failure of the code, so the test is skipped there.
    if (!server.listen(QHostAddress::LocalHostIPv6)) QSKIP("no IPv6 loopback here");
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        QTcpSocket* peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer] {
            // The query may come in pieces. Until a full line is there, the handler returns and
            // waits for the next readyRead.
            if (!peer->canReadLine()) return;
            peer->readLine();
            peer->write(fixture("whois/de-notfound.txt"));
            // Closes after the pending bytes have been written, so the answer goes out whole and
            // the client sees the orderly end that makes it count.
            peer->disconnectFromHost();
        });
    });
    const QByteArray json =
        QStringLiteral(R"({"de": {"whois": "[::1]:%1"}})").arg(server.serverPort()).toUtf8();
    Options options = rdapOptions();
    options.method = Method::Whois;
    const Outcome outcome = check(loadData({xdg.write(QStringLiteral("ipv6.json"), json), {}}),
                                  options, {QStringLiteral("u34jedzcq.de")});
    QCOMPARE(outcome.results.size(), 1);
    QCOMPARE(outcome.results.first().reason, QStringLiteral("not found: Status: free"));
    // The address keeps its brackets in the result, as without them the port could not be told
    // from the address.
    QCOMPARE(outcome.results.first().server, QStringLiteral("[::1]:%1").arg(server.serverPort()));
}

// One query asked again and again from inside its own done(), as the checker's pool asks it:
// each exchange is whole and its own, whatever the one before left (a refused connection, an
// answer read, the line sent).
void TestQueries::whoisQueryAskedAgain() {
    using Script = ScriptedPeer::Script;
    ScriptedPeer first(Script().readUntil("\r\n").send("first answer\r\n").close());
    ScriptedPeer second(Script().readUntil("\r\n").send("second\r\n").close());
    // Nothing listens on this port, so connecting to it is refused. It is used for the first step
    // and the last, to see a failure both on a fresh query and after two good answers.
    const quint16 refused = ScriptedPeer::unusedPort();
    const QList<std::pair<quint16, QString>> steps{
        {refused, QStringLiteral("a.test")},
        {first.port(), QStringLiteral("b.test")},
        {second.port(), QStringLiteral("c.test")},
        {refused, QStringLiteral("d.test")},
    };
    QList<WhoisReply> replies;
    // Declared after replies and steps, so it is destroyed before them and its handler cannot run
    // on lists that are gone.
    WhoisQuery query(QStringLiteral("127.0.0.1"), steps[0].first, steps[0].second, 5000);
    connect(&query, &Query::done, this, [&] {
        // The reply is copied out before reuse() gets the query ready for the next exchange.
        replies << query.whoisReply();
        if (replies.size() == steps.size()) return;
        // The reply just added makes the size the index of the next step: after the first answer
        // it is 1, which is b.test on the first peer.
        const auto& [port, name] = steps[replies.size()];
        query.reuse(QStringLiteral("127.0.0.1"), port, name, 5000);
        query.start();
    });
    query.start();
    // The exchanges run on the event loop, each started by the end of the one before, so the wait
    // is for the fourth reply.
    QVERIFY(QTest::qWaitFor([&] { return replies.size() == steps.size(); }, 10000));
    QTest::qWait(50); // nothing more comes
    QCOMPARE(replies.size(), steps.size());
    QCOMPARE(replies[0].networkError, QStringLiteral("Connection refused"));
    QCOMPARE(replies[0].body, QByteArray());
    QCOMPARE(replies[1].networkError, QString());
    QCOMPARE(replies[1].body, QByteArray("first answer\r\n"));
    // Exactly one line with the new name: nothing of a.test, whose connection was refused before
    // it could be sent, may reach this peer.
    QCOMPARE(first.received(0), QByteArray("b.test\r\n"));
    QCOMPARE(replies[2].networkError, QString());
    QCOMPARE(replies[2].body, QByteArray("second\r\n"));
    QCOMPARE(second.received(0), QByteArray("c.test\r\n"));
    QCOMPARE(replies[3].networkError, QStringLiteral("Connection refused"));
    // The query had "second" as its body one step earlier. An empty body here shows that a refused
    // connection does not hand out the previous answer.
    QCOMPARE(replies[3].body, QByteArray());
}

// Gives the tests a QCoreApplication, whose event loop the sockets need, without asking for a
// display.
QTEST_GUILESS_MAIN(TestQueries)
#include "tst_queries.moc"
