// SPDX-License-Identifier: MIT
#include "registriesfixture.h"
#include "registrydata.h"

#include <QtTest>

using namespace registries;

// Lets Method be a column of test data in bundledRoutes_data(). The macro specialises a Qt
// template, so it has to stand at global scope, outside any other namespace.
Q_DECLARE_METATYPE(registries::Method)

namespace {

// The services are raw JSON and go in without quotes or checks, so a row can also pass a wrong
// type such as "{}".
QByteArray bootstrapJson(const char* publication, const QByteArray& services) {
    return QByteArray("{\"version\": \"1.0\", \"publication\": \"") + publication +
           "\", \"services\": " + services + "}";
}

// Turns a route into one line, so that a single comparison covers method, server, port and query,
// and a failure shows them all. A WHOIS route reads like: whois whois.nic.io:43 "nic.io".
QString describeRoute(const Route& r) {
    switch (r.method) {
    case Method::Rdap:
        return "rdap " + r.server;
    case Method::Whois:
        // The query is put in last, so a percent sign in it is not taken for a place marker.
        return QStringLiteral("whois %1:%2 \"%3\"").arg(r.server).arg(r.port).arg(r.query);
    // Auto in a finished route means that there is nothing to ask, hence "none". With no default
    // label, a compiler can warn when a method is added and not handled here.
    case Method::Auto:
        break;
    }
    return QStringLiteral("none");
}

} // namespace

// No servers are needed here: the tests write files, load them and look at the result. Each makes
// its own IsolatedXdg, so they share no state and can run in any order.
class TestRegistryData : public QObject {
    Q_OBJECT
  private slots:
    void bundledRoutes_data();
    void bundledRoutes();
    void overridesFieldByField();
    void userFileFromConfigHome();
    void brokenTable_data();
    void brokenTable();
    void bootstrapChoice();
    void brokenBootstrap_data();
    void brokenBootstrap();
    void longestSuffixWins();
    void describeNamesOrigins();
};

// The expected routes are those of the bundled table and bootstrap, so a change to that data has
// to be carried over here. Auto takes RDAP where there is a base and WHOIS otherwise, while Rdap
// and Whois allow no other method.
void TestRegistryData::bundledRoutes_data() {
    QTest::addColumn<QString>("domain");
    QTest::addColumn<Method>("method");
    QTest::addColumn<QString>("route");
    QTest::newRow("com: RDAP from the bootstrap")
        << "google.com" << Method::Auto << "rdap https://rdap.verisign.com/com/v1/";
    QTest::newRow("com: WHOIS query form")
        << "google.com" << Method::Whois << "whois whois.verisign-grs.com:43 \"domain google.com\"";
    // The server that moved: the old one still answers "No match" for registered names.
    QTest::newRow("tv: the current server")
        << "google.tv" << Method::Whois << "whois whois.nic.tv:43 \"google.tv\"";
    QTest::newRow("de: RDAP outside the bootstrap")
        << "denic.de" << Method::Auto << "rdap https://rdap.denic.de/";
    QTest::newRow("de: DENIC's query form")
        << "xn--fuball-cta.de" << Method::Whois
        << "whois whois.denic.de:43 \"-T dn,ace xn--fuball-cta.de\"";
    QTest::newRow("io: WHOIS when there is no RDAP")
        << "nic.io" << Method::Auto << "whois whois.nic.io:43 \"nic.io\"";
    // WHOIS is known for io, as the row above shows, but asking for RDAP alone must not fall back
    // to it.
    QTest::newRow("io: no RDAP") << "nic.io" << Method::Rdap << "none";
    // A TLD can be in the table and still have no WHOIS route.
    QTest::newRow("info: WHOIS switched off") << "google.info" << Method::Whois << "none";
    QTest::newRow("uk below co.uk")
        << "example.co.uk" << Method::Auto << "rdap https://rdap.nominet.uk/uk/";
    // A plain http base is used when the bootstrap offers no https one.
    QTest::newRow("kg: http only in the bootstrap")
        << "example.kg" << Method::Auto << "rdap http://rdap.cctld.kg/";
    QTest::newRow("es: no service for the public") << "example.es" << Method::Auto << "none";
    QTest::newRow("unknown TLD: no fallback server") << "example.zzzz" << Method::Auto << "none";
}

void TestRegistryData::bundledRoutes() {
    QFETCH(QString, domain);
    QFETCH(Method, method);
    QFETCH(QString, route);
    // Made before loading, so that the user's own table or a cached bootstrap on this machine
    // can't change the routes.
    IsolatedXdg xdg;
    QCOMPARE(describeRoute(loadData().route(domain, method)), route);
}

void TestRegistryData::overridesFieldByField() {
    IsolatedXdg xdg;
    // Three cases in one file: a single field replaced, an RDAP base without its final slash, and
    // a TLD that the bundled data doesn't have.
    const QString file = xdg.write(QStringLiteral("mine.json"), R"({
        "com": {"whois": "127.0.0.1:4343"},
        "net": {"rdap": "http://127.0.0.1:8080/mirror"},
        "zzzz": {"whois": "127.0.0.1", "notFound": ["free"]}
    })");
    const RegistryData data = loadData({file, {}});
    // The same data without the file, to compare the untouched fields against.
    const RegistryData bundled = loadData();
    // Only server and port come from the file. The query form "domain <name>" is still the bundled
    // one.
    QCOMPARE(describeRoute(data.route(QStringLiteral("google.com"), Method::Whois)),
             QStringLiteral("whois 127.0.0.1:4343 \"domain google.com\""));
    // Every other field of .com is still the bundled one.
    const TldEntry& com = data.entry(QStringLiteral("com"));
    QCOMPARE(com.notFound, bundled.entry(QStringLiteral("com")).notFound);
    // The origin is kept for each field, not for the whole entry, so one TLD can name the user's
    // file and the bundled data side by side.
    QCOMPARE(com.origins.value(QStringLiteral("whois")), file);
    QCOMPARE(com.origins.value(QStringLiteral("notFound")), QStringLiteral("bundled"));
    // A WHOIS server of the user's own doesn't change the order: Auto still takes RDAP.
    QCOMPARE(describeRoute(data.route(QStringLiteral("google.com"), Method::Auto)),
             QStringLiteral("rdap https://rdap.verisign.com/com/v1/"));
    // A user's RDAP base, a plain-http mirror here, wins over the bootstrap.
    QCOMPARE(describeRoute(data.route(QStringLiteral("google.net"), Method::Auto)),
             QStringLiteral("rdap http://127.0.0.1:8080/mirror/"));
    // With only a host given, the port becomes 43 and the query is the bare name. There is no RDAP
    // base for zzzz, so Auto goes to WHOIS.
    QCOMPARE(describeRoute(data.route(QStringLiteral("example.zzzz"), Method::Auto)),
             QStringLiteral("whois 127.0.0.1:43 \"example.zzzz\""));
}

void TestRegistryData::userFileFromConfigHome() {
    IsolatedXdg xdg;
    // This file is found by its place alone; loadData() gets no path below.
    xdg.write(QStringLiteral("config/namewick/registries.json"),
              R"({"io": {"whois": "127.0.0.1:4344"}})");
    QCOMPARE(RegistryData::userRegistriesPath(),
             xdg.filePath(QStringLiteral("config/namewick/registries.json")));
    QCOMPARE(describeRoute(loadData().route(QStringLiteral("nic.io"), Method::Auto)),
             QStringLiteral("whois 127.0.0.1:4344 \"nic.io\""));
}

// An error that starts with a colon comes after the file name, with or without a position. The
// others are fragments from further along in the message.
void TestRegistryData::brokenTable_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    QTest::newRow("syntax") << QByteArray("{\n  \"com\": {\n    \"whois\" \"x\"\n  }\n}")
                            << ":3:14: missing name separator";
    QTest::newRow("not an object") << QByteArray("[1, 2]") << ":1:1: not a JSON object";
    QTest::newRow("TLD with a dot") << QByteArray(R"({".com": {}})") << ": \".com\": not a TLD";
    QTest::newRow("TLD in upper case") << QByteArray(R"({"COM": {}})") << ": \"COM\": not a TLD";
    QTest::newRow("entry not an object")
        << QByteArray(R"({"com": "whois.example"})") << ": \"com\": not an object";
    QTest::newRow("whois a number")
        << QByteArray(R"({"com": {"whois": 43}})") << ": \"com\": field \"whois\": not a host";
    // Ports end at 65535.
    QTest::newRow("whois port too big")
        << QByteArray(R"({"com": {"whois": "a.example:99999"}})") << "field \"whois\": not a host";
    QTest::newRow("whois with a path")
        << QByteArray(R"({"com": {"whois": "a.example/x"}})") << "field \"whois\": not a host";
    // Without <name> in it, the query would be the same for every domain.
    QTest::newRow("query without the name") << QByteArray(R"({"com": {"query": "domain"}})")
                                            << "field \"query\": not a text with <name>";
    QTest::newRow("rdap not http")
        << QByteArray(R"({"com": {"rdap": "ftp://a.example/"}})")
        << "field \"rdap\": not an http(s) base URL: \"ftp://a.example/\"";
    QTest::newRow("rdap a number")
        << QByteArray(R"({"com": {"rdap": 1}})") << "field \"rdap\": not an http(s) base URL";
    QTest::newRow("texts not an array") << QByteArray(R"({"com": {"notFound": "free"}})")
                                        << "field \"notFound\": not an array of texts";
    // A text of nothing but blanks counts as empty.
    QTest::newRow("empty text") << QByteArray(R"({"com": {"limit": [" "]}})")
                                << "field \"limit\": not an array of texts";
    QTest::newRow("perServer 0") << QByteArray(R"({"com": {"perServer": 0}})")
                                 << "field \"perServer\": not a whole number";
    QTest::newRow("perServer 1.5") << QByteArray(R"({"com": {"perServer": 1.5}})")
                                   << "field \"perServer\": not a whole number";
    QTest::newRow("spacing negative")
        << QByteArray(R"({"com": {"spacingMs": -1}})") << "field \"spacingMs\": not a whole number";
    QTest::newRow("401 flag a text") << QByteArray(R"({"ch": {"rdap401Registered": "yes"}})")
                                     << "field \"rdap401Registered\": not true or false";
    // An unknown field is refused and not ignored, so a typing error can't leave the bundled value
    // in force unnoticed.
    QTest::newRow("misspelt field")
        << QByteArray(R"({"com": {"whios": "x.example"}})") << "field \"whios\": not a known field";
    // Even a single server has to be given in an array.
    QTest::newRow("dns a text") << QByteArray(R"({"com": {"dns": "127.0.0.1:53"}})")
                                << "field \"dns\": not an array of host or host:port texts";
    // One above the highest port, 65535, to test the very edge.
    QTest::newRow("dns port too big") << QByteArray(R"({"com": {"dns": ["127.0.0.1:65536"]}})")
                                      << "field \"dns\": not an array of host or host:port texts";
    QTest::newRow("dnsRate 0") << QByteArray(R"({"com": {"dnsRate": 0}})")
                               << "field \"dnsRate\": not a whole number of at least 1";
}

void TestRegistryData::brokenTable() {
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    IsolatedXdg xdg;
    const QString file = xdg.write(QStringLiteral("broken.json"), content);
    QString message;
    QVERIFY(!RegistryData::load({file, {}}, &message));
    // For an error such as ":1:1: not a JSON object" the path alone is checked here, as the next
    // check covers the colon. For a fragment such as "field \"limit\"" the colon after the path is
    // checked here.
    QVERIFY2(message.startsWith(file + (error.startsWith(u':') ? "" : ":")), qPrintable(message));
    QVERIFY2(message.contains(error), qPrintable(message));

    // The same in the user's own file: an error too, never a silent fallback.
    xdg.write(QStringLiteral("config/namewick/registries.json"), content);
    // No file is named, so the one in the config folder is read. The message must be written anew:
    // one left from the first load would start with the path of broken.json and fail the next
    // check.
    QVERIFY(!RegistryData::load({}, &message));
    QVERIFY2(message.startsWith(RegistryData::userRegistriesPath()), qPrintable(message));
}

// The steps build on each other in one folder: bundled only, an older cache, a newer cache, a file
// named by the caller, and last a broken cache.
void TestRegistryData::bootstrapChoice() {
    IsolatedXdg xdg;
    const QByteArray services = R"([[["com"], ["https://cached.example/rdap/"]]])";
    // The publication of the bundled bootstrap. It also stands in describeNamesOrigins() and has
    // to change along with that copy.
    QCOMPARE(loadData().bootstrapPublication(), QStringLiteral("2026-07-23T02:00:03Z"));
    QCOMPARE(loadData().bootstrapOrigin(), QStringLiteral("bundled"));

    // An older cached copy loses to the bundled one.
    xdg.write(QStringLiteral("cache/namewick/dns.json"),
              bootstrapJson("2025-01-01T00:00:00Z", services));
    QCOMPARE(RegistryData::cachedBootstrapPath(),
             xdg.filePath(QStringLiteral("cache/namewick/dns.json")));
    QCOMPARE(loadData().bootstrapOrigin(), QStringLiteral("bundled"));

    // A newer one wins.
    xdg.write(QStringLiteral("cache/namewick/dns.json"),
              bootstrapJson("2027-01-01T00:00:00Z", services));
    RegistryData data = loadData();
    QCOMPARE(data.bootstrapPublication(), QStringLiteral("2027-01-01T00:00:00Z"));
    QCOMPARE(data.bootstrapOrigin(), RegistryData::cachedBootstrapPath());
    // The bundled bootstrap has another server for com, so this host shows that the routes come
    // from the cached copy and not just its date.
    QCOMPARE(data.route(QStringLiteral("google.com"), Method::Auto).server,
             QStringLiteral("https://cached.example/rdap/"));

    // --bootstrap replaces whatever is there, older or not.
    const QString given = xdg.write(
        QStringLiteral("given.json"),
        bootstrapJson(
            "2020-01-01T00:00:00Z",
            R"([[["com"], ["http://mirror.example/rdap", "HTTPS://Given.Example/rdap"]]])"));
    data = loadData({{}, given});
    QCOMPARE(data.bootstrapOrigin(), given);
    // https is preferred, and every base is written the same way, ending with one slash.
    QCOMPARE(data.route(QStringLiteral("google.com"), Method::Auto).server,
             QStringLiteral("https://given.example/rdap/"));
    // The given file lists only com. It replaces the bootstrap whole and is not merged with it, so
    // net has no RDAP base left and falls to WHOIS.
    QCOMPARE(data.route(QStringLiteral("google.net"), Method::Auto).method, Method::Whois);

    // A broken cache is an error that names it.
    xdg.write(QStringLiteral("cache/namewick/dns.json"), "{");
    QString error;
    QVERIFY(!RegistryData::load({}, &error));
    // The text ends after its one character, so the error is placed in column 2.
    QVERIFY2(error.startsWith(RegistryData::cachedBootstrapPath() + ":1:2: "), qPrintable(error));
}

// Apart from the first row, each has a good date, so the services are what gets refused.
void TestRegistryData::brokenBootstrap_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    QTest::newRow("no publication")
        << QByteArray(R"({"services": []})") << ": \"publication\": not an ISO 8601 date";
    QTest::newRow("services missing")
        << bootstrapJson("2026-01-01T00:00:00Z", "{}") << ": \"services\": not an array";
    QTest::newRow("services empty")
        << bootstrapJson("2026-01-01T00:00:00Z", "[]") << ": \"services\": empty";
    QTest::newRow("service not a pair") << bootstrapJson("2026-01-01T00:00:00Z", R"([[["com"]]])")
                                        << ": \"services\"[0]: not a pair of arrays";
    // The fault is in the second service, so the error has to count from 0 and say [1]. The
    // service before it is valid.
    QTest::newRow("URL not http")
        << bootstrapJson("2026-01-01T00:00:00Z",
                         R"([[["com"], ["https://a.example/"]], [["net"], ["ftp://b.example/"]]])")
        << ": \"services\"[1]: not an http(s) URL: ftp://b.example/";
    QTest::newRow("label with a dot at the end")
        << bootstrapJson("2026-01-01T00:00:00Z", R"([[["com."], ["https://a.example/"]]])")
        << ": \"services\"[0]: not a domain label";
}

void TestRegistryData::brokenBootstrap() {
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    IsolatedXdg xdg;
    const QString file = xdg.write(QStringLiteral("dns.json"), content);
    QString message;
    // The first field, the registry table, is left empty; the second names the bootstrap.
    QVERIFY(!RegistryData::load({{}, file}, &message));
    QCOMPARE(message.left(file.size()), file);
    QVERIFY2(message.contains(error), qPrintable(message));
}

void TestRegistryData::longestSuffixWins() {
    IsolatedXdg xdg;
    // uk comes before co.uk in the file, so taking the first match would give the wrong server for
    // example.co.uk.
    const QString file = xdg.write(
        QStringLiteral("dns.json"),
        bootstrapJson(
            "2026-01-01T00:00:00Z",
            R"([[["uk"], ["https://uk.example/"]], [["co.uk"], ["https://co-uk.example/"]]])"));
    const RegistryData data = loadData({{}, file});
    QCOMPARE(data.route(QStringLiteral("example.co.uk"), Method::Auto).server,
             QStringLiteral("https://co-uk.example/"));
    // org.uk is not listed, so the search goes on to the shorter suffix uk.
    QCOMPARE(data.route(QStringLiteral("example.org.uk"), Method::Auto).server,
             QStringLiteral("https://uk.example/"));
    // Whole labels only: "co.uk" is not a suffix of "xco.uk".
    QCOMPARE(data.route(QStringLiteral("xco.uk"), Method::Auto).server,
             QStringLiteral("https://uk.example/"));
}

void TestRegistryData::describeNamesOrigins() {
    IsolatedXdg xdg;
    // Only the spacing is set, so the description has to show the user's file for that line and
    // the bundled origin for the rest.
    const QString file = xdg.write(QStringLiteral("mine.json"), R"({"tv": {"spacingMs": 500}})");
    // A leading dot and upper case are accepted: ".TV" is looked up, and shown, as ".tv".
    const QString text = loadData({file, {}}).describe(QStringLiteral(".TV"));
    QVERIFY2(text.startsWith(".tv\n"), qPrintable(text));
    // For RDAP the origin also carries the publication date of the bootstrap that the base was
    // taken from.
    QVERIFY2(text.contains("RDAP: https://rdap.nic.tv/ (bootstrap of 2026-07-23T02:00:03Z, bundled)"),
             qPrintable(text));
    // No domain is given here, so <name> stays in the query as it is in the table.
    QVERIFY2(text.contains("WHOIS: whois.nic.tv port 43, query \"<name>\" (bundled)"),
             qPrintable(text));
    QVERIFY2(text.contains("WHOIS spacing (ms): 500 (" + file + ")"), qPrintable(text));
    QVERIFY2(text.contains("not-found text: \"No match for \"<name>\".\" (bundled)"),
             qPrintable(text));
    // Both services are listed for tv, and this line says which one Auto takes.
    QVERIFY2(text.contains("asked by default: RDAP"), qPrintable(text));
}

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestRegistryData)
#include "tst_registrydata.moc"
