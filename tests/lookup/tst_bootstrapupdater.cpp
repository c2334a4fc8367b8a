// SPDX-License-Identifier: MIT
// Fetching the RDAP bootstrap from nginx over HTTPS into the cache.
#include "bootstrapupdater.h"
#include "realservers.h"
#include "registriesfixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

using namespace registries;

namespace {

// The bundled copy's publication; every fetched date is taken relative to the clock, since
// a date ahead of it is refused.
const char* const kBundled = "2026-07-23T02:00:03Z";

QString daysFromNow(int days) {
    return QDateTime::currentDateTimeUtc().addDays(days).toString(Qt::ISODate);
}

QByteArray
bootstrapJson(const QString& publication,
              const QByteArray& services = R"([["com"], ["https://fetched.example/rdap/"]])") {
    return R"({"version": "1.0", "publication": ")" + publication.toUtf8() + R"(", "services": [)" +
           services + "]}";
}

// Outside the test macros: the moc's preprocessor stumbles over raw strings there.
const char* const kChangedServices =
    R"([["com"], ["https://moved.example/rdap/"]], [["net"], ["https://new.example/"]])";
const char* const kBrokenStart = R"({"publication": ")";
const char* const kBrokenEnd = R"(", "services": [[["com"]]]})";

} // namespace

class TestBootstrapUpdater : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void newerReplacesTheCache();
    void changesAreListed();
    void equalLeavesItAlone_data();
    void equalLeavesItAlone();
    void failuresKeepTheCache_data();
    void failuresKeepTheCache();
    void brokenCacheIsReplaced_data();
    void brokenCacheIsReplaced();
    void linksAreReplacedNotFollowed_data();
    void linksAreReplacedNotFollowed();
    void futureCacheDoesNotPin();
    void oneUpdaterAgainAfterAFailure();

  private:
    QPair<bool, QString> update(const QString& url, const QString& caFile,
                                int deadlineMs = BootstrapUpdater::defaultDeadlineMs,
                                qint64 maxBytes = BootstrapUpdater::defaultMaxBytes);
    QByteArray cached() const;
    RealServers servers;
    std::unique_ptr<IsolatedXdg> xdg;
    QString newer;     // a day ago
    QString cacheDate; // a month ago
};

void TestBootstrapUpdater::initTestCase() {
    const QString missing = RealServers::missingBinaries();
    if (!missing.isEmpty()) QSKIP(qPrintable(missing));
    newer = daysFromNow(-1);
    cacheDate = daysFromNow(-30);
    servers.enableHttps();
    // One byte a second: a body that never ends while bytes keep coming.
    servers.addNginxConfig("    location /drip/ { limit_rate 1; }\n");
    QVERIFY2(servers.start().https, qPrintable(servers.error()));
    QVERIFY(servers.writePage("newer.json", bootstrapJson(newer)));
    QVERIFY(servers.writePage("bundled.json", bootstrapJson(kBundled)));
    QVERIFY(servers.writePage("older.json", bootstrapJson("2024-02-07T00:00:00Z")));
    QVERIFY(servers.writePage("future.json", bootstrapJson(daysFromNow(3))));
    QVERIFY(servers.writePage("drip/newer.json", bootstrapJson(newer)));
    const QByteArray changed = bootstrapJson(newer, kChangedServices);
    QVERIFY(servers.writePage("changed.json", changed));
    const QByteArray broken = kBrokenStart + newer.toUtf8() + kBrokenEnd;
    QVERIFY(servers.writePage("broken.json", broken));
    QVERIFY(servers.writePage("page.html", "<html><body>maintenance</body></html>"));
}

void TestBootstrapUpdater::init() {
    xdg.reset(); // first, so that the new one saves the environment as it was
    xdg = std::make_unique<IsolatedXdg>();
}

QPair<bool, QString> TestBootstrapUpdater::update(const QString& url, const QString& caFile,
                                                  int deadlineMs, qint64 maxBytes) {
    BootstrapUpdater updater;
    updater.setLimits(deadlineMs, maxBytes);
    QSignalSpy spy(&updater, &BootstrapUpdater::finished);
    updater.start(QUrl(url), caFile);
    if (!spy.wait(10000)) return {false, QStringLiteral("no answer")};
    return {spy.at(0).at(0).toBool(), spy.at(0).at(1).toString()};
}

QByteArray TestBootstrapUpdater::cached() const {
    QFile file(RegistryData::cachedBootstrapPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestBootstrapUpdater::newerReplacesTheCache() {
    xdg->write(QStringLiteral("cache/namewick/dns.json"), bootstrapJson(cacheDate));
    const auto [ok, message] = update(QString::fromStdString(servers.httpsUrl("/newer.json")),
                                      servers.caCertificateFile());
    QVERIFY2(ok, qPrintable(message));
    // The servers are the same: no line of changes.
    QCOMPARE(message, "updated the RDAP bootstrap to publication " + newer + " in " +
                          RegistryData::cachedBootstrapPath());
    QCOMPARE(cached(), bootstrapJson(newer));
    // Nothing else is left in the folder: the file was replaced whole.
    QCOMPARE(QDir(QFileInfo(RegistryData::cachedBootstrapPath()).path()).entryList(QDir::Files),
             QStringList{QStringLiteral("dns.json")});
    const RegistryData data = loadData();
    QCOMPARE(data.bootstrapPublication(), newer);
    QCOMPARE(data.route(QStringLiteral("google.com"), Method::Auto).server,
             QStringLiteral("https://fetched.example/rdap/"));
}

// Every TLD whose servers change is named with the old and the new ones.
void TestBootstrapUpdater::changesAreListed() {
    xdg->write(
        QStringLiteral("cache/namewick/dns.json"),
        bootstrapJson(
            cacheDate,
            R"([["com"], ["https://fetched.example/rdap/"]], [["org"], ["https://org.example/"]])"));
    const auto [ok, message] = update(QString::fromStdString(servers.httpsUrl("/changed.json")),
                                      servers.caCertificateFile());
    QVERIFY2(ok, qPrintable(message));
    const QStringList lines = message.split(u'\n');
    QCOMPARE(lines.mid(1),
             (QStringList{"com: https://fetched.example/rdap/ -> https://moved.example/rdap/",
                          "net: (none) -> https://new.example/",
                          "org: https://org.example/ -> (none)"}));
}

void TestBootstrapUpdater::equalLeavesItAlone_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("inCache");
    QTest::newRow("the same as the bundled copy") << "/bundled.json" << QByteArray();
    QTest::newRow("the same as the cached copy") << "/newer.json" << bootstrapJson(newer);
}

void TestBootstrapUpdater::equalLeavesItAlone() {
    QFETCH(QString, file);
    QFETCH(QByteArray, inCache);
    if (!inCache.isEmpty()) xdg->write(QStringLiteral("cache/namewick/dns.json"), inCache);
    const auto [ok, message] = update(QString::fromStdString(servers.httpsUrl(file.toStdString())),
                                      servers.caCertificateFile());
    QVERIFY2(ok, qPrintable(message));
    QVERIFY2(message.startsWith(u"the RDAP bootstrap in use is current"), qPrintable(message));
    QCOMPARE(cached(), inCache);
}

void TestBootstrapUpdater::failuresKeepTheCache_data() {
    QTest::addColumn<QString>("url"); // a path on the HTTPS server, or "http:" and a path
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<QString>("error");
    const qint64 cap = BootstrapUpdater::defaultMaxBytes;
    QTest::newRow("not valid") << "/broken.json" << true << cap
                               << "broken.json: \"services\"[0]: not a pair of arrays";
    QTest::newRow("not JSON") << "/page.html" << true << cap << "page.html:1:2: ";
    QTest::newRow("not there") << "/missing.json" << true << cap << "missing.json: ";
    QTest::newRow("untrusted server") << "/newer.json" << false << cap << "newer.json: ";
    QTest::newRow("older than the bundled copy")
        << "/older.json" << true << cap
        << "publication 2024-02-07T00:00:00Z is older than the one in use";
    QTest::newRow("older than the cached copy")
        << "/bundled.json" << true << cap << "older than the one in use";
    QTest::newRow("in the future") << "/future.json" << true << cap << "is in the future";
    QTest::newRow("plain HTTP") << "http:/newer.json" << true << cap << "not an HTTPS URL";
    QTest::newRow("dripping") << "/drip/newer.json" << true << cap << "no whole answer within 2 s";
    QTest::newRow("too large") << "/newer.json" << true << qint64(50) << "larger than 50 bytes";
}

void TestBootstrapUpdater::failuresKeepTheCache() {
    QFETCH(QString, url);
    QFETCH(bool, trusted);
    QFETCH(qint64, maxBytes);
    QFETCH(QString, error);
    const QByteArray before = bootstrapJson(cacheDate);
    xdg->write(QStringLiteral("cache/namewick/dns.json"), before);
    const std::string full = url.startsWith(u"http:") ? servers.webUrl(url.mid(5).toStdString())
                                                      : servers.httpsUrl(url.toStdString());
    QElapsedTimer clock;
    clock.start();
    const auto [ok, message] =
        update(QString::fromStdString(full), trusted ? servers.caCertificateFile() : QString(),
               2000, maxBytes);
    QVERIFY(clock.elapsed() < 6000); // the deadline holds even while bytes keep coming
    QVERIFY2(!ok, qPrintable(message));
    QVERIFY2(message.startsWith(QString::fromStdString(full.substr(0, full.find('/', 8)))),
             qPrintable(message));
    QVERIFY2(message.contains(error), qPrintable(message));
    QCOMPARE(cached(), before);
}

// A cached copy that does not load does not stand in the way: the fetched one replaces it.
void TestBootstrapUpdater::brokenCacheIsReplaced_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("publication");
    QTest::newRow("by a newer copy") << "/newer.json" << newer;
    // The copy in use is the bundled one: the same again still mends the cache, which would
    // otherwise warn every run.
    QTest::newRow("by the bundled copy") << "/bundled.json" << kBundled;
}

void TestBootstrapUpdater::brokenCacheIsReplaced() {
    QFETCH(QString, file);
    QFETCH(QString, publication);
    xdg->write(QStringLiteral("cache/namewick/dns.json"), "{\"publication\": ");
    const auto [ok, message] = update(QString::fromStdString(servers.httpsUrl(file.toStdString())),
                                      servers.caCertificateFile());
    QVERIFY2(ok, qPrintable(message));
    QCOMPARE(cached(), bootstrapJson(publication));
    QCOMPARE(loadData().warning(), QString());
}

void TestBootstrapUpdater::linksAreReplacedNotFollowed_data() {
    addCacheLinkRows();
}

// A link at the cache file is replaced by the new file, never written through: the file it
// points at stays byte for byte. Another user's link as the cache folder is refused.
void TestBootstrapUpdater::linksAreReplacedNotFollowed() {
    QFETCH(QString, how);
    QFETCH(bool, written);
    if (how == u"folder of another user" && ::geteuid() != 0)
        QSKIP("making a link owned by another user needs root");
    QString decoy, error;
    QVERIFY2(planCacheLink(*xdg, QStringLiteral("dns.json"), how, &decoy, &error),
             qPrintable(error));
    const QByteArray before = fileBytes(decoy);
    const auto [ok, message] = update(QString::fromStdString(servers.httpsUrl("/newer.json")),
                                      servers.caCertificateFile());
    QVERIFY2(ok == written, qPrintable(message));
    if (written) {
        QCOMPARE(cached(), bootstrapJson(newer));
        QVERIFY(!QFileInfo(RegistryData::cachedBootstrapPath()).isSymLink());
    } else {
        QCOMPARE(message, QFileInfo(RegistryData::cachedBootstrapPath()).path() +
                              " is a symbolic link owned by another user (uid 65534); it is not "
                              "used as the cache folder");
    }
    if (!decoy.isEmpty()) QCOMPARE(fileBytes(decoy), before);
}

// A cached copy dated ahead of the clock (taken before this check existed) does not hold
// every honest copy off as older.
void TestBootstrapUpdater::futureCacheDoesNotPin() {
    xdg->write(QStringLiteral("cache/namewick/dns.json"), bootstrapJson(daysFromNow(400)));
    const auto [ok, message] = update(QString::fromStdString(servers.httpsUrl("/newer.json")),
                                      servers.caCertificateFile());
    QVERIFY2(ok, qPrintable(message));
    QCOMPARE(cached(), bootstrapJson(newer));
}

// The window keeps one updater: a fetch that was aborted leaves nothing behind for the next.
void TestBootstrapUpdater::oneUpdaterAgainAfterAFailure() {
    BootstrapUpdater updater;
    QSignalSpy spy(&updater, &BootstrapUpdater::finished);
    const QUrl url(QString::fromStdString(servers.httpsUrl("/newer.json")));
    updater.setLimits(BootstrapUpdater::defaultDeadlineMs, 50);
    updater.start(url, servers.caCertificateFile());
    QVERIFY(spy.wait(10000));
    QVERIFY2(!spy.at(0).at(0).toBool(), qPrintable(spy.at(0).at(1).toString()));
    updater.setLimits(BootstrapUpdater::defaultDeadlineMs, BootstrapUpdater::defaultMaxBytes);
    updater.start(url, servers.caCertificateFile());
    QVERIFY(spy.wait(10000));
    QVERIFY2(spy.at(1).at(0).toBool(), qPrintable(spy.at(1).at(1).toString()));
    QCOMPARE(cached(), bootstrapJson(newer));
}

QTEST_GUILESS_MAIN(TestBootstrapUpdater)
#include "tst_bootstrapupdater.moc"
