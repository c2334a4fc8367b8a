// SPDX-License-Identifier: MIT
#include "registrydata.h"

#include "bootstrap.h"
#include "jsonfile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QUrl>

namespace registries {

namespace {

// Builds the registry settings from layers of JSON and answers from them which server to ask about
// a domain. load() applies the bundled table, then the user's file on top, field by field, and
// picks one bootstrap list; any error on the way gives no data at all. Each applied field records
// its origin, which route() uses to rank the user's RDAP base above the bootstrap and describe()
// prints. After load() the shared data is only read.
const QString bundledTable = QStringLiteral(":/registries/registries.json");
const QString bundledBootstrap = QStringLiteral(":/registries/dns.json");
// Both the label describe() prints and the mark by which route() tells a bundled RDAP base from
// the user's.
const QString bundledOrigin = QStringLiteral("bundled");

// A variable set to an empty text counts as unset. With the fallback ".cache" the result is then
// .cache/namewick under the home directory.
QString xdgDirectory(const char* variable, const QString& fallback) {
    const QString set = qEnvironmentVariable(variable);
    return (set.isEmpty() ? QDir::homePath() + u'/' + fallback : set) + QStringLiteral("/namewick");
}

// Keys are looked up exactly as written, so "DE" is refused here instead of being stored where a
// lookup of "de" would miss it.
bool isTldKey(const QString& key) {
    if (key.isEmpty() || key.startsWith(u'-') || key.endsWith(u'-')) return false;
    for (QChar c : key)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-')) return false;
    return true;
}

// "host" or "host:port" with a port from 1 to 65535; an empty text switches WHOIS off.
bool isServerAddress(const QString& text) {
    if (text.isEmpty()) return true;
    // The scheme in front makes QUrl read the text as host and port; a path or a user name then
    // shows up as a part of its own and is refused.
    const QUrl url(QStringLiteral("whois://") + text, QUrl::StrictMode);
    // port(43) gives 43 when no port is written, so "host" passes while "host:0" fails.
    return url.isValid() && !url.host().isEmpty() && url.path().isEmpty() &&
           url.userInfo().isEmpty() && url.port(43) > 0;
}

// A query is refused because applyEntry() ends the base with a slash, which would land in the
// query. An empty text is no valid URL and fails too.
bool isRdapBase(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == u"https" || url.scheme() == u"http") && !url.hasQuery();
}

// The fields that hold reply texts, by name.
QStringList TldEntry::*textField(const QString& field) {
    // Pointers to members let applyEntry() treat all the reply-text fields in one branch.
    static const QHash<QString, QStringList TldEntry::*> fields = {
        {QStringLiteral("notFound"), &TldEntry::notFound},
        {QStringLiteral("onHold"), &TldEntry::onHold},
        {QStringLiteral("registered"), &TldEntry::registered},
        {QStringLiteral("limit"), &TldEntry::limit},
        {QStringLiteral("refusal"), &TldEntry::refusal},
    };
    // A null pointer for any other name sends applyEntry() on to its remaining branches.
    return fields.value(field, nullptr);
}

// Applies the fields of one table entry onto entry, field by field; false and *error on a
// field that is not what it should be.
bool applyEntry(const QJsonObject& fields, const QString& origin, TldEntry& entry, QString* error) {
    // Fields not named keep their earlier value: a user entry with only "whois" leaves the bundled
    // "query" in place. Fields applied before a failure stay applied, so the caller has to drop
    // the entries on false, as load() does.
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const QString& field = it.key();
        const QJsonValue value = it.value();
        // Returns false so that a caller can set the error and leave in one statement.
        const auto fail = [&](const QString& what) {
            *error = QStringLiteral("field \"%1\": %2").arg(field, what);
            return false;
        };
        // Replaces the earlier list, never adds to it, and only after each text has passed. An
        // empty array is accepted and so removes the bundled texts.
        const auto texts = [&](QStringList& target) {
            if (!value.isArray()) return fail(QStringLiteral("not an array of texts"));
            QStringList list;
            for (const QJsonValue& text : value.toArray()) {
                if (!text.isString() || text.toString().trimmed().isEmpty())
                    return fail(QStringLiteral("not an array of texts"));
                list << text.toString();
            }
            target = list;
            return true;
        };
        if (field.startsWith(u'_')) continue; // a comment
        if (field == u"whois") {
            if (!value.isString() || !isServerAddress(value.toString()))
                return fail(QStringLiteral("not a host or host:port"));
            entry.whois = value.toString();
        } else if (field == u"query") {
            // route() puts the domain in place of <name>; without it each domain would send the
            // same query.
            if (!value.isString() || !value.toString().contains(u"<name>"))
                return fail(QStringLiteral("not a text with <name> in it"));
            entry.query = value.toString();
        } else if (field == u"rdap") {
            // A single text is treated as an array of one. Any other non-array, such as 5, becomes
            // an empty list and is refused below, while a written [] passes and clears the bases.
            const QJsonArray list = value.isString() ? QJsonArray{value} : value.toArray();
            if (list.isEmpty() && !value.isArray())
                return fail(QStringLiteral("not an http(s) base URL or an array of them"));
            QStringList bases;
            for (const QJsonValue& base : list) {
                // An element that is not a text reads as an empty one here, which isRdapBase()
                // refuses.
                if (!isRdapBase(base.toString()))
                    return fail(
                        QStringLiteral("not an http(s) base URL: \"%1\"").arg(base.toString()));
                bases << withTrailingSlash(QUrl(base.toString()).toString());
            }
            entry.rdap = bases;
        } else if (QStringList TldEntry::*member = textField(field)) {
            if (!texts(entry.*member)) return false;
        } else if (field == u"perServer") {
            // toInt(0) falls back to 0 for a fraction or a number too large for int, so 2.5 fails
            // the test for at least 1.
            if (!value.isDouble() || value.toInt(0) < 1 || value.toDouble() != value.toInt(0))
                return fail(QStringLiteral("not a whole number of at least 1"));
            entry.perServer = value.toInt();
        } else if (field == u"spacingMs") {
            // The fallback is -1 here because 0 is a valid spacing: 0 passes, 2.5 reads as -1 and
            // fails.
            if (!value.isDouble() || value.toInt(-1) < 0 || value.toDouble() != value.toInt(-1))
                return fail(QStringLiteral("not a whole number of milliseconds"));
            entry.spacingMs = value.toInt();
        } else if (field == u"dns") {
            if (!value.isArray()) return fail(QStringLiteral("not an array of host or host:port texts"));
            QStringList servers;
            for (const QJsonValue& server : value.toArray()) {
                // The empty text needs its own test, since isServerAddress() accepts it for the
                // sake of "whois".
                if (!server.isString() || server.toString().isEmpty() ||
                    !isServerAddress(server.toString()))
                    return fail(QStringLiteral("not an array of host or host:port texts"));
                servers << server.toString();
            }
            entry.dns = servers;
        } else if (field == u"dnsRate") {
            if (!value.isDouble() || value.toInt(0) < 1 || value.toDouble() != value.toInt(0))
                return fail(QStringLiteral("not a whole number of at least 1"));
            entry.dnsRate = value.toInt();
        } else if (field == u"rdap401Registered") {
            if (!value.isBool()) return fail(QStringLiteral("not true or false"));
            entry.rdap401Registered = value.toBool();
        } else {
            // A misspelt field stops the load instead of being silently ignored.
            return fail(QStringLiteral("not a known field"));
        }
        // Reached only once the value has been accepted, so the origin names the layer that last
        // set the field.
        entry.origins.insert(field, origin);
    }
    return true;
}

// Merges one table into the entries and stops at the first bad one. Running it again with another
// table overrides single fields, so the order of the calls sets the precedence.
bool applyTable(const QJsonObject& table, const QString& fileName, const QString& origin,
                QHash<QString, TldEntry>& entries, QString* error) {
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QString& tld = it.key();
        if (tld.startsWith(u'_')) continue;
        // Takes the inner part of the message; the file and TLD go in front, as in: file: "de":
        // field "dnsRate": not a whole number of at least 1.
        QString what;
        // The key is checked before entries[tld] creates or finds the entry, so a bad key adds
        // nothing to the hash.
        if (!isTldKey(tld))
            what = QStringLiteral("not a TLD in lower-case A-labels without a dot");
        else if (!it.value().isObject())
            what = QStringLiteral("not an object");
        else if (applyEntry(it.value().toObject(), origin, entries[tld], &what))
            continue;
        *error = QStringLiteral("%1: \"%2\": %3").arg(fileName, tld, what);
        return false;
    }
    return true;
}

std::optional<Bootstrap> readBootstrap(const QString& path, const QString& origin, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    std::optional<Bootstrap> bootstrap = parseBootstrap(file.readAll(), path, error);
    // The origin is where the list was read from, which its contents do not tell; route() and
    // describe() show it.
    if (bootstrap) bootstrap->origin = origin;
    return bootstrap;
}

} // namespace

// Filled by load() and then left alone: entry() and Route::entry point into it, so they are valid
// only as long as it lives, and changing the hash could leave them dangling.
struct RegistryData::Data {
    QHash<QString, TldEntry> entries;
    Bootstrap bootstrap;
    // Stands in for a TLD without an entry, so that entry() can always return a reference.
    TldEntry none;
    QString userFile; // the override file in use, or empty

    // The bootstrap's base URLs for the longest suffix of the domain it lists.
    QStringList bootstrapBases(const QString& aceDomain) const {
        // Drops one label from the left per round, so the first hit is the longest. For "a.co.uk"
        // the tries are "a.co.uk" from 0, "co.uk" from 2 and "uk" from 5; then no dot is left and
        // the loop ends.
        for (qsizetype from = 0;;) {
            const auto it = bootstrap.bases.constFind(aceDomain.mid(from));
            if (it != bootstrap.bases.constEnd()) return *it;
            from = aceDomain.indexOf(u'.', from);
            if (from < 0) break;
            ++from;
        }
        return {};
    }
};

QString RegistryData::cachedBootstrapPath() {
    return xdgDirectory("XDG_CACHE_HOME", QStringLiteral(".cache")) + QStringLiteral("/dns.json");
}

QString RegistryData::userRegistriesPath() {
    return xdgDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")) +
           QStringLiteral("/registries.json");
}

std::optional<RegistryData> RegistryData::load(const DataSources& sources, QString* error) {
    auto data = std::make_shared<Data>();

    // The bundled table goes first, because the later one wins field by field.
    const std::optional<QJsonObject> bundled = readJsonObject(bundledTable, error);
    if (!bundled || !applyTable(*bundled, bundledTable, bundledOrigin, data->entries, error))
        return std::nullopt;

    // A file named by the caller is used whether or not it exists, so a wrong path is reported;
    // the one in the default place is optional.
    data->userFile = sources.registriesFile;
    if (data->userFile.isEmpty() && QFile::exists(userRegistriesPath()))
        data->userFile = userRegistriesPath();
    if (!data->userFile.isEmpty()) {
        const std::optional<QJsonObject> user = readJsonObject(data->userFile, error);
        if (!user || !applyTable(*user, data->userFile, data->userFile, data->entries, error))
            return std::nullopt;
    }

    std::optional<Bootstrap> bootstrap;
    // A bootstrap file named by the caller is taken as it is, with no comparison against the
    // bundled or cached list.
    if (!sources.bootstrapFile.isEmpty()) {
        bootstrap = readBootstrap(sources.bootstrapFile, sources.bootstrapFile, error);
    } else {
        bootstrap = readBootstrap(bundledBootstrap, bundledOrigin, error);
        if (bootstrap && QFile::exists(cachedBootstrapPath())) {
            std::optional<Bootstrap> cached =
                readBootstrap(cachedBootstrapPath(), cachedBootstrapPath(), error);
            // A cached list that exists but cannot be read ends the load; the bundled one does not
            // quietly take its place.
            if (!cached) return std::nullopt;
            // The later publication wins, and on a tie the bundled list stays.
            if (cached->published > bootstrap->published) bootstrap = std::move(cached);
        }
    }
    // readBootstrap() has already filled in the error.
    if (!bootstrap) return std::nullopt;
    data->bootstrap = std::move(*bootstrap);

    RegistryData loaded;
    loaded.d = std::move(data);
    return loaded;
}

QString RegistryData::bootstrapPublication() const {
    return d->bootstrap.publication;
}

QString RegistryData::bootstrapOrigin() const {
    return d->bootstrap.origin;
}

// The TLD must be in lower-case A-label form, like the keys isTldKey() admits.
const TldEntry& RegistryData::entry(const QString& tld) const {
    const auto it = d->entries.constFind(tld);
    return it == d->entries.constEnd() ? d->none : *it;
}

// Auto prefers RDAP and turns to WHOIS only when no RDAP base is known; the other two methods
// never fall back to each other.
Route RegistryData::route(const QString& aceDomain, Method method) const {
    Route route;
    // Settings hang on the last label alone, while the bootstrap is searched by the whole domain:
    // "a.co.uk" uses the entry "uk" but could use bases listed for "co.uk".
    route.tld = aceDomain.section(u'.', -1);
    route.entry = &entry(route.tld);
    const TldEntry& e = *route.entry;

    // The user's own RDAP base wins over the bootstrap; the bundled table only fills gaps.
    const QString rdapOrigin = e.origins.value(QStringLiteral("rdap"));
    // An override that empties the list does not count as a base of the user's, so the bootstrap
    // is still consulted.
    const bool userRdap = !e.rdap.isEmpty() && rdapOrigin != bundledOrigin;
    // Left empty for a user's base, which makes the branch below choose the entry's own list.
    const QStringList bootstrapped = userRdap ? QStringList() : d->bootstrapBases(aceDomain);
    if (method != Method::Whois && (!bootstrapped.isEmpty() || !e.rdap.isEmpty())) {
        route.method = Method::Rdap;
        if (!bootstrapped.isEmpty()) {
            route.server = bootstrapped.first();
            route.origin = QStringLiteral("bootstrap of %1, %2")
                               .arg(d->bootstrap.publication, d->bootstrap.origin);
        } else {
            route.server = e.rdap.first();
            route.origin = rdapOrigin;
        }
        return route;
    }
    if (method != Method::Rdap && !e.whois.isEmpty()) {
        // isServerAddress() has checked this text at load time, so the host is present and the
        // port fits in 16 bits.
        const QUrl address(QStringLiteral("whois://") + e.whois);
        route.method = Method::Whois;
        route.server = address.host();
        route.port = quint16(address.port(43));
        // Works on a copy, because replace() changes the string in place and the entry is shared
        // by all lookups.
        route.query = QString(e.query).replace(QStringLiteral("<name>"), aceDomain);
        route.origin = e.origins.value(QStringLiteral("whois"));
    }
    // Without a usable service the server is never set, which describe() reads as "none".
    return route;
}

// Takes a TLD with or without its dot, or a domain, and asks route() itself, so the report matches
// what a lookup would do.
QString RegistryData::describe(const QString& tldOrDomain) const {
    QString name = tldOrDomain.trimmed().toLower();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    // route() expects a domain, so a bare "de" becomes "example.de"; "co.uk" has a dot and is
    // taken as a domain.
    const QString domain = name.contains(u'.') ? name : QStringLiteral("example.") + name;
    QStringList lines;
    const auto add = [&](const QString& label, const QString& value, const QString& origin) {
        // One arg() call fills all three places at once, so a "%1" inside a value is printed as it
        // stands.
        lines << QStringLiteral("  %1: %2%3")
                     .arg(label, value, origin.isEmpty() ? QString() : " (" + origin + ")");
    };
    // Forcing each method in turn shows both services, even the one that Auto would pass over.
    const Route rdap = route(domain, Method::Rdap);
    const Route whois = route(domain, Method::Whois);
    const Route automatic = route(domain, Method::Auto);
    // The entry depends on the TLD only, so it is the same for all three routes.
    const TldEntry& e = *automatic.entry;
    lines << (name.contains(u'.') ? QStringLiteral("%1 (.%2)").arg(name, automatic.tld)
                                  : QStringLiteral(".%1").arg(automatic.tld));
    add(QStringLiteral("RDAP"), rdap.server.isEmpty() ? QStringLiteral("none") : rdap.server,
        rdap.origin);
    // Shows the query with <name> still in it, as configured. When WHOIS is off, the origin of the
    // field is still given, so the file that switched it off can be found.
    add(QStringLiteral("WHOIS"),
        whois.server.isEmpty() ? QStringLiteral("none")
                               : QStringLiteral("%1 port %2, query \"%3\"")
                                     .arg(whois.server)
                                     .arg(whois.port)
                                     .arg(e.query),
        whois.server.isEmpty() ? e.origins.value(QStringLiteral("whois")) : whois.origin);
    add(QStringLiteral("asked by default"),
        automatic.method == Method::Rdap    ? QStringLiteral("RDAP")
        : automatic.method == Method::Whois ? QStringLiteral("WHOIS")
                                            : QStringLiteral("nothing: no registry service known"),
        {});
    // Zero counts as not set and prints the given text instead of the number.
    const auto number = [&](const QString& label, const char* field, int value,
                            const QString& unset) {
        add(label, value ? QString::number(value) : unset, e.origins.value(QLatin1String(field)));
    };
    number(QStringLiteral("WHOIS lookups at once"), "perServer", e.perServer,
           QStringLiteral("the default"));
    number(QStringLiteral("WHOIS spacing (ms)"), "spacingMs", e.spacingMs, QStringLiteral("0"));
    if (!e.dns.isEmpty())
        add(QStringLiteral("DNS servers"), e.dns.join(QStringLiteral(", ")),
            e.origins.value(QStringLiteral("dns")));
    // Skipped at zero, so the empty text for an unset value is never printed.
    if (e.dnsRate)
        number(QStringLiteral("DNS queries a second per server"), "dnsRate", e.dnsRate, {});
    if (e.rdap401Registered)
        add(QStringLiteral("RDAP 401 means"), QStringLiteral("registered"),
            e.origins.value(QStringLiteral("rdap401Registered")));
    // Gives each text a line of its own; an empty list prints nothing.
    const auto texts = [&](const QString& label, const char* field, const QStringList& list) {
        for (const QString& text : list)
            add(label, '"' + text + '"', e.origins.value(QLatin1String(field)));
    };
    texts(QStringLiteral("limit text"), "limit", e.limit);
    texts(QStringLiteral("refusal text"), "refusal", e.refusal);
    texts(QStringLiteral("not-found text"), "notFound", e.notFound);
    texts(QStringLiteral("on-hold text"), "onHold", e.onHold);
    texts(QStringLiteral("registered text"), "registered", e.registered);
    if (!d->userFile.isEmpty()) lines << QStringLiteral("  overrides from: %1").arg(d->userFile);
    return lines.join(u'\n') + u'\n';
}

} // namespace registries
