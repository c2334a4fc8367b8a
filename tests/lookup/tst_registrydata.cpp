// SPDX-License-Identifier: MIT
#include "bootstrap.h"
#include "hostilefiles.h"
#include "ianatable.h"
#include "jsonfile.h"
#include "registriesfixture.h"
#include "registrydata.h"
#include "verdicts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <unistd.h>

using namespace registries;

// A data-table cell holds its value through Qt's metatype system, so this lets addColumn<Method>()
// and QFETCH carry a Method. The macro has to stand outside any namespace, hence the full name of
// the type.
Q_DECLARE_METATYPE(registries::Method)

namespace {

// Wraps a services list in the envelope of a bootstrap file. Both arguments are pasted in
// unescaped: publication must hold no quotes, and services is JSON text of any shape, so a test
// can pass a wrong one. For example, "[]" gives {"version": "1.0", "publication": "...",
// "services": []}.
QByteArray bootstrapJson(const char* publication, const QByteArray& services) {
    return QByteArray("{\"version\": \"1.0\", \"publication\": \"") + publication +
           "\", \"services\": " + services + "}";
}

// Flattens a Route into one line, so that a single comparison checks the way, the server, the port
// and the finished query. The port is written even when it is 43. Dns, Rules and None all come out
// as "none", and askIana is left out; tests that care about those compare the fields themselves.
QString describeRoute(const Route& r) {
    switch (r.via) {
    case Via::Rdap:
        return "rdap " + r.server;
    case Via::Whois:
        return QStringLiteral("whois %1:%2 \"%3\"").arg(r.server).arg(r.port).arg(r.query);
    // The remaining values are listed instead of using a default label, so a compiler with switch
    // warnings points here when Via gains a value.
    case Via::None:
    case Via::Dns:
    case Via::Rules:
        break;
    }
    return QStringLiteral("none");
}

} // namespace

// Qt Test runs the private slots in the order declared; a slot named X_data fills a table first,
// and X then runs once for each of its rows. Tests that load a RegistryData make an IsolatedXdg
// beforehand, so the user file and caches looked up are those the test wrote, and no test builds
// on files left by another. The last tests need no such folder: they hand text straight to the
// readers below RegistryData and compare the on-demand reading with a full parse.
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
    void whoisSources_data();
    void whoisSources();
    void suffixKeys();
    void keysBelowKeepTldTexts();
    void sharedRegistryTexts();
    void referralCache();
    void brokenCaches_data();
    void brokenCaches();
    void foreignCacheFolder();
    void everyServedTldHasARoute();
    void everyWhoisOnlyTldDecidedOrToldWhy();
    void describeAllLines();
    void tldsAndUserSets();
    void bundledTableLoadsWhole();
    void bundledViewsAgreeWithWholeParse();
    void memberSpans_data();
    void memberSpans();
    void ianaLinesReadAlone_data();
    void ianaLinesReadAlone();
    void deferredBootstrapShapes();
};

// These rows pin what the shipped data gives for real names, so an edit to the bundled table,
// bootstrap or IANA list may need one here. Auto takes RDAP where a base is known and WHOIS
// otherwise; the other two methods force one way, even if that leaves no route. nic.io shows the
// difference: WHOIS under Auto, "none" under Rdap.
void TestRegistryData::bundledRoutes_data() {
    QTest::addColumn<QString>("domain");
    QTest::addColumn<Method>("method");
    QTest::addColumn<QString>("route");
    // The route holds the base URL alone, ending in a slash; the domain asked is not part of it.
    QTest::newRow("com: RDAP from the bootstrap")
        << "google.com" << Method::Auto << "rdap https://rdap.verisign.com/com/v1/";
    // The query comes from a template in which <name> is replaced, here "domain <name>". A TLD
    // without a template sends the bare name, as the .tv row shows.
    QTest::newRow("com: WHOIS query form")
        << "google.com" << Method::Whois << "whois whois.verisign-grs.com:43 \"domain google.com\"";
    // The server that moved: the old one still answers "No match" for registered names.
    QTest::newRow("tv: the current server")
        << "google.tv" << Method::Whois << "whois whois.nic.tv:43 \"google.tv\"";
    QTest::newRow("de: RDAP outside the bootstrap")
        << "denic.de" << Method::Auto << "rdap https://rdap.denic.de/";
    // The template may put options before the name, and an IDN is sent in its A-label form.
    QTest::newRow("de: DENIC's query form")
        << "xn--fuball-cta.de" << Method::Whois
        << "whois whois.denic.de:43 \"-T dn,ace xn--fuball-cta.de\"";
    QTest::newRow("mobi: the server the root zone names")
        << "google.mobi" << Method::Whois << "whois whois.nic.mobi:43 \"google.mobi\"";
    QTest::newRow("su: the .ru registry's server")
        << "example.su" << Method::Whois << "whois whois.tcinet.ru:43 \"example.su\"";
    QTest::newRow("io: WHOIS when there is no RDAP")
        << "nic.io" << Method::Auto << "whois whois.nic.io:43 \"nic.io\"";
    QTest::newRow("io: no RDAP") << "nic.io" << Method::Rdap << "none";
    // WHOIS asked for by name does not bring back a server that the table has switched off, and it
    // does not slip over to RDAP either.
    QTest::newRow("info: WHOIS switched off") << "google.info" << Method::Whois << "none";
    QTest::newRow("uk below co.uk")
        << "example.co.uk" << Method::Auto << "rdap https://rdap.nominet.uk/uk/";
    // With no https base to choose, the http one is used as it is and not dropped.
    QTest::newRow("kg: http only in the bootstrap")
        << "example.kg" << Method::Auto << "rdap http://rdap.cctld.kg/";
    QTest::newRow("es: no service for the public") << "example.es" << Method::Auto << "none";
    QTest::newRow("ae: from the IANA table")
        << "example.ae" << Method::Auto << "whois whois.aeda.net.ae:43 \"example.ae\"";
    QTest::newRow("xn--p1ai: an IDN TLD") << "xn--80aswg.xn--p1ai" << Method::Auto
                                          << "whois whois.tcinet.ru:43 \"xn--80aswg.xn--p1ai\"";
    // The key co.za has a server of its own, although .za has none. The next row is the
    // counterpart: org.za has no key, falls back to .za and so ends without a route.
    QTest::newRow("co.za: a registry below .za")
        << "example.co.za" << Method::Auto << "whois whois.registry.net.za:43 \"example.co.za\"";
    QTest::newRow("org.za: not in the table; .za has no WHOIS")
        << "example.org.za" << Method::Auto << "none";
    // The text "none" hides that this route asks for a lookup at IANA; whoisSources() checks that
    // flag for the same TLD.
    QTest::newRow("unknown TLD: no fallback server") << "example.zzzz" << Method::Auto << "none";
}

// The folder is made anew for each row and nothing is written into it, so neither a user file nor
// a cache can change the route.
void TestRegistryData::bundledRoutes() {
    QFETCH(QString, domain);
    QFETCH(Method, method);
    QFETCH(QString, route);
    IsolatedXdg xdg;
    QCOMPARE(describeRoute(loadData().route(domain, method)), route);
}

// A user file is laid over the bundled table one field at a time. The three entries cover a
// changed field, an added one and a TLD that the bundled data does not know.
void TestRegistryData::overridesFieldByField() {
    IsolatedXdg xdg;
    const QString file = xdg.write(QStringLiteral("mine.json"), R"({
        "com": {"whois": "127.0.0.1:4343"},
        "net": {"rdap": "http://127.0.0.1:8080/mirror"},
        "zzzz": {"whois": "127.0.0.1", "notFound": ["free"]}
    })");
    const RegistryData data = loadData({file, {}});
    // The plain load serves as the reference, so the checks on untouched fields need no copy of
    // the bundled texts here.
    const RegistryData bundled = loadData();
    // Only the host and port come from the file. The "domain <name>" template is still the bundled
    // one, which shows that the entry was merged and not replaced.
    QCOMPARE(describeRoute(data.route(QStringLiteral("google.com"), Method::Whois)),
             QStringLiteral("whois 127.0.0.1:4343 \"domain google.com\""));
    // Every other field of .com is still the bundled one.
    const TldEntry& com = data.entry(QStringLiteral("com"));
    QCOMPARE(com.notFound, bundled.entry(QStringLiteral("com")).notFound);
    // origins maps a field's name to where its value came from: the path of the user's file, or
    // the word "bundled". One entry can therefore have several origins.
    QCOMPARE(com.origins.value(QStringLiteral("whois")), file);
    QCOMPARE(com.origins.value(QStringLiteral("notFound")), QStringLiteral("bundled"));
    // A WHOIS server given by the user does not change the order of preference: Auto still goes to
    // RDAP while .com has a base.
    QCOMPARE(describeRoute(data.route(QStringLiteral("google.com"), Method::Auto)),
             QStringLiteral("rdap https://rdap.verisign.com/com/v1/"));
    // A user's RDAP base, a plain-http mirror here, wins over the bootstrap.
    QCOMPARE(describeRoute(data.route(QStringLiteral("google.net"), Method::Auto)),
             QStringLiteral("rdap http://127.0.0.1:8080/mirror/"));
    // A new TLD gets the defaults: port 43 when the address names none, and the bare name as the
    // query.
    QCOMPARE(describeRoute(data.route(QStringLiteral("example.zzzz"), Method::Auto)),
             QStringLiteral("whois 127.0.0.1:43 \"example.zzzz\""));
}

// A load without arguments still reads the registries file in the user's config folder. .io is a
// good witness because it has no RDAP base, so Auto shows the changed WHOIS server directly.
void TestRegistryData::userFileFromConfigHome() {
    IsolatedXdg xdg;
    xdg.write(QStringLiteral("config/namewick/registries.json"),
              R"({"io": {"whois": "127.0.0.1:4344"}})");
    // This pins the place itself. If it moved, files that users already have would silently stop
    // counting.
    QCOMPARE(RegistryData::userRegistriesPath(),
             xdg.filePath(QStringLiteral("config/namewick/registries.json")));
    QCOMPARE(describeRoute(loadData().route(QStringLiteral("nic.io"), Method::Auto)),
             QStringLiteral("whois 127.0.0.1:4344 \"nic.io\""));
}

// Each row is a whole file and a piece of the message expected for it. One bad entry is enough to
// refuse the file. A piece that starts with a colon includes the separator after the path;
// brokenTable() treats the two kinds differently.
void TestRegistryData::brokenTable_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    QTest::newRow("syntax") << QByteArray("{\n  \"com\": {\n    \"whois\" \"x\"\n  }\n}")
                            << ":3:14: missing name separator";
    QTest::newRow("not an object") << QByteArray("[1, 2]") << ":1:1: not a JSON object";
    // Keys must already be in the form used for lookups: lower case, A-labels, no leading dot.
    // They are refused and not converted, so one TLD cannot be written in two ways.
    QTest::newRow("TLD with a dot") << QByteArray(R"({".com": {}})") << ": \".com\": not a TLD";
    QTest::newRow("TLD in upper case") << QByteArray(R"({"COM": {}})") << ": \"COM\": not a TLD";
    // The message offers the right spelling, so the user need not work out the A-label.
    QTest::newRow("IDN TLD as a U-label") << QByteArray(R"({"рф": {}})")
                                          << "not a TLD or suffix in lower-case A-labels without a "
                                             "leading dot: write \"xn--p1ai\"";
    QTest::newRow("suffix with an empty label")
        << QByteArray(R"({"co..za": {}})") << ": \"co..za\": not a TLD";
    QTest::newRow("entry not an object")
        << QByteArray(R"({"com": "whois.example"})") << ": \"com\": not an object";
    QTest::newRow("whois a number")
        << QByteArray(R"({"com": {"whois": 43}})") << ": \"com\": field \"whois\": not a host";
    // Ports end at 65535, so 99999 makes the whole address invalid; it is neither cut down nor
    // replaced by 43.
    QTest::newRow("whois port too big")
        << QByteArray(R"({"com": {"whois": "a.example:99999"}})") << "field \"whois\": not a host";
    QTest::newRow("whois with a path")
        << QByteArray(R"({"com": {"whois": "a.example/x"}})") << "field \"whois\": not a host";
    // Without <name> in it the template would send the same query for any domain.
    QTest::newRow("query without the name") << QByteArray(R"({"com": {"query": "domain"}})")
                                            << "field \"query\": not a text with <name>";
    QTest::newRow("rdap not http")
        << QByteArray(R"({"com": {"rdap": "ftp://a.example/"}})")
        << "field \"rdap\": not an http(s) base URL: \"ftp://a.example/\"";
    QTest::newRow("rdap a number")
        << QByteArray(R"({"com": {"rdap": 1}})") << "field \"rdap\": not an http(s) base URL";
    // The path asked is appended to the base: after "?" or "#" it would be no path.
    QTest::newRow("rdap with a query")
        << QByteArray(R"({"com": {"rdap": "https://a.example/rdap/?x=1"}})")
        << ": \"com\": field \"rdap\": a base URL with a query (?)";
    // A bare "?" counts as a query although nothing follows it: a path appended after it would
    // land in the query all the same. A test for an empty query text would miss this.
    QTest::newRow("rdap with an empty query")
        << QByteArray(R"({"com": {"rdap": "https://a.example/rdap/?"}})")
        << "field \"rdap\": a base URL with a query (?)";
    // The field also takes an array of bases, and the rule holds inside it. A lone "#" is refused
    // for the same reason as a lone "?".
    QTest::newRow("rdap with a fragment")
        << QByteArray(R"({"com": {"rdap": ["https://a.example/rdap/#"]}})")
        << ": \"com\": field \"rdap\": a base URL with a fragment (#)";
    // "*" holds texts for every TLD, never a server or a not-found text.
    QTest::newRow("generic not-found text")
        << QByteArray(R"({"*": {"notFound": ["free"]}})")
        << ": \"*\": field \"notFound\": not allowed in the \"*\" entry";
    QTest::newRow("generic server") << QByteArray(R"({"*": {"whois": "whois.example"}})")
                                    << ": \"*\": field \"whois\": not allowed in the \"*\" entry";
    QTest::newRow("generic texts not an array")
        << QByteArray(R"({"*": {"limit": "slow"}})") << ": \"*\": field \"limit\": not an array";
    QTest::newRow("texts not an array") << QByteArray(R"({"com": {"notFound": "free"}})")
                                        << "field \"notFound\": not an array of texts";
    // A text of nothing but spaces counts as empty, here and for the reason in "undecidable".
    QTest::newRow("empty text") << QByteArray(R"({"com": {"limit": [" "]}})")
                                << "field \"limit\": not an array of texts";
    QTest::newRow("undecidable without a reason") << QByteArray(R"({"com": {"undecidable": " "}})")
                                                  << "field \"undecidable\": not a text saying why";
    QTest::newRow("undecidable not a text") << QByteArray(R"({"com": {"undecidable": true}})")
                                            << "field \"undecidable\": not a text saying why";
    // An entry without the field holds 0, as keysBelowKeepTldTexts() sees for co.uk, so a file may
    // not write 0 as if it were a limit.
    QTest::newRow("perServer 0") << QByteArray(R"({"com": {"perServer": 0}})")
                                 << "field \"perServer\": not a whole number";
    // JSON has one kind of number, so a fraction has to be refused by a check of its own and is
    // not rounded.
    QTest::newRow("perServer 1.5") << QByteArray(R"({"com": {"perServer": 1.5}})")
                                   << "field \"perServer\": not a whole number";
    QTest::newRow("spacing negative")
        << QByteArray(R"({"com": {"spacingMs": -1}})") << "field \"spacingMs\": not a whole number";
    QTest::newRow("401 flag a text") << QByteArray(R"({"ch": {"rdap401Registered": "yes"}})")
                                     << "field \"rdap401Registered\": not true or false";
    // A date order is said in words, so that "ymd" or "dd/mm" is no silent guess.
    QTest::newRow("date order of another form")
        << QByteArray(R"({"pt": {"dateOrder": "dd/mm/yyyy"}})")
        << "field \"dateOrder\": not \"dmy\" or \"mdy\"";
    // An unknown field is an error, since ignoring it would leave the user believing that the
    // setting works.
    QTest::newRow("misspelt field")
        << QByteArray(R"({"com": {"whios": "x.example"}})") << "field \"whios\": not a known field";
    // Even a single address has to stand in an array here, unlike the "whois" field, which is a
    // plain text.
    QTest::newRow("dns a text") << QByteArray(R"({"com": {"dns": "127.0.0.1:53"}})")
                                << "field \"dns\": not an array of host or host:port texts";
    // 65536 is the first number past the highest port.
    QTest::newRow("dns port too big") << QByteArray(R"({"com": {"dns": ["127.0.0.1:65536"]}})")
                                      << "field \"dns\": not an array of host or host:port texts";
    QTest::newRow("dnsRate 0") << QByteArray(R"({"com": {"dnsRate": 0}})")
                               << "field \"dnsRate\": not a whole number of at least 1";
}

// The same content is tried in both places a user table can come from: a file named in the call,
// and the one in the config folder.
void TestRegistryData::brokenTable() {
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    IsolatedXdg xdg;
    const QString file = xdg.write(QStringLiteral("broken.json"), content);
    QString message;
    // Failure shows as an empty optional, with the reason written to message.
    QVERIFY(!RegistryData::load({file, {}}, &message));
    // The path has to come first. For a piece without its own leading colon, the colon after the
    // path is checked here; for the others the contains() below covers it.
    QVERIFY2(message.startsWith(file + (error.startsWith(u':') ? "" : ":")), qPrintable(message));
    QVERIFY2(message.contains(error), qPrintable(message));

    // The same in the user's own file: an error too, never a silent fallback.
    xdg.write(QStringLiteral("config/namewick/registries.json"), content);
    // message still holds the first error, which names broken.json, so the next check passes only
    // if this load wrote a new one.
    QVERIFY(!RegistryData::load({}, &message));
    QVERIFY2(message.startsWith(RegistryData::userRegistriesPath()), qPrintable(message));
}

// Goes through the ways a bootstrap is chosen. The steps share one folder and overwrite the same
// cache file, so their order matters: the 2027 cache must still be there when the 2020 file is
// given, and the broken cache when the given file is tried again.
void TestRegistryData::bootstrapChoice() {
    IsolatedXdg xdg;
    const QByteArray services = R"([[["com"], ["https://cached.example/rdap/"]]])";
    // The bundled date is the pivot of this test: the cached copies are dated before it, 2025, and
    // after it, 2027. A newer bundled file changes the date here and in the describe tests, and
    // must stay below 2027 for the second case to hold.
    QCOMPARE(loadData().bootstrapPublication(), QStringLiteral("2026-07-23T02:00:03Z"));
    QCOMPARE(loadData().bootstrapOrigin(), QStringLiteral("bundled"));

    // An older cached copy loses to the bundled one.
    xdg.write(QStringLiteral("cache/namewick/dns.json"),
              bootstrapJson("2025-01-01T00:00:00Z", services));
    // Checks that the file just written lies where the cache is looked for; otherwise the next
    // check would pass merely because no cache was found.
    QCOMPARE(RegistryData::cachedBootstrapPath(),
             xdg.filePath(QStringLiteral("cache/namewick/dns.json")));
    QCOMPARE(loadData().bootstrapOrigin(), QStringLiteral("bundled"));

    // A newer one wins.
    xdg.write(QStringLiteral("cache/namewick/dns.json"),
              bootstrapJson("2027-01-01T00:00:00Z", services));
    RegistryData data = loadData();
    QCOMPARE(data.bootstrapPublication(), QStringLiteral("2027-01-01T00:00:00Z"));
    QCOMPARE(data.bootstrapOrigin(), RegistryData::cachedBootstrapPath());
    // The publication date could be right while the services still came from elsewhere; the
    // made-up host shows that the cached list is the one that routes.
    QCOMPARE(data.route(QStringLiteral("google.com"), Method::Auto).server,
             QStringLiteral("https://cached.example/rdap/"));

    // --bootstrap replaces whatever is there, older or not.
    const QString given = xdg.write(
        QStringLiteral("given.json"),
        bootstrapJson(
            "2020-01-01T00:00:00Z",
            R"([[["com"], ["http://mirror.example/rdap", "HTTPS://Given.Example/rdap"]]])"));
    // The given file is dated 2020, older than both the bundled copy and the cache on disk, and is
    // used nevertheless.
    data = loadData({{}, given});
    QCOMPARE(data.bootstrapOrigin(), given);
    // https is preferred, and every base is written the same way, ending with one slash.
    QCOMPARE(data.route(QStringLiteral("google.com"), Method::Auto).server,
             QStringLiteral("https://given.example/rdap/"));
    // The given file lists com alone, so net has no RDAP base left and Auto falls to WHOIS. A
    // chosen bootstrap replaces the others whole; their services are not merged.
    QCOMPARE(data.route(QStringLiteral("google.net"), Method::Auto).via, Via::Whois);

    // A broken cache is set aside with a warning that names it; the bundled copy routes.
    xdg.write(QStringLiteral("cache/namewick/dns.json"), "{");
    QString error;
    // load() is called directly here because it must succeed in spite of the bad file. A cache is
    // a copy that can be fetched again, so its faults become a warning, while a bootstrap named by
    // the user fails the load, as brokenBootstrap() shows.
    const std::optional<RegistryData> besideBroken = RegistryData::load({}, &error);
    QVERIFY2(besideBroken, qPrintable(error));
    QCOMPARE(besideBroken->bootstrapOrigin(), QStringLiteral("bundled"));
    QVERIFY2(besideBroken->warning().startsWith(RegistryData::cachedBootstrapPath() + ":1:2: "),
             qPrintable(besideBroken->warning()));
    // A second load reports the same thing again: the broken file stays on disk and is not
    // forgotten after the first warning.
    QCOMPARE(loadData().warning(), besideBroken->warning());
    QCOMPARE(loadData({{}, given}).warning(), QString()); // a given bootstrap reads no cache
}

// The messages name a service by its index from 0, so "services"[1] is the second one. The content
// is well-formed JSON in these rows; what fails is its meaning.
void TestRegistryData::brokenBootstrap_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    QTest::newRow("no publication")
        << QByteArray(R"({"services": []})") << ": \"publication\": not an ISO 8601 date";
    QTest::newRow("services missing")
        << bootstrapJson("2026-01-01T00:00:00Z", "{}") << ": \"services\": not an array";
    // An empty list is refused although it is a valid array, because a bootstrap without services
    // could not route anything.
    QTest::newRow("services empty")
        << bootstrapJson("2026-01-01T00:00:00Z", "[]") << ": \"services\": empty";
    // A service is a pair: an array of labels and an array of URLs. This one has the labels only.
    QTest::newRow("service not a pair") << bootstrapJson("2026-01-01T00:00:00Z", R"([[["com"]]])")
                                        << ": \"services\"[0]: not a pair of arrays";
    // The first service is sound and the second is not. The file is refused whole instead of being
    // used without the bad part.
    QTest::newRow("URL not http")
        << bootstrapJson("2026-01-01T00:00:00Z",
                         R"([[["com"], ["https://a.example/"]], [["net"], ["ftp://b.example/"]]])")
        << ": \"services\"[1]: not an http(s) URL: ftp://b.example/";
    // One URL can serve several labels, so the message lists those it would have served, com and
    // net.
    QTest::newRow("URL with a query")
        << bootstrapJson("2026-01-01T00:00:00Z",
                         R"([[["com", "net"], ["https://a.example/rdap/?via=x"]]])")
        << ": \"services\"[0]: base URL for com, net with a query (?): "
           "https://a.example/rdap/?via=x";
    QTest::newRow("URL with a fragment")
        << bootstrapJson(
               "2026-01-01T00:00:00Z",
               R"([[["com"], ["https://a.example/"]], [["org"], ["https://b.example/#"]]])")
        << ": \"services\"[1]: base URL for org with a fragment (#): https://b.example/#";
    QTest::newRow("label with a dot at the end")
        << bootstrapJson("2026-01-01T00:00:00Z", R"([[["com."], ["https://a.example/"]]])")
        << ": \"services\"[0]: not a domain label";
}

// The bad file is passed as the bootstrap to use, so it has to stop the load with an error that
// starts with its path.
void TestRegistryData::brokenBootstrap() {
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    IsolatedXdg xdg;
    const QString file = xdg.write(QStringLiteral("dns.json"), content);
    QString message;
    QVERIFY(!RegistryData::load({{}, file}, &message));
    // Comparing the leading part, instead of asking startsWith(), makes a failure print both
    // texts.
    QCOMPARE(message.left(file.size()), file);
    QVERIFY2(message.contains(error), qPrintable(message));
}

// The given bootstrap holds both uk and co.uk. example.co.uk matches both and takes the longer;
// example.org.uk finds no org.uk and goes on to uk.
void TestRegistryData::longestSuffixWins() {
    IsolatedXdg xdg;
    const QString file = xdg.write(
        QStringLiteral("dns.json"),
        bootstrapJson(
            "2026-01-01T00:00:00Z",
            R"([[["uk"], ["https://uk.example/"]], [["co.uk"], ["https://co-uk.example/"]]])"));
    const RegistryData data = loadData({{}, file});
    QCOMPARE(data.route(QStringLiteral("example.co.uk"), Method::Auto).server,
             QStringLiteral("https://co-uk.example/"));
    QCOMPARE(data.route(QStringLiteral("example.org.uk"), Method::Auto).server,
             QStringLiteral("https://uk.example/"));
    // Whole labels only: "co.uk" is not a suffix of "xco.uk".
    QCOMPARE(data.route(QStringLiteral("xco.uk"), Method::Auto).server,
             QStringLiteral("https://uk.example/"));
}

// The user's file changes one field of .tv, so one description has to show three kinds of origin:
// the bootstrap with its date, the bundled table and the user's file.
void TestRegistryData::describeNamesOrigins() {
    IsolatedXdg xdg;
    const QString file = xdg.write(QStringLiteral("mine.json"), R"({"tv": {"spacingMs": 500}})");
    // A name to describe may come with a leading dot and in upper case, and is brought to ".tv".
    // Keys in a table file get no such leniency.
    const QString text = loadData({file, {}}).describe(QStringLiteral(".TV"));
    QVERIFY2(text.startsWith(".tv\n"), qPrintable(text));
    QVERIFY2(
        text.contains("RDAP: https://rdap.nic.tv/ (bootstrap of 2026-07-23T02:00:03Z, bundled)"),
        qPrintable(text));
    QVERIFY2(text.contains("WHOIS: whois.nic.tv port 43, query \"<name>\" (bundled)"),
             qPrintable(text));
    QVERIFY2(text.contains("WHOIS spacing (ms): 500 (" + file + ")"), qPrintable(text));
    // The placeholder is shown as written in the table, with no name filled in, because a suffix
    // and not a domain is being described.
    QVERIFY2(text.contains("not-found text: \"No match for \"<name>\".\" (bundled)"),
             qPrintable(text));
    QVERIFY2(text.contains("asked by default: RDAP"), qPrintable(text));
}

// Where each WHOIS server comes from: the table's own field (an empty one switches WHOIS
// off, whatever IANA lists), else IANA's table; a TLD that no source knows asks IANA.
void TestRegistryData::whoisSources_data() {
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("origin");
    // Whether the route asks its caller to look the TLD up at IANA. Among these rows that holds
    // for the TLD no source knows, and for no other.
    QTest::addColumn<bool>("askIana");
    QTest::newRow("table") << "example.com"
                           << "whois.verisign-grs.com"
                           << "bundled" << false;
    // The server is empty but the origin is "bundled": it names the source that decided, even when
    // the decision was to have no server.
    QTest::newRow("table switches it off, IANA lists one") << "example.es"
                                                           << ""
                                                           << "bundled" << false;
    QTest::newRow("IANA table") << "example.ae"
                                << "whois.aeda.net.ae"
                                << "IANA table of 2026-06-24" << false;
    // IANA's table lists .za without a server. That is an answer, with that table as its origin,
    // so there is no reason to ask again.
    QTest::newRow("IANA lists none") << "example.za"
                                     << ""
                                     << "IANA table of 2026-06-24" << false;
    // The bootstrap's RDAP server is a route of its own: IANA's WHOIS is not needed.
    QTest::newRow("bootstrap only") << "example.web"
                                    << ""
                                    << "" << false;
    QTest::newRow("no source") << "example.zzzz"
                               << ""
                               << "" << true;
    // A registry below a TLD never borrows the TLD's server from IANA.
    QTest::newRow("user key below a TLD IANA serves") << "example.ab.ae"
                                                      << ""
                                                      << "" << false;
    // The user's entry for af gives texts but no server, so the server still comes from IANA's
    // table. A user entry blocks that source only when it sets the "whois" field itself.
    QTest::newRow("user texts, IANA's server") << "example.af"
                                               << "whois.nic.af"
                                               << "IANA table of 2026-06-24" << false;
}

void TestRegistryData::whoisSources() {
    QFETCH(QString, domain);
    QFETCH(QString, server);
    QFETCH(QString, origin);
    QFETCH(bool, askIana);
    IsolatedXdg xdg;
    // Both keys have a text and no server. They look alike, but ab.ae lies below a TLD and af is
    // one, which makes the difference in their rows.
    const QString file =
        xdg.write(QStringLiteral("mine.json"),
                  R"({"ab.ae": {"notFound": ["free"]}, "af": {"notFound": ["free"]}})");
    const Route route = loadData({file, {}}).route(domain, Method::Whois);
    QCOMPARE(route.server, server);
    // The server decides the way: with none there is no route, whether it was switched off, not
    // listed or unknown.
    QCOMPARE(route.via, server.isEmpty() ? Via::None : Via::Whois);
    QCOMPARE(route.origin, origin);
    QCOMPARE(route.askIana, askIana);
    // With RDAP asked for, the flag stays off in each row, zzzz included: a referral holds a WHOIS
    // server, which would not help such a query.
    QCOMPARE(loadData({file, {}}).route(domain, Method::Rdap).askIana, false);
}

// Keys below a TLD are matched longest first; a domain below one that is not listed falls
// back to the shorter key, and a longer key never matches across a label.
void TestRegistryData::suffixKeys() {
    IsolatedXdg xdg;
    // web.za is a new key, co.za changes one field of a bundled key, and za gives the TLD a server
    // that it lacks in the bundled data. The three ports tell which entry answered.
    const QString file = xdg.write(QStringLiteral("mine.json"), R"({
        "za": {"whois": "127.0.0.1:4346"},
        "web.za": {"whois": "127.0.0.1:4345", "notFound": ["free"]},
        "co.za": {"spacingMs": 250}
    })");
    const RegistryData data = loadData({file, {}});
    QCOMPARE(describeRoute(data.route(QStringLiteral("example.web.za"), Method::Auto)),
             QStringLiteral("whois 127.0.0.1:4345 \"example.web.za\""));
    const Route co = data.route(QStringLiteral("example.co.za"), Method::Auto);
    QCOMPARE(describeRoute(co), QStringLiteral("whois whois.registry.net.za:43 \"example.co.za\""));
    // key is the suffix whose entry matched, tld the last label of the name. The two differ when a
    // longer key is found.
    QCOMPARE(co.key, QStringLiteral("co.za"));
    QCOMPARE(co.tld, QStringLiteral("za"));
    QCOMPARE(co.entry->spacingMs, 250); // merged field by field into the bundled co.za
    QCOMPARE(co.entry->notFound, QStringList{QStringLiteral("Available")});
    QCOMPARE(describeRoute(data.route(QStringLiteral("example.org.za"), Method::Auto)),
             QStringLiteral("whois 127.0.0.1:4346 \"example.org.za\""));
    // xweb.za ends with the characters "web.za", but the match would start in the middle of a
    // label, so the entry of .za is used.
    QCOMPARE(data.route(QStringLiteral("example.xweb.za"), Method::Auto).key, QStringLiteral("za"));
    // A suffix is described as one, not as a domain below its TLD.
    QVERIFY2(data.describe(QStringLiteral("co.za")).startsWith(".co.za\n"),
             qPrintable(data.describe(QStringLiteral("co.za"))));
    // A name below a suffix is described under its own name, with the suffix that serves it in
    // brackets.
    QVERIFY(data.describe(QStringLiteral("shop.co.za")).startsWith("shop.co.za (.co.za)\n"));
}

// An entry keyed below a TLD reads replies with the TLD's texts, field by field, where it
// gives none of its own: a server of its own changes where it asks, not how replies read.
void TestRegistryData::keysBelowKeepTldTexts() {
    IsolatedXdg xdg;
    // Three cases of inheritance: a server and no texts, a server with one text of its own, and
    // user texts on the TLD that have to reach the bundled key below it.
    const QString file = xdg.write(QStringLiteral("mine.json"), R"({
        "co.uk": {"whois": "127.0.0.1:4343"},
        "org.uk": {"whois": "127.0.0.1:4344", "notFound": ["Free: <name>"]},
        "za": {"notFound": ["Nothing here"], "limit": ["slow, please"], "dateOrder": "mdy"}
    })");
    const RegistryData data = loadData({file, {}});
    const TldEntry& uk = data.entry(QStringLiteral("uk"));
    const Route co = data.route(QStringLiteral("u34jedzcq.co.uk"), Method::Whois);
    QCOMPARE(describeRoute(co), QStringLiteral("whois 127.0.0.1:4343 \"u34jedzcq.co.uk\""));
    QCOMPARE(co.entry->notFound, uk.notFound);
    QCOMPARE(co.entry->limit, uk.limit);
    QCOMPARE(co.entry->registered, uk.registered);
    // A new server says nothing about how many queries it bears, so the TLD's limit is not carried
    // over; 0 is what a field left unset holds.
    QCOMPARE(co.entry->perServer, 0); // politeness belongs to the server, not inherited
    // The real reply of the .uk server is judged with the entry of co.uk. It can come out as
    // available only through the inherited not-found text, so this proves that the texts are used
    // and not merely copied.
    WhoisReply reply;
    reply.body = fixture(QStringLiteral("whois/uk-notfound.txt"));
    QCOMPARE(verdictText(judgeWhois(*co.entry, QStringLiteral("u34jedzcq.co.uk"), reply).verdict),
             verdictText(Verdict::Available));
    // Its own text replaces the TLD's of that field only.
    const TldEntry& org = *data.route(QStringLiteral("x.org.uk"), Method::Whois).entry;
    // A list given below the TLD takes the place of the inherited one and is not added to it. The
    // reference outlives the temporary Route, so this relies on the entry being held elsewhere.
    QCOMPARE(org.notFound, QStringList{QStringLiteral("Free: <name>")});
    QCOMPARE(org.limit, uk.limit);
    // The bundled co.za keeps its own not-found text and takes the user's .za limit text.
    const TldEntry& coza = *data.route(QStringLiteral("x.co.za"), Method::Whois).entry;
    QCOMPARE(coza.notFound, QStringList{QStringLiteral("Available")});
    // Inheritance runs on the merged table: the user's change to .za is applied before co.za takes
    // its missing fields from it.
    QCOMPARE(coza.limit, QStringList{QStringLiteral("slow, please")});
    QCOMPARE(coza.dateOrder, registries::DateOrder::MonthDayYear); // its dates read as .za's
    // `namewick registry` says where an inherited text came from.
    const QString text = data.describe(QStringLiteral("co.uk"));
    // An inherited value has two facts to its origin: the source that wrote it, and the key it was
    // written under.
    QVERIFY2(text.contains("not-found text: \"This domain name has not been registered.\" "
                           "(bundled, from .uk)"),
             qPrintable(text));
    const QString za = data.describe(QStringLiteral("co.za"));
    // Here the value came from the user's file by way of .za, so both are named.
    QVERIFY2(za.contains("WHOIS dates like 01/02/2028: month first (mdy) (" + file + ", from .za)"),
             qPrintable(za));
}

// .su and .рф are served by the .ru registry's server, with its texts.
void TestRegistryData::sharedRegistryTexts() {
    IsolatedXdg xdg;
    const RegistryData data = loadData();
    const TldEntry& ru = data.entry(QStringLiteral("ru"));
    // A change to the fields compared here for .ru has to reach .su and .xn--p1ai too, or this
    // loop fails.
    for (const char* tld : {"su", "xn--p1ai"}) {
        const TldEntry& entry = data.entry(QString::fromLatin1(tld));
        QCOMPARE(entry.whois, ru.whois);
        QCOMPARE(entry.notFound, ru.notFound);
        QCOMPARE(entry.limit, ru.limit);
        QCOMPARE(entry.refusal, ru.refusal);
        QCOMPARE(entry.perServer, ru.perServer);
        QCOMPARE(entry.spacingMs, ru.spacingMs);
    }
}

// IANA's answers are read from the cache beside the bootstrap; withReferral() adds one to
// a copy without touching the data it came from.
void TestRegistryData::referralCache() {
    IsolatedXdg xdg;
    QCOMPARE(RegistryData::cachedReferralsPath(),
             xdg.filePath(QStringLiteral("cache/namewick/iana-referrals.json")));
    // The two entries are the two answers that can be kept: a server, here with a port, and an
    // empty text meaning that IANA was asked and named none. The second saves asking again.
    xdg.write(QStringLiteral("cache/namewick/iana-referrals.json"), R"({
        "zzzz": {"whois": "127.0.0.1:4350", "asked": "2026-12-01T00:00:00Z"},
        "yyyy": {"whois": "", "asked": "2026-12-02T00:00:00Z"}
    })");
    const RegistryData data = loadData();
    Route route = data.route(QStringLiteral("example.zzzz"), Method::Auto);
    QCOMPARE(describeRoute(route), QStringLiteral("whois 127.0.0.1:4350 \"example.zzzz\""));
    // The origin carries the time of asking, so a user can see how old the answer is.
    QCOMPARE(route.origin, QStringLiteral("IANA referral of 2026-12-01T00:00:00Z"));
    route = data.route(QStringLiteral("example.yyyy"), Method::Auto);
    QCOMPARE(route.via, Via::None);
    QVERIFY(!route.askIana); // asked once already: IANA knows no server
    // xxxx has no entry in the cache, which is different from an entry with an empty server.
    QVERIFY(data.route(QStringLiteral("example.xxxx"), Method::Auto).askIana);

    const RegistryData more =
        data.withReferral(QStringLiteral("xxxx"),
                          {QStringLiteral("127.0.0.1:4351"), QDateTime::currentDateTimeUtc()});
    // 4351 comes from the "host:port" text of the referral, which is split just like an address in
    // a table.
    QCOMPARE(more.route(QStringLiteral("example.xxxx"), Method::Whois).port, quint16(4351));
    // The first object still wants to ask about xxxx: the referral went into the copy alone.
    QVERIFY(data.route(QStringLiteral("example.xxxx"), Method::Auto).askIana);

    // A cache with a bad entry is set aside whole, its sound entries too.
    const auto broken = [&](const QByteArray& content, const QString& what) {
        // The cache is rewritten and loaded afresh for each case. yyyy is sound in each of them
        // and turned askIana off above, so its being on again shows that the sound entry was
        // dropped together with the bad one.
        xdg.write(QStringLiteral("cache/namewick/iana-referrals.json"), content);
        const RegistryData set = loadData();
        QVERIFY2(set.warning().startsWith(RegistryData::cachedReferralsPath() + ": "),
                 qPrintable(set.warning()));
        QVERIFY2(set.warning().contains(what), qPrintable(set.warning()));
        QVERIFY(set.route(QStringLiteral("example.yyyy"), Method::Auto).askIana);
    };
    // The text stops after a comma with the object still open, so each case adds its one bad entry
    // and the closing brace.
    const QByteArray sound = R"({"yyyy": {"whois": "", "asked": "2026-12-02T00:00:00Z"}, )";
    // A space cannot be part of a host name.
    broken(sound + R"("zzzz": {"whois": "a b", "asked": "2026-12-01T00:00:00Z"}})",
           "\"zzzz\": \"whois\": not a host");
    broken(sound + R"("zzzz": {"whois": "", "asked": "yesterday"}})",
           "\"asked\": not an ISO 8601 date");
    // Referrals are kept per TLD, so a key with a dot is refused here, although a registry table
    // may hold keys such as co.za.
    broken(sound + R"("ZZ.ZZ": {"whois": "", "asked": "2026-12-01T00:00:00Z"}})", "not a TLD");
}

void TestRegistryData::brokenCaches_data() {
    QTest::addColumn<QString>("cache"); // below the cache folder
    QTest::addColumn<HostileFile>("file");
    QTest::addColumn<QString>("why"); // what the warning says after the path (and place)
    // The one bad entry of each: a service whose URL is no URL, a referral with no server.
    const QByteArray badService = bootstrapJson(
        "2099-01-01T00:00:00Z", R"([[["com"], ["https://a.example/"]], [["net"], ["not a URL"]]])");
    // The first referral is sound and the second lacks its "whois" text. A missing text is an
    // error, whereas an empty one is a valid answer.
    const QByteArray badReferral = R"({"yyyy": {"whois": "", "asked": "2026-12-02T00:00:00Z"},
                                      "zzzz": {"asked": "2026-12-01T00:00:00Z"}})";
    // Keyed by the names that hostileFiles() gives its cases. A case that is not listed is
    // expected to fail on the bad entry instead, so a new kind of file that fails earlier needs a
    // line here. The size limit is 16 * 1024 * 1024 = 16777216 bytes.
    const QHash<QString, QString> why = {
        {QStringLiteral("garbage"), QStringLiteral(":1:2: illegal value")},
        {QStringLiteral("empty"), QStringLiteral(":1:1: illegal value")},
        {QStringLiteral("[]"), QStringLiteral(":1:1: not a JSON object")},
        {QStringLiteral("deep nesting"), QStringLiteral(": too deeply nested document")},
        {QStringLiteral("FIFO"), QStringLiteral(" is not a regular file")},
        {QStringLiteral("directory"), QStringLiteral(" is not a regular file")},
        {QStringLiteral("over 16 MiB, sparse"), QStringLiteral(": larger than 16777216 bytes")},
    };
    // Both caches meet the same set of bad files, since they should fail in the same way. The bad
    // bootstrap is dated 2099, so its age cannot be why the bundled one is used.
    for (const char* cache : {"dns.json", "iana-referrals.json"}) {
        // The view compares the characters; comparing two char pointers would compare addresses.
        const bool bootstrap = cache == QByteArrayView("dns.json");
        for (const HostileFile& file : hostileFiles(bootstrap ? badService : badReferral))
            QTest::addRow("%s, %s", cache, qPrintable(file.name))
                << cache << file
                << why.value(
                       file.name,
                       bootstrap
                           ? QStringLiteral(": \"services\"[1]: not an http(s) URL: not a URL")
                           : QStringLiteral(": \"zzzz\": not an object with a \"whois\" text"));
    }
}

// A cache in any broken form is set aside with one warning that names it and says why, and
// the bundled data routes as if it were not there.
void TestRegistryData::brokenCaches() {
    QFETCH(QString, cache);
    QFETCH(HostileFile, file);
    QFETCH(QString, why);
    IsolatedXdg xdg;
    // Taken before the bad file exists, so the route to expect is known without writing its server
    // here.
    const Route bundled = loadData().route(QStringLiteral("example.com"), Method::Auto);
    const QString path = xdg.filePath(QStringLiteral("cache/namewick/") + cache);
    QString error;
    QVERIFY2(makeHostileFile(path, file, &error), qPrintable(error));
    const std::optional<RegistryData> data = RegistryData::load({}, &error);
    // The load has to succeed: a bad cache must not stop a lookup.
    QVERIFY2(data, qPrintable(error));
    const QString warning = data->warning();
    // The part before the first semicolon says what is wrong. It is checked at both ends because a
    // place may stand between: path, then ":1:2: illegal value", but path, then " is not a regular
    // file" without one.
    QVERIFY2(warning.startsWith(path) && warning.section(u';', 0, 0).endsWith(why),
             qPrintable(warning));
    // Counting the phrase shows that one file leads to one warning, not to one for each attempt to
    // read it.
    QCOMPARE(warning.count(QStringLiteral("; set aside, ")), 1);
    QCOMPARE(data->bootstrapOrigin(), QStringLiteral("bundled"));
    const Route route = data->route(QStringLiteral("example.com"), Method::Auto);
    QCOMPARE(route.via, Via::Rdap);
    QCOMPARE(route.server, bundled.server);
    // A referral from a broken cache must not count as an answer, so the unknown TLD still asks.
    QVERIFY(data->route(QStringLiteral("example.zzzz"), Method::Auto).askIana);
}

// A cache folder that is another user's link is not read (its files would be that user's
// choice): one warning names it, and the bundled data routes.
void TestRegistryData::foreignCacheFolder() {
    if (::geteuid() != 0) QSKIP("making a link owned by another user needs root");
    IsolatedXdg xdg;
    // Both files are well formed and would change the routes if they were read: zzzz would get a
    // server, and the bootstrap of 2099 would beat the bundled one. The checks at the end can thus
    // tell a refused folder from one without effect.
    xdg.write(QStringLiteral("elsewhere/iana-referrals.json"),
              R"({"zzzz": {"whois": "127.0.0.1:4350", "asked": "2026-12-01T00:00:00Z"}})");
    xdg.write(
        QStringLiteral("elsewhere/dns.json"),
        bootstrapJson("2099-01-01T00:00:00Z", R"([[["com"], ["https://planted.example/"]]])"));
    const QString folder = xdg.filePath(QStringLiteral("cache/namewick"));
    QString error;
    // The link stands where the cache folder should be and points to the folder just filled. It is
    // the owner of the link, uid 65534, that differs from the running user.
    QVERIFY2(makeLink(xdg.filePath(QStringLiteral("elsewhere")), folder, &error, 65534),
             qPrintable(error));
    const RegistryData data = loadData();
    // The whole text is compared, which also shows that the folder is reported once and not again
    // for each of the two files in it.
    QCOMPARE(data.warning(), folder + " is a symbolic link owned by another user (uid 65534); "
                                      "it is not used as the cache folder; set aside, the "
                                      "bundled data is used without the caches");
    QCOMPARE(data.bootstrapOrigin(), QStringLiteral("bundled"));
    QVERIFY(data.route(QStringLiteral("example.zzzz"), Method::Auto).askIana);
}

namespace {

// The bundled data files read on their own, not through the code under test.
QSet<QString> tldsWithAServer() {
    QSet<QString> tlds;
    QFile tsv(QStringLiteral(":/registries/iana-whois.tsv"));
    // Stopping here keeps a missing resource from looking like a table without servers.
    if (!tsv.open(QIODevice::ReadOnly)) qFatal("no bundled IANA table");
    for (const QByteArray& line : tsv.readAll().split('\n')) {
        const QList<QByteArray> columns = line.split('\t');
        // Takes lines of three columns that are neither comments nor the header and that name a
        // server. The last column is trimmed because it may end in a carriage return, which would
        // make an empty server look filled. A TLD listed without one, such as .za, is left out.
        if (columns.size() == 3 && !line.startsWith('#') && columns.at(0) != "tld" &&
            !columns.at(2).trimmed().isEmpty())
            tlds.insert(QString::fromLatin1(columns.at(0)));
    }
    QFile bootstrap(QStringLiteral(":/registries/dns.json"));
    if (!bootstrap.open(QIODevice::ReadOnly)) qFatal("no bundled bootstrap");
    // The first array of a service holds its labels and the second its URLs, so at(0) is what is
    // collected. A TLD found in both files counts once, as the result is a set.
    for (const QJsonValue& service :
         QJsonDocument::fromJson(bootstrap.readAll()).object().value(u"services").toArray())
        for (const QJsonValue& tld : service.toArray().at(0).toArray())
            tlds.insert(tld.toString());
    return tlds;
}

} // namespace

// Every TLD that IANA's table or the bootstrap gives a server gets a route, but .es, whose
// port 43 answers authorised addresses only.
void TestRegistryData::everyServedTldHasARoute() {
    IsolatedXdg xdg;
    const QSet<QString> served = tldsWithAServer();
    // Guards against an empty pass: with nothing read, the loop below would find nothing missing.
    QVERIFY(served.size() > 1300);
    QHash<QString, TldRoutes> listed;
    for (const TldRoutes& r : loadData().allTlds())
        listed.insert(r.suffix, r);
    QStringList missing;
    // A TLD that is not listed at all yields a default TldRoutes with both servers empty, so it is
    // caught by the same test as one listed without a server.
    for (const QString& tld : served)
        if (tld != u"es" && listed.value(tld).rdap.isEmpty() && listed.value(tld).whois.isEmpty())
            missing << tld;
    // A QSet has no fixed order; sorting makes the failure text the same from run to run.
    missing.sort();
    QVERIFY2(missing.isEmpty(), qPrintable("no route for " + missing.join(u' ')));
    // The TLD left out of the loop has to be listed all the same: with its WHOIS switched off, it
    // is known and has no server, which is not the same as unknown.
    QVERIFY(listed.contains(QStringLiteral("es")));
    QVERIFY(listed.value(QStringLiteral("es")).whois.isEmpty());
    // Listed from any source: a table key below a TLD, and a TLD only the bootstrap knows.
    QVERIFY(listed.contains(QStringLiteral("co.za")));
    QVERIFY(listed.contains(QStringLiteral("web")));
}

// A TLD reached only over WHOIS either has a not-found text, so a free name can end
// available, or says why none can be told; none is left silent.
void TestRegistryData::everyWhoisOnlyTldDecidedOrToldWhy() {
    IsolatedXdg xdg;
    const RegistryData data = loadData();
    QStringList silent;
    // Counts the TLDs that give a reason in place of a text. It is capped below, so that writing
    // reasons cannot become the easy way to satisfy the first check.
    int undecidable = 0;
    for (const TldRoutes& r : data.allTlds()) {
        // Skips what needs no reason: a TLD with RDAP, one without any WHOIS server, and one whose
        // not-found text is known.
        if (!r.rdap.isEmpty() || r.whois.isEmpty() || r.notFoundKnown) continue;
        const TldEntry& entry = data.entry(r.suffix);
        // Two fields can give the reason, undecidable and tellsNeither. describeAllLines() shows
        // how each of them is worded.
        if (!entry.undecidable.isEmpty() || !entry.tellsNeither.isEmpty())
            ++undecidable;
        else
            silent << r.suffix;
    }
    QVERIFY2(silent.isEmpty(), qPrintable(QStringLiteral("%1 WHOIS-only TLDs without a not-found "
                                                         "text or a reason: %2")
                                              .arg(silent.size())
                                              .arg(silent.join(u' '))));
    // Most of them are decided: a reason is the exception.
    QVERIFY2(undecidable <= 40, qPrintable(QString::number(undecidable)));
    // Makes sure that the bundled data has an entry of the second kind, so that branch of the loop
    // is used.
    QCOMPARE(data.entry(QStringLiteral("ro")).tellsNeither.isEmpty(), false);
}

void TestRegistryData::describeAllLines() {
    IsolatedXdg xdg;
    // The two invented TLDs give one reason each. "rules" stands beside the TLDs without being
    // one, and "_source" is a note that ends up in the sources column, both in a TLD's entry and
    // in a rule.
    const QString file = xdg.write(QStringLiteral("mine.json"), R"({
        "io": {"whois": "127.0.0.1:4344"},
        "zzneither": {"whois": "127.0.0.1:4345", "tellsNeither": "not found for taken names too",
                      "_source": "a capture of 2026-07"},
        "zzsilent": {"whois": "127.0.0.1:4346", "undecidable": "no public sample of its reply"},
        "rules": {"zzsilent": {"minLength": 3, "_source": "its policy of 2026"}}})");
    // The text ends with a newline, so splitting leaves an empty last element. The loops below
    // therefore take mid(1, size - 2), which drops the header and that element.
    const QStringList lines = loadData({file, {}}).describeAll().split(u'\n');
    QCOMPARE(lines.first(),
             QStringLiteral("tld\trdap\trdap from\twhois\twhois from\tnot-found text\tfree told "
                            "by\ttaken told by\tdns first\tsources\tquirks\tnot registrable"));
    // Twelve columns make eleven tabs. An empty column is written as "-", so a wrong count means
    // that a value contained a tab or a column was lost.
    for (const QString& l : lines.mid(1, lines.size() - 2))
        QCOMPARE(l.count(u'\t'), 11);
    // The columns of the routes; those of how a name is decided below.
    const auto line = [&](const QString& suffix) {
        // The tab after the suffix makes the match exact; without it "co.za" or "com" could be
        // found when asking for "co". A suffix without a line gives an empty text, and the
        // comparison then fails with both sides printed.
        for (const QString& l : lines)
            if (l.startsWith(suffix + u'\t')) return l.section(u'\t', 0, 5);
        return QString();
    };
    // Columns count from 0, so 6 starts at "free told by" and takes the rest of the line.
    const auto decided = [&](const QString& suffix) {
        for (const QString& l : lines)
            if (l.startsWith(suffix + u'\t')) return l.section(u'\t', 6);
        return QString();
    };
    // With tellsNeither, WHOIS is not trusted for either answer: free is not asked there, and
    // taken is told by a delegation in DNS alone.
    QCOMPARE(decided("zzneither"),
             QStringLiteral("not asked: not found for taken names too\ta delegation in DNS "
                            "only\tyes, its NS records\ta capture of 2026-07\tWHOIS answers tell "
                            "neither way\t-"));
    // With undecidable, a free name cannot be told, but a WHOIS record still proves a taken one.
    // minLength 3 gives "3 to 63", 63 being the longest label DNS allows, and the source of the
    // rule is marked "rules:".
    QCOMPARE(decided("zzsilent"),
             QStringLiteral("undecidable: no public sample of its reply\ta WHOIS record\tyes, "
                            "its NS records\trules: its policy of 2026\t-\tlabels of 3 to 63 "
                            "characters; no \"--\" in the third and fourth place but in A-labels"));
    // With both services known, RDAP's 404 comes first and the WHOIS text stands in for it.
    QVERIFY2(decided("com").startsWith(
                 QStringLiteral("RDAP 404, else WHOIS text \"No match for \"<name>\".\"")),
             qPrintable(decided("com")));
    // This quirk is worked out across TLDs: suffixes on the same RDAP host draw on one quota.
    QVERIFY2(decided("com").contains(QStringLiteral("RDAP host shared by 2 suffixes: one quota")),
             qPrintable(decided("com")));
    // .web has an RDAP base and no WHOIS server, so the status codes alone tell free from taken.
    // The tabs in the prefix show that no WHOIS text follows.
    QVERIFY2(decided("web").startsWith(QStringLiteral("RDAP 404\tRDAP 200\t")),
             qPrintable(decided("web")));
    QVERIFY2(decided("es").startsWith(
                 QStringLiteral("unknown: no registry service is known for .es\t-\t")),
             qPrintable(decided("es")));
    const QString bootstrap = QStringLiteral("bootstrap of 2026-07-23T02:00:03Z, bundled");
    QCOMPARE(line("com"), "com\thttps://rdap.verisign.com/com/v1/\t" + bootstrap +
                              "\twhois.verisign-grs.com\tbundled\tyes");
    QCOMPARE(line("io"), "io\t-\t-\t127.0.0.1:4344\t" + file + "\tyes");
    // No server, yet "bundled" as its origin and "yes" for a text: the table knows how replies
    // would read but has switched the server off.
    QCOMPARE(line("es"), QStringLiteral("es\t-\t-\t-\tbundled\tyes"));
    // The server from IANA's table, the text from the bundled one.
    QCOMPARE(line("ae"),
             QStringLiteral("ae\t-\t-\twhois.aeda.net.ae\tIANA table of 2026-06-24\tyes"));
    // The counterpart of .ae: a server from the same table, but no not-found text, hence "no".
    QCOMPARE(line("am"), QStringLiteral("am\t-\t-\twhois.amnic.net\tIANA table of 2026-06-24\tno"));
    QCOMPARE(line("co.za"), QStringLiteral("co.za\t-\t-\twhois.registry.net.za\tbundled\tyes"));
    QCOMPARE(line("web"),
             "web\thttps://tld-rdap.verisign.com/web/v1/\t" + bootstrap + "\t-\t-\tno");
    // One line per suffix, in order.
    QStringList suffixes;
    for (const QString& l : lines.mid(1, lines.size() - 2))
        suffixes << l.section(u'\t', 0, 0);
    // Sorting a copy and removing its duplicates must change nothing, so one comparison checks
    // both the order and that no suffix has two lines.
    QStringList sorted = suffixes;
    sorted.sort();
    sorted.removeDuplicates();
    QCOMPARE(suffixes, sorted);
    QCOMPARE(lines.last(), QString());
}

// Makes a main() with a QCoreApplication, so the tests run without a display. The slots are found
// through the class declaration, so those defined further down belong to the same run. The moc
// file is included because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestRegistryData)
#include "tst_registrydata.moc"

// Every TLD of the table and the bootstrap, each once; the user's "sets" are no TLD entry.
void TestRegistryData::tldsAndUserSets() {
    IsolatedXdg xdg;
    // "sets" shares the top level with the TLDs and could be mistaken for one, since it is a valid
    // label.
    const QString table = xdg.write(QStringLiteral("mine.json"), R"({
        "sets": {"mine": ["com", "zzzz"]},
        "zzzz": {"whois": "127.0.0.1"}
    })");
    const QString bootstrap = xdg.write(
        QStringLiteral("dns.json"),
        bootstrapJson("2026-01-01T00:00:00Z",
                      R"([[["uk", "co.uk"], ["https://uk.example/"]], [["com"], ["https://c"]]])"));
    const RegistryData data = loadData({table, bootstrap});
    const QStringList tlds = data.tlds();
    QVERIFY(tlds.contains(QStringLiteral("zzzz")) && tlds.contains(QStringLiteral("uk")));
    // co.uk is served by the bootstrap but has two labels, so tlds() leaves it out; allTlds() is
    // the list that also holds suffixes such as co.za.
    QVERIFY(!tlds.contains(QStringLiteral("co.uk")) && !tlds.contains(QStringLiteral("sets")));
    QCOMPARE(tlds.count(QStringLiteral("com")), 1); // in the bundled table and the bootstrap
    QVERIFY(std::is_sorted(tlds.begin(), tlds.end()));
}

namespace {

// A resource that cannot be opened gives empty bytes, not an error of its own, so it is for the
// caller to check what was read.
QByteArray resourceBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The bundled table's entries are made as they are asked for, and every one loads.
void TestRegistryData::bundledTableLoadsWhole() {
    // Because entries are made on demand, a mistake in one would otherwise show up only when
    // someone asks for that TLD. The empty text means that none failed.
    QCOMPARE(RegistryData::bundledTableError(), QString());
}

// The bundled bootstrap and IANA table are read as each suffix is asked: every suffix they
// list, and some they do not, give what the whole parse gives, asked first (the text is
// searched) and after the parse.
void TestRegistryData::bundledViewsAgreeWithWholeParse() {
    const QByteArray bootstrapBytes = resourceBytes(QStringLiteral(":/registries/dns.json"));
    QString error;
    const std::optional<Bootstrap> whole = parseBootstrap(bootstrapBytes, "dns.json", &error);
    QVERIFY2(whole, qPrintable(error));
    // Words picked to mislead a text search: "https", "rdap" and "nic" occur inside URLs, "co" and
    // "c" begin other labels, and one is empty. What to expect is still taken from the full parse,
    // so a word that becomes listed one day does no harm.
    const QStringList unlisted = {"nwb01", "https", "rdap", "nic", "ab", "co", "tld", "", "c"};
    QStringList suffixes = whole->bases.keys() + unlisted;
    suffixes.sort();
    std::optional<BootstrapView> shared =
        BootstrapView::deferred(bootstrapBytes, "dns.json", "bundled", &error);
    QVERIFY2(shared, qPrintable(error));
    QCOMPARE(shared->publication(), whole->publication);
    QCOMPARE(shared->published(), whole->published);
    for (const QString& suffix : std::as_const(suffixes)) {
        // A new view for each suffix, so this is the first question it gets. shared has already
        // answered the suffixes before it, and both must agree.
        const std::optional<BootstrapView> fresh =
            BootstrapView::deferred(bootstrapBytes, "dns.json", "bundled", &error);
        // Takes the shape of what bases() returns: a pointer to the list, or null for a suffix
        // that is not listed.
        const QStringList* expected =
            whole->bases.contains(suffix) ? &*whole->bases.constFind(suffix) : nullptr;
        // shared is not const and fresh is, so the cast gives both pointers one type, which the
        // braced list needs.
        for (const BootstrapView* view : {&*fresh, static_cast<const BootstrapView*>(&*shared)}) {
            const QStringList* bases = view->bases(suffix);
            QVERIFY2(bool(bases) == bool(expected), qPrintable(suffix));
            // Both are null for an unlisted suffix, and then there is nothing to compare.
            if (bases) QCOMPARE(*bases, *expected);
        }
    }
    // After this many single questions the full content must still be what a direct parse gives.
    QCOMPARE(shared->all().bases, whole->bases);

    const QByteArray ianaBytes = resourceBytes(QStringLiteral(":/registries/iana-whois.tsv"));
    const std::optional<IanaTable> table = parseIanaTable(ianaBytes, "iana-whois.tsv", &error);
    QVERIFY2(table, qPrintable(error));
    const IanaTableView iana(ianaBytes);
    QCOMPARE(iana.date(), table->date);
    // "type" and "whois" are words of the header. The key with a tab in it would match the raw
    // text of a line if the search did not look at where the columns end.
    QStringList tlds = table->whois.keys() + unlisted + QStringList{"type", "whois", "aaa\t"};
    for (const QString& tld : std::as_const(tlds)) {
        const std::optional<QString> server = iana.whois(tld);
        // An empty optional means not listed; one holding an empty text means listed without a
        // server. Testing presence before the value keeps the two apart.
        QVERIFY2(bool(server) == table->whois.contains(tld), qPrintable(tld));
        if (server) QCOMPARE(*server, table->whois.value(tld));
    }
    QCOMPARE(iana.all().whois, table->whois);
}

// Each member's value found in the text as the parser would read it: strings holding quotes,
// braces and commas, nested values, scalars; text out of order gives nothing.
void TestRegistryData::memberSpans_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("members"); // "key=value text", in any order; empty: none
    QTest::addColumn<bool>("read");
    // An empty object is read successfully and has no members, which is not the same as a text
    // that is refused.
    QTest::newRow("empty") << QByteArray(" { } ") << QStringList() << true;
    // A value keeps the spacing inside it but not the spacing around it: "n" : 12 , gives 12. The
    // brace inside the string "}" must not close the object.
    QTest::newRow("nested and scalars")
        << QByteArray(R"({"a": {"b": [1, {"c": "}"}]}, "n" : 12 ,"t":true,"s":"x"})")
        << QStringList{R"(a={"b": [1, {"c": "}"}]})", "n=12", "t=true", R"(s="x")"} << true;
    // A backslash pair ends the value of e: the second backslash is itself escaped, so the quote
    // after it closes the string. The quote in a\"} is escaped and does not.
    QTest::newRow("quotes, braces and commas in strings")
        << QByteArray(R"({"k": ["a\"}", "b,{"], "e": "\\"})")
        << QStringList{R"(k=["a\"}", "b,{"])", R"(e="\\")"} << true;
    QTest::newRow("escaped key") << QByteArray(R"({"\u0061b": {}})") << QStringList{"ab={}"}
                                 << true;
    QTest::newRow("not an object") << QByteArray("[1]") << QStringList() << false;
    QTest::newRow("no colon") << QByteArray(R"({"a" 1})") << QStringList() << false;
    // The inner object is closed and the outer one is not. The member already seen is not handed
    // out.
    QTest::newRow("cut short") << QByteArray(R"({"a": {"b": 1})") << QStringList() << false;
    QTest::newRow("no comma") << QByteArray(R"({"a": 1 "b": 2})") << QStringList() << false;
}

void TestRegistryData::memberSpans() {
    QFETCH(QByteArray, json);
    QFETCH(QStringList, members);
    QFETCH(bool, read);
    // The result maps each key to an offset and a length in the text, counted in bytes, so values
    // are cut from the QByteArray and decoded afterwards.
    const auto spans = jsonMemberSpans(json);
    QCOMPARE(spans.has_value(), read);
    // A refused text has no spans to look at, so the row is finished.
    if (!read) return;
    QStringList found;
    for (auto it = spans->cbegin(); it != spans->cend(); ++it)
        found << it.key() + u'=' + QString::fromUtf8(json.mid(it->offset, it->length));
    // Both lists are sorted because the test does not rely on the order in which the members come.
    found.sort();
    members.sort();
    QCOMPARE(found, members);
}

void TestRegistryData::ianaLinesReadAlone_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("tld");
    QTest::addColumn<QString>("expected"); // "-": not listed
    // Comment and header as in the bundled table. Rows that need another beginning, such as none
    // at all, write their own text.
    const QByteArray head = "# as of 2026-06-24.\ntld\ttype\twhois\n";
    QTest::newRow("listed") << head + "aa\tgeneric\twhois.aa\nab\tcctld\twhois.ab:4343\n"
                            << "ab"
                            << "whois.ab:4343";
    // The line is there with an empty third column, so the result is an empty text and not "-".
    QTest::newRow("no server") << head + "aa\tgeneric\t\n"
                               << "aa"
                               << "";
    // replace() edits in place, so it works on a copy and head stays as it is for the rows below.
    // The carriage return must not become part of the server.
    QTest::newRow("CR LF") << QByteArray(head).replace("\n", "\r\n") + "aa\tgeneric\twhois.aa\r\n"
                           << "aa"
                           << "whois.aa";
    QTest::newRow("last line without its end") << head + "aa\tgeneric\twhois.aa"
                                               << "aa"
                                               << "whois.aa";
    // "aab" begins with "aa" and comes first, so finding the letters at the start of a line is not
    // enough; the tab has to follow.
    QTest::newRow("a longer TLD first") << head + "aab\tgeneric\twhois.aab\naa\tcctld\twhois.aa\n"
                                        << "aa"
                                        << "whois.aa";
    // The header line has the shape of an entry, three columns starting with "tld", and must not
    // be taken for one.
    QTest::newRow("the header's word") << head + "aa\tgeneric\twhois.aa\n"
                                       << "tld"
                                       << "-";
    QTest::newRow("in a comment") << "# see\n#tld\tx\n" + head + "aa\tgeneric\twhois.aa\n"
                                  << "#tld"
                                  << "-";
    // A line whose server is no valid address is treated as if the TLD were not listed.
    QTest::newRow("not an address") << head + "aa\tgeneric\twhois aa\n"
                                    << "aa"
                                    << "-";
    QTest::newRow("a fourth column") << head + "aa\tgeneric\twhois.aa\textra\n"
                                     << "aa"
                                     << "-";
    // Without a header the text is not taken for a table, even though its line is well formed.
    QTest::newRow("no header") << QByteArray("aa\tgeneric\twhois.aa\n") << "aa"
                               << "-";
    // The comment with the date may be missing; a lookup needs the header alone.
    QTest::newRow("the header first")
        << QByteArray("tld\ttype\twhois\naa\tgeneric\twhois.aa\n") << "aa"
        << "whois.aa";
}

void TestRegistryData::ianaLinesReadAlone() {
    QFETCH(QByteArray, text);
    QFETCH(QString, tld);
    QFETCH(QString, expected);
    const std::optional<QString> server = IanaTableView(text).whois(tld);
    // "-" stands for an empty optional, so that it differs from the empty text of a TLD without a
    // server.
    QCOMPARE(server.value_or(QStringLiteral("-")), expected);
}

// A bootstrap read as needed finds a suffix whatever its case, not in a URL or a
// description, and one with JSON escapes is parsed at once.
void TestRegistryData::deferredBootstrapShapes() {
    const QByteArray text = bootstrapJson("2030-01-01T00:00:00Z",
                                          R"([[["AA", "bb"], ["https://rdap.aa.example/RDAP/"]],)"
                                          R"( [["cc"], ["https://cc.example/"]]])");
    QString error;
    // Not const, since the second half of the test puts another view in it.
    std::optional<BootstrapView> view = BootstrapView::deferred(text, "b.json", "bundled", &error);
    QVERIFY2(view, qPrintable(error));
    QCOMPARE(view->published(), QDateTime::fromString("2030-01-01T00:00:00Z", Qt::ISODate));
    // Both words occur in the first URL, "rdap" also in its path, and neither is a label.
    QVERIFY(!view->bases("example"));
    QVERIFY(!view->bases("rdap"));
    QVERIFY(view->bases("aa"));
    // The label was written "AA" and is found as "aa", while the URL comes back just as written.
    // Paths can depend on case, so only labels are matched without regard to it.
    QCOMPARE(*view->bases("aa"), QStringList{"https://rdap.aa.example/RDAP/"}); // its case kept
    QCOMPARE(view->all().origin, QStringLiteral("bundled"));

    const QByteArray escaped =
        bootstrapJson("2030-01-01T00:00:00Z", R"([[["\u0064d"], ["https://dd.example/"]]])");
    view = BootstrapView::deferred(escaped, "b.json", "bundled", &error);
    QVERIFY2(view, qPrintable(error));
    QVERIFY(view->bases("dd"));
}
