// SPDX-License-Identifier: MIT
// The HTTP client against a real web server, directly and through a real proxy.

#include "httpclient.h"
#include "realservers.h"

#include <QtTest>

#include <string>

// Runs the HTTP component through whole exchanges with live servers and compares what it leaves
// behind: the returned status, the chunked flag, the body and the headers. The servers start once
// before the tests and are shared by all of them, together with the record pages written into the
// web server, so a page stays there for later tests. A helper prepares a component and performs
// one request, with or without the proxy. The table-driven test uses a new component for each row,
// while the last test reuses one to show that no old response survives.
class TestHttpReal : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void fetch_data();
    void fetch();
    void proxyIsUsed();
    void repeatedExchanges();

  private:
    // One Execute of a fresh component; the URL is a path on the web server.
    int fetchPath(TagHTTP& http, const std::string& path, bool throughProxy);

    RealServers FServers;
};

void TestHttpReal::initTestCase() {
    const QString missing = RealServers::missingBinaries();
    if (!missing.isEmpty()) QSKIP(qPrintable(missing));
    const RealServers::Ports ports = FServers.start();
    QVERIFY2(ports.web != 0 && ports.proxy != 0, qPrintable(FServers.error()));
    // The rows for taken.example expect exactly this text back, so a change here has to be made in
    // fetch_data as well.
    QVERIFY(FServers.writePage(QStringLiteral("records/taken.example"),
                               "Domain: taken.example\nStatus: registered\n"));
}

void TestHttpReal::cleanupTestCase() {
    FServers.stop();
}

int TestHttpReal::fetchPath(TagHTTP& http, const std::string& path, bool throughProxy) {
    http.SetWinsockLoaded(true);
    http.SetTimeOut(10);
    http.SetURL(FServers.webUrl(path));
    // The proxy is only ever set here, not cleared: a component that has once gone through the
    // proxy is not switched back by a later call with false.
    if (throughProxy) http.SetProxy(FServers.proxyAddress());
    return http.Execute();
}

void TestHttpReal::fetch_data() {
    QTest::addColumn<bool>("throughProxy");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<QByteArray>("body");

    struct Page {
        const char* name;
        const char* path;
        int status;
        bool chunked;
        const char* body;
    };
    const Page pages[] = {
        {"length gateway", "/whois?free.example", 200, false, "No match for free.example\n"},
        {"length record", "/lookup?taken.example", 200, false,
         "Domain: taken.example\nStatus: registered\n"},
        {"chunked record", "/chunked?taken.example", 200, true,
         "Domain: taken.example\nStatus: registered\n"},
        {"chunked gateway", "/chunked-whois?free.example", 200, true,
         "No match for free.example\nin several chunks\nend\n"},
        {"404 page", "/lookup?unknown.example", 404, false, "404 Not Found\n"},
        {"404 chunked location", "/chunked?unknown.example", 404, false, "404 Not Found\n"},
    };
    // Each page is fetched both ways, so the six pages give twelve rows, named for example "direct
    // 404 page" and "proxy 404 page".
    for (bool proxy : {false, true}) {
        for (const Page& p : pages) {
            QTest::addRow("%s %s", proxy ? "proxy" : "direct", p.name)
                << proxy << QString::fromLatin1(p.path) << p.status << p.chunked
                << QByteArray(p.body);
        }
    }
}

void TestHttpReal::fetch() {
    QFETCH(bool, throughProxy);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(bool, chunked);
    QFETCH(QByteArray, body);

    TagHTTP http;
    // A 404 comes back as an ordinary return value with its body, not as an exception.
    QCOMPARE(fetchPath(http, path.toStdString(), throughProxy), status);
    QCOMPARE(http.IsChunked(), chunked);
    QCOMPARE(QByteArray::fromStdString(http.ResponseBody().Data()), body);
    QCOMPARE(http.ResponseBody().Position(), std::size_t(0));
    const TmsHeaders& headers = http.ResponseHeaders();
    // The list holds the status line first and the blank line that ends the headers last, hence at
    // least two entries.
    QVERIFY(headers.Count() >= 2);
    QVERIFY2(headers[0].rfind("HTTP/1.", 0) == 0, headers[0].c_str());
    QCOMPARE(headers[headers.Count() - 1], std::string());
    QVERIFY(!http.HasSocket());
}

void TestHttpReal::proxyIsUsed() {
    // The proxy names itself in the Via header it adds; the direct request has none.
    TagHTTP direct;
    QCOMPARE(fetchPath(direct, "/via", false), 200);
    QCOMPARE(QByteArray::fromStdString(direct.ResponseBody().Data()), QByteArray("Via: \n"));

    TagHTTP proxied;
    QCOMPARE(fetchPath(proxied, "/via", true), 200);
    const QByteArray via = QByteArray::fromStdString(proxied.ResponseBody().Data());
    QVERIFY2(via.contains("tinyproxy"), via.constData());
}

void TestHttpReal::repeatedExchanges() {
    // One component, several exchanges: each Execute replaces the last response whole, a
    // shorter body included.
    TagHTTP http;
    QVERIFY(FServers.writePage(QStringLiteral("records/moving.example"), "first, longer\n"));
    QCOMPARE(fetchPath(http, "/lookup?moving.example", false), 200);
    QCOMPARE(http.ResponseBody().Data(), std::string("first, longer\n"));
    QVERIFY(FServers.writePage(QStringLiteral("records/moving.example"), "second\n"));
    // The URL set by fetchPath is still in place, so the same page is requested again. The body
    // shrinks from 14 bytes to 7; a buffer merely overwritten from its start would still end in
    // "longer".
    QCOMPARE(http.Execute(), 200);
    QCOMPARE(http.ResponseBody().Data(), std::string("second\n"));
    http.SetURL(FServers.webUrl("/lookup?gone.example"));
    QCOMPARE(http.Execute(), 404);
    QCOMPARE(http.ResponseBody().Data(), std::string("404 Not Found\n"));
}

QTEST_GUILESS_MAIN(TestHttpReal)
#include "tst_http_real.moc"
