// SPDX-License-Identifier: MIT
// RDAP lookups against nginx over HTTPS with a CA made for the run, directly and through
// tinyproxy (CONNECT), and against a silent peer.
#include "checker.h"
#include "realservers.h"
#include "registriesfixture.h"
#include "registryfiles.h"
#include "scriptedpeer.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace registries;

namespace {

// Each location stands for one kind of RDAP server; <prefix>/domain/<name> is asked.
const QByteArray rdapLocations = QByteArray(kRdapDomainLocations) + R"(
    location /bare404/ { error_page 404 /empty404.txt; return 404; }
    location = /empty404.txt { internal; }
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

// All tests share one set of servers and one isolated folder. A test writes a small registry table
// with dataFor() that points a TLD at one of the nginx locations, adjusts a copy of rdapOptions(),
// runs check() and reads the outcome.
class TestQueries : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void rdap_data();
    void rdap();
    void retryAfterIsHonoured();
    void untrustedCertificate();
    void throughProxy();
    void silentServerTimesOut();
    void whoisAfterRdapFailure();

  private:
    // Loads the registry data with the RDAP base of one TLD replaced.
    RegistryData dataFor(const QString& tld, const QString& base);
    Options rdapOptions() const;
    RealServers servers;
    IsolatedXdg xdg;
};

void TestQueries::initTestCase() {
    registerMetaTypes();
    const QString missing = RealServers::missingBinaries();
    if (!missing.isEmpty()) QSKIP(qPrintable(missing));
    // The locations are handed over before start(), along with the request for HTTPS, so that the
    // server comes up with both.
    servers.addNginxConfig(rdapLocations);
    servers.enableHttps();
    QVERIFY2(servers.start().https, qPrintable(servers.error()));
    // An empty file to serve as the body of the bare 404 answer.
    QVERIFY(servers.writePage("empty404.txt", {}));
    // The pages are named after the domain asked. None is written for u34jedzcq.com, so that name
    // gets a 404 below /rdap/.
    QVERIFY(servers.writePage("rdap/google.com.json", fixture("rdap/google-com.json")));
    QVERIFY(servers.writePage("rdap/expired-name.com.json", fixture("rdap/redemption-com.json")));
    // 2 MiB of filler, twice the cap of 1048576 bytes. The text is well-formed JSON with the right
    // object class, so its size is the only thing to object to.
    QVERIFY(servers.writePage("rdap/big.com.json", "{\"objectClassName\": \"domain\", \"x\": \"" +
                                                       QByteArray(2 * 1024 * 1024, 'x') + "\"}"));
}

RegistryData TestQueries::dataFor(const QString& tld, const QString& base) {
    // Both values are placed in one pass and unescaped, so they must not hold quotes or
    // backslashes.
    const QByteArray json = QStringLiteral(R"({"%1": {"rdap": "%2"}})").arg(tld, base).toUtf8();
    // Each call writes the same file name, and the data is loaded at once, before another call can
    // write it again.
    return loadData({xdg.write(QStringLiteral("rdap.json"), json), {}});
}

Options TestQueries::rdapOptions() const {
    Options options;
    options.method = Method::Rdap;
    options.caCertFile = servers.caCertificateFile();
    options.timeoutMs = 5000;
    // One attempt for each lookup, so the failure rows don't wait for retries and their reasons
    // carry no count of attempts.
    options.retries = 0;
    return options;
}

// Each row joins a location and a name: "/rdap/" with "google.com" asks for
// /rdap/domain/google.com. The status is that of the last answer, even where its body is of no
// use.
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
    QTest::newRow("200 in redemption") << "/rdap/"
                                       << "expired-name.com"
                                       << "on hold"
                                       << "on hold: redemption period (200)" << 200;
    QTest::newRow("404 RDAP error") << "/rdap/"
                                    << "u34jedzcq.com"
                                    << "available"
                                    << "not found (404)" << 404;
    // A 404 needs no RDAP body to mean that the name is free.
    QTest::newRow("404 without a body") << "/bare404/"
                                        << "u34jedzcq.com"
                                        << "available"
                                        << "not found (404)" << 404;
    // A 404 with an HTML page may come from a web server that knows nothing of RDAP, so it must
    // not be read as "available".
    QTest::newRow("404 HTML page") << "/html/"
                                   << "u34jedzcq.com"
                                   << "unknown"
                                   << "an HTML page, not an RDAP answer (404)" << 404;
    QTest::newRow("503") << "/unavailable/"
                         << "u34jedzcq.com"
                         << "unknown"
                         << "server error (503)" << 503;
    // The 301 leads to /rdap/domain/google.com, which gives the 200. The server in the result is
    // still the /moved/ base from the table.
    QTest::newRow("redirect followed") << "/moved/"
                                       << "google.com"
                                       << "reserved"
                                       << "registered (200)" << 200;
    // This location redirects to the very URL asked, so following it would never end. The lookup
    // gives up and reports the 302.
    QTest::newRow("redirect loop") << "/loop/"
                                   << "google.com"
                                   << "unknown"
                                   << "redirect not followed (302)" << 302;
    // The answer is refused for its size although the status was 200, and the status is kept in
    // the result.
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
    // Checked before the results are touched, as an unfinished run may have none to read.
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.results.size(), 1);
    const Result& r = outcome.results.first();
    QCOMPARE(r.reason, reason);
    QCOMPARE(verdictText(r.verdict), verdict);
    QCOMPARE(r.httpStatus, status);
    QCOMPARE(r.via, QStringLiteral("rdap"));
    QCOMPARE(r.server, base);
}

void TestQueries::retryAfterIsHonoured() {
    const QString base = QString::fromStdString(servers.httpsUrl("/limited/"));
    Options options = rdapOptions();
    // One retry makes two attempts, and both get the 429, so the verdict stays unknown and the
    // reason counts "2 attempts".
    options.retries = 1;
    options.backoffMs = 10; // shorter than the server's Retry-After: 1
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome =
        check(dataFor(QStringLiteral("com"), base), options, {QStringLiteral("google.com")});
    QCOMPARE(outcome.verdicts(), QStringLiteral("unknown"));
    QCOMPARE(outcome.results.first().reason, "rate limited by " + base + " (2 attempts)");
    // With the 10 ms back-off alone the run could end well under a second. A full 1000 ms shows
    // that the server's longer wait was used.
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
}

void TestQueries::untrustedCertificate() {
    Options options = rdapOptions();
    // Without this file nothing vouches for the CA made for the run. The name would be "available"
    // if the connection were accepted, so "unknown" shows that it was refused.
    options.caCertFile.clear();
    const QString base = QString::fromStdString(servers.httpsUrl("/rdap/"));
    const Outcome outcome =
        check(dataFor(QStringLiteral("com"), base), options, {QStringLiteral("u34jedzcq.com")});
    QCOMPARE(outcome.verdicts(), QStringLiteral("unknown"));
    // The TLS handshake fails before any HTTP answer, so there is no status to report.
    QCOMPARE(outcome.results.first().httpStatus, 0);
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
    // The verdict would be the same on a direct connection. Only the CONNECT line in the proxy's
    // log proves the way the request took.
    QVERIFY2(servers.proxyLog().contains(
                 QStringLiteral("CONNECT 127.0.0.1:%1").arg(servers.ports().https)),
             qPrintable(servers.proxyLog()));

    // No proxy where one is named: the lookup fails, it does not go around it.
    options.proxy = QStringLiteral("127.0.0.1:%1").arg(ScriptedPeer::unusedPort());
    QCOMPARE(check(dataFor(QStringLiteral("com"), base), options, {QStringLiteral("google.com")})
                 .verdicts(),
             QStringLiteral("unknown"));
}

void TestQueries::silentServerTimesOut() {
    // The peer reads the request up to the blank line that ends its headers, then keeps the
    // connection open without a word, so only the timeout can end the lookup.
    ScriptedPeer peer(ScriptedPeer::Script().readUntil("\r\n\r\n").silent());
    // Plain http, as the peer speaks no TLS.
    const QString base = QStringLiteral("http://127.0.0.1:%1/rdap/").arg(peer.port());
    Options options = rdapOptions();
    options.timeoutMs = 300;
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome =
        check(dataFor(QStringLiteral("com"), base), options, {QStringLiteral("u34jedzcq.com")});
    QCOMPARE(outcome.verdicts(), QStringLiteral("unknown"));
    QCOMPARE(outcome.results.first().reason, "no answer in time from " + base);
    // Ten times the timeout, to leave room for a slow machine while still ruling out the 5000 ms
    // of rdapOptions().
    QVERIFY(clock.elapsed() < 3000);
    // The peer has to be done with its one connection before what it received is read.
    QVERIFY(peer.waitFinished(1));
    QVERIFY(peer.received(0).startsWith("GET /rdap/domain/u34jedzcq.com HTTP/1.1\r\n"));
    QVERIFY(peer.received(0).contains("\r\nAccept: application/rdap+json\r\n"));
}

void TestQueries::whoisAfterRdapFailure() {
    // A WHOIS query is one line ending in CRLF, and the answer ends when the server closes the
    // connection, so the script has to close after sending.
    ScriptedPeer peer(
        ScriptedPeer::Script().readUntil("\r\n").send(fixture("whois/de-notfound.txt")).close());
    const QString base = QString::fromStdString(servers.httpsUrl("/unavailable/"));
    // Both services are given for de: an RDAP base that answers 503 and the scripted WHOIS peer.
    const QByteArray json = QStringLiteral(R"({"de": {"rdap": "%1", "whois": "127.0.0.1:%2"}})")
                                .arg(base)
                                .arg(peer.port())
                                .toUtf8();
    const RegistryData data = loadData({xdg.write(QStringLiteral("both.json"), json), {}});
    Options options = rdapOptions();
    options.method = Method::Auto;
    Outcome outcome = check(data, options, {QStringLiteral("u34jedzcq.de")});
    QCOMPARE(outcome.verdicts(), QStringLiteral("available"));
    // This refers into outcome, so it must not be used after outcome is assigned again below.
    const Result& r = outcome.results.first();
    // The WHOIS finding comes first, and the RDAP failure that led to it is kept in brackets.
    QCOMPARE(r.reason, QStringLiteral("not found: Status: free (RDAP: server error (503))"));
    QCOMPARE(r.via, QStringLiteral("whois"));
    QCOMPARE(peer.connections(), 1);

    // Asked for RDAP alone, the answer stays unknown.
    options.method = Method::Rdap;
    outcome = check(data, options, {QStringLiteral("u34jedzcq.de")});
    QCOMPARE(outcome.results.first().reason, QStringLiteral("server error (503)"));
    // Still the one connection from the first check, so the second lookup never turned to WHOIS.
    QCOMPARE(peer.connections(), 1);
}

QTEST_GUILESS_MAIN(TestQueries)
#include "tst_queries.moc"
