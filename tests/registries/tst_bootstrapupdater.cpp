// SPDX-License-Identifier: MIT
// Fetching the RDAP bootstrap from nginx over HTTPS into the cache.
#include "bootstrapupdater.h"
#include "realservers.h"
#include "registriesfixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace registries;

namespace {

// The publication text goes into the JSON unescaped, so pass a plain date. The same date gives the
// same bytes each time, which lets the tests compare a served page with the cache file byte for
// byte. The one service sends com to fetched.example, so a route to that host can only come from a
// document made here.
QByteArray bootstrapJson(const char* publication) {
    return QByteArray(R"({"version": "1.0", "publication": ")") + publication +
           R"(", "services": [[["com"], ["https://fetched.example/rdap/"]]]})";
}

} // namespace

// The servers start once in initTestCase(), while init() gives every test, and every data row, new
// folders. A test puts a file in the cache if it needs one, runs one fetch through update(), then
// looks at the returned message and at cached().
class TestBootstrapUpdater : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void newerReplacesTheCache();
    void olderOrEqualLeavesItAlone_data();
    void olderOrEqualLeavesItAlone();
    void failuresKeepTheCache_data();
    void failuresKeepTheCache();

  private:
    // Gives the success flag and the message of the finished signal, or false and "no answer" when
    // none comes.
    QPair<bool, QString> update(const std::string& path, const QString& caFile);
    QByteArray cached() const;
    RealServers servers;
    // Held by pointer so that init() can drop the old folders and make new ones between tests.
    std::unique_ptr<IsolatedXdg> xdg;
};

void TestBootstrapUpdater::initTestCase() {
    const QString missing = RealServers::missingBinaries();
    // A skip in initTestCase() skips all tests of the class, so a machine without the servers
    // reports no failures.
    if (!missing.isEmpty()) QSKIP(qPrintable(missing));
    servers.enableHttps();
    QVERIFY2(servers.start().https, qPrintable(servers.error()));
    // The three dates lie after, on and before 2026-07-23T02:00:03Z, the publication of the
    // bundled copy. When that copy is renewed, bundled.json has to follow.
    QVERIFY(servers.writePage("newer.json", bootstrapJson("2027-01-01T00:00:00Z")));
    QVERIFY(servers.writePage("bundled.json", bootstrapJson("2026-07-23T02:00:03Z")));
    QVERIFY(servers.writePage("older.json", bootstrapJson("2024-02-07T00:00:00Z")));
    // The date is new enough to be taken, so only the check of the services, where a pair has one
    // array instead of two, can refuse this page.
    QVERIFY(servers.writePage(
        "broken.json", R"({"publication": "2027-01-01T00:00:00Z", "services": [[["com"]]]})"));
    QVERIFY(servers.writePage("page.html", "<html><body>maintenance</body></html>"));
}

void TestBootstrapUpdater::init() {
    xdg.reset(); // first, so that the new one saves the environment as it was
    xdg = std::make_unique<IsolatedXdg>();
}

QPair<bool, QString> TestBootstrapUpdater::update(const std::string& path, const QString& caFile) {
    BootstrapUpdater updater;
    // The spy is connected before start(). Its wait() returns true only for a signal that arrives
    // while it waits, so finished has to come through the event loop and not from within start().
    QSignalSpy spy(&updater, &BootstrapUpdater::finished);
    updater.start(QUrl(QString::fromStdString(servers.httpsUrl(path))), caFile);
    if (!spy.wait(10000)) return {false, QStringLiteral("no answer")};
    return {spy.at(0).at(0).toBool(), spy.at(0).at(1).toString()};
}

QByteArray TestBootstrapUpdater::cached() const {
    QFile file(RegistryData::cachedBootstrapPath());
    // A file that isn't there reads as empty, the same value the rows without a cached copy hold
    // in inCache.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestBootstrapUpdater::newerReplacesTheCache() {
    // This date is later than the bundled one and earlier than 2027-01-01, so the fetched copy has
    // to beat the cache and not just the bundled data.
    xdg->write(QStringLiteral("cache/namewick/dns.json"), bootstrapJson("2026-12-01T00:00:00Z"));
    const auto [ok, message] = update("/newer.json", servers.caCertificateFile());
    QVERIFY2(ok, qPrintable(message));
    QCOMPARE(message, "updated the RDAP bootstrap to publication 2027-01-01T00:00:00Z in " +
                          RegistryData::cachedBootstrapPath());
    QCOMPARE(cached(), bootstrapJson("2027-01-01T00:00:00Z"));
    // Nothing else is left in the folder: the file was replaced whole.
    QCOMPARE(QDir(QFileInfo(RegistryData::cachedBootstrapPath()).path()).entryList(QDir::Files),
             QStringList{QStringLiteral("dns.json")});
    // Loaded anew from disk, which shows that the written file is one the loader accepts and
    // prefers.
    const RegistryData data = loadData();
    QCOMPARE(data.bootstrapPublication(), QStringLiteral("2027-01-01T00:00:00Z"));
    QCOMPARE(data.route(QStringLiteral("google.com"), Method::Auto).server,
             QStringLiteral("https://fetched.example/rdap/"));
}

void TestBootstrapUpdater::olderOrEqualLeavesItAlone_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("inCache");
    // An empty inCache means that no cache file is written, so the fetched date is compared with
    // the bundled one.
    QTest::newRow("older than the bundled copy") << "/older.json" << QByteArray();
    QTest::newRow("the same as the bundled copy") << "/bundled.json" << QByteArray();
    // The page of 2027 would beat the bundled copy. Only the cached copy of 2028 can hold it back.
    QTest::newRow("older than the cached copy")
        << "/newer.json" << bootstrapJson("2028-01-01T00:00:00Z");
}

void TestBootstrapUpdater::olderOrEqualLeavesItAlone() {
    QFETCH(QString, file);
    QFETCH(QByteArray, inCache);
    if (!inCache.isEmpty()) xdg->write(QStringLiteral("cache/namewick/dns.json"), inCache);
    const auto [ok, message] = update(file.toStdString(), servers.caCertificateFile());
    // Having nothing to update counts as success; the message alone tells it from a real update.
    QVERIFY2(ok, qPrintable(message));
    QVERIFY2(message.startsWith(u"the RDAP bootstrap in use is current"), qPrintable(message));
    QCOMPARE(cached(), inCache);
}

void TestBootstrapUpdater::failuresKeepTheCache_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("error");
    QTest::newRow("not valid") << "/broken.json" << true
                               << "broken.json: \"services\"[0]: not a pair of arrays";
    QTest::newRow("not JSON") << "/page.html" << true << "page.html:1:2: ";
    QTest::newRow("not there") << "/missing.json" << true << "missing.json: ";
    // With the CA file this same page is accepted, so the missing CA is the only reason to fail.
    QTest::newRow("untrusted server") << "/newer.json" << false << "newer.json: ";
}

void TestBootstrapUpdater::failuresKeepTheCache() {
    QFETCH(QString, file);
    QFETCH(bool, trusted);
    QFETCH(QString, error);
    // Older than the 2027 date in newer.json and broken.json, so taking either by mistake would
    // change the cache.
    const QByteArray before = bootstrapJson("2026-12-01T00:00:00Z");
    xdg->write(QStringLiteral("cache/namewick/dns.json"), before);
    const auto [ok, message] =
        update(file.toStdString(), trusted ? servers.caCertificateFile() : QString());
    QVERIFY(!ok);
    // The message opens with the full URL asked. The error column starts at the file name, so it
    // holds for whatever port the server got.
    QVERIFY2(message.startsWith(QString::fromStdString(servers.httpsUrl("/"))),
             qPrintable(message));
    QVERIFY2(message.contains(error), qPrintable(message));
    QCOMPARE(cached(), before);
}

QTEST_GUILESS_MAIN(TestBootstrapUpdater)
#include "tst_bootstrapupdater.moc"
