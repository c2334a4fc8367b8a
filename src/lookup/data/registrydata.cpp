// SPDX-License-Identifier: MIT
#include "registrydata.h"

#include "bootstrap.h"
#include "cachefile.h"
#include "ianatable.h"
#include "jsonfile.h"
#include "regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace registries {

namespace {

// Decides which RDAP or WHOIS service answers for a domain, how its replies are read and which
// labels its registry refuses. load() gathers the bundled table, the user's file, the rules, the
// RDAP bootstrap, IANA's table and cached referrals into one shared Data, and each later call
// reads from that. route() picks the server from these sources in order of precedence;
// decidability(), describe() and allTlds() build on its Route. Table entries are made on first use
// and kept, and a Route points at one, so the data must outlive its routes.
const QString bundledTable = QStringLiteral(":/registries/registries.json");
const QString bundledBootstrap = QStringLiteral(":/registries/dns.json");
const QString bundledIanaTable = QStringLiteral(":/registries/iana-whois.tsv");
const QString bundledRules = QStringLiteral(":/registries/rules.json");
const QString bundledOrigin = QStringLiteral("bundled");

// An empty variable counts as unset. XDG_CACHE_HOME=/tmp/c gives /tmp/c/namewick; without it the
// fallback ".cache" gives .cache/namewick under the home directory.
QString xdgDirectory(const char* variable, const QString& fallback) {
    const QString set = qEnvironmentVariable(variable);
    return (set.isEmpty() ? QDir::homePath() + u'/' + fallback : set) + QStringLiteral("/namewick");
}

// Upper case and anything outside ASCII are refused, so keys compare byte for byte with the
// lower-case A-labels of a domain.
bool isLabel(const QString& label) {
    if (label.isEmpty() || label.startsWith(u'-') || label.endsWith(u'-')) return false;
    for (QChar c : label)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-')) return false;
    return true;
}

// A TLD or a registry's suffix below one ("co.za"), in lower-case A-labels.
bool isTableKey(const QString& key) {
    // split() yields empty labels for "", ".uk" and "co..uk", and isLabel refuses those, so no
    // separate check for stray dots is needed.
    const QStringList labels = key.split(u'.');
    return std::all_of(labels.begin(), labels.end(), isLabel);
}

// Why a key is not one, with its A-label form when it is written in Unicode.
QString keyError(const QString& key) {
    const QString what =
        QStringLiteral("not a TLD or suffix in lower-case A-labels without a leading dot");
    const bool unicode =
        std::any_of(key.begin(), key.end(), [](QChar c) { return c.unicode() > 0x7f; });
    const QString ace = QString::fromLatin1(QUrl::toAce(key.toLower()));
    // The hint appears only when the converted form would itself be accepted. An ASCII key such as
    // "UK" gets the plain message.
    if (unicode && isTableKey(ace)) return what + QStringLiteral(": write \"%1\"").arg(ace);
    return what;
}

// "host" or "host:port" with a port from 1 to 65535; an empty text switches WHOIS off.
bool isServerAddress(const QString& text) {
    return text.isEmpty() || isWhoisAddress(text);
}

// Strict parsing refuses a malformed URL instead of repairing it.
bool isRdapBase(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == u"https" || url.scheme() == u"http") && !url.hasQuery() &&
           !url.hasFragment();
}

// The fields that hold reply texts, by name.
QStringList TldEntry::*textField(const QString& field) {
    // The map ties a JSON field name to the member it fills. applyEntry() and inheritTexts() both
    // use it, so a new reply-text field is added here, and also to the list in inheritTexts() if
    // it is to pass down to longer suffixes.
    static const QHash<QString, QStringList TldEntry::*> fields = {
        {QStringLiteral("notFound"), &TldEntry::notFound},
        {QStringLiteral("onHold"), &TldEntry::onHold},
        {QStringLiteral("registered"), &TldEntry::registered},
        {QStringLiteral("limit"), &TldEntry::limit},
        {QStringLiteral("refusal"), &TldEntry::refusal},
        {QStringLiteral("rdapReserved"), &TldEntry::rdapReserved},
        {QStringLiteral("rdapOnHold"), &TldEntry::rdapOnHold},
        {QStringLiteral("expiryKeys"), &TldEntry::expiryKeys},
        {QStringLiteral("registrarKeys"), &TldEntry::registrarKeys},
    };
    return fields.value(field, nullptr);
}

// Applies the fields of one table entry onto entry, field by field; false and *error on a
// field that is not what it should be.
bool applyEntry(const QJsonObject& fields, const QString& origin, TldEntry& entry, QString* error) {
    // Fields not named in the object keep what entry already had, which is how the user's file
    // overrides single fields. On an error the fields handled before it stay applied, so a caller
    // that reports the error should drop the entry.
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const QString& field = it.key();
        const QJsonValue value = it.value();
        const auto fail = [&](const QString& what) {
            *error = QStringLiteral("field \"%1\": %2").arg(field, what);
            return false;
        };
        // The list is built aside and assigned only when each text passes. An empty array is
        // accepted: it replaces earlier texts with none and, as its origin is recorded, also stops
        // the field from being inherited.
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
        // This has to come before the test for "_" below, which would skip it as a comment. It
        // leaves no origin behind, unlike the fields that reach the end of the loop.
        if (field == u"_source") { // where the texts come from: shown, never matched
            if (value.isString()) {
                entry.source = value.toString();
            } else if (value.isArray()) {
                QStringList parts;
                for (const QJsonValue& part : value.toArray())
                    parts << part.toString();
                entry.source = parts.join(QStringLiteral("; "));
            }
            continue;
        }
        if (field.startsWith(u'_')) continue; // a comment
        if (field == u"undecidable" || field == u"tellsNeither") {
            if (!value.isString() || value.toString().trimmed().isEmpty())
                return fail(QStringLiteral("not a text saying why"));
            (field == u"undecidable" ? entry.undecidable : entry.tellsNeither) = value.toString();
        } else if (field == u"whois") {
            // An empty text passes and is recorded with its origin, which is how whoisServer()
            // tells "WHOIS switched off" from "no server given".
            if (!value.isString() || !isServerAddress(value.toString()))
                return fail(QStringLiteral("not a host or host:port"));
            entry.whois = value.toString();
        } else if (field == u"query") {
            // whoisQuery() puts the domain in place of <name>; without it each lookup would send
            // the same text.
            if (!value.isString() || !value.toString().contains(u"<name>"))
                return fail(QStringLiteral("not a text with <name> in it"));
            entry.query = value.toString();
        } else if (field == u"rdap") {
            // A single text is treated as an array of one. toArray() gives an empty array for
            // other types too, so the test below also asks for the type: [] is accepted and means
            // no base, while 5 is an error.
            const QJsonArray list = value.isString() ? QJsonArray{value} : value.toArray();
            if (list.isEmpty() && !value.isArray())
                return fail(QStringLiteral("not an http(s) base URL or an array of them"));
            QStringList bases;
            for (const QJsonValue& base : list) {
                // isRdapBase() would refuse a query or fragment as well; it is tested first so
                // that the message can say which of them is in the way.
                const QUrl url(base.toString(), QUrl::StrictMode);
                // "domain/<name>" is appended: after a query or fragment it is no path.
                if (url.hasQuery() || url.hasFragment())
                    return fail(QStringLiteral("a base URL with a %1: \"%2\"")
                                    .arg(url.hasQuery() ? QStringLiteral("query (?)")
                                                        : QStringLiteral("fragment (#)"),
                                         base.toString()));
                if (!isRdapBase(base.toString()))
                    return fail(
                        QStringLiteral("not an http(s) base URL: \"%1\"").arg(base.toString()));
                bases << withTrailingSlash(QUrl(base.toString()).toString());
            }
            // Assigned only after the whole list has passed, so a bad URL leaves the earlier bases
            // in place.
            entry.rdap = bases;
        } else if (QStringList TldEntry::*member = textField(field)) {
            if (!texts(entry.*member)) return false;
        } else if (field == u"perServer") {
            // toInt(0) returns 0 for a number with a fraction or out of range, so 2.5 fails here
            // along with 0.
            if (!value.isDouble() || value.toInt(0) < 1 || value.toDouble() != value.toInt(0))
                return fail(QStringLiteral("not a whole number of at least 1"));
            entry.perServer = value.toInt();
        } else if (field == u"spacingMs") {
            // The fallback is -1 here because 0 is a valid spacing: 0 passes, 1.5 turns into -1
            // and fails.
            if (!value.isDouble() || value.toInt(-1) < 0 || value.toDouble() != value.toInt(-1))
                return fail(QStringLiteral("not a whole number of milliseconds"));
            entry.spacingMs = value.toInt();
        } else if (field == u"dns") {
            if (!value.isArray())
                return fail(QStringLiteral("not an array of host or host:port texts"));
            QStringList servers;
            for (const QJsonValue& server : value.toArray()) {
                // isServerAddress() accepts an empty text as "off", which has no meaning inside a
                // list, so it is refused separately.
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
        } else if (field == u"dateOrder") {
            if (value.toString() == u"dmy")
                entry.dateOrder = DateOrder::DayMonthYear;
            else if (value.toString() == u"mdy")
                entry.dateOrder = DateOrder::MonthDayYear;
            else
                return fail(QStringLiteral("not \"dmy\" or \"mdy\""));
        } else if (field == u"rdap401Registered") {
            if (!value.isBool()) return fail(QStringLiteral("not true or false"));
            entry.rdap401Registered = value.toBool();
        } else {
            return fail(QStringLiteral("not a known field"));
        }
        // The origin is more than a label for describe(): route(), whoisServer() and
        // inheritTexts() use it to tell whether a field was given and by which file. A later file
        // overwrites it together with the value.
        entry.origins.insert(field, origin);
    }
    return true;
}

// The "*" entry holds texts that mean the same from any server; a server, a query form or
// a not-found text for every TLD would be a guess.
const QString genericKey = QStringLiteral("*");
QString genericFieldError(const QJsonObject& fields) {
    static const QStringList allowed = {
        QStringLiteral("limit"),      QStringLiteral("refusal"),      QStringLiteral("onHold"),
        QStringLiteral("registered"), QStringLiteral("rdapReserved"), QStringLiteral("rdapOnHold"),
    };
    // Returns an empty text when each field is allowed; otherwise it names the first one that is
    // not.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (!it.key().startsWith(u'_') && !allowed.contains(it.key()))
            return QStringLiteral("field \"%1\": not allowed in the \"*\" entry (only %2)")
                .arg(it.key(), allowed.join(QStringLiteral(", ")));
    return {};
}

// "_" keys are comments; "sets" and "variants": the user's named TLD sets and --vary's add-ons,
// which the front ends read; "rules": what the registries register at all (registryrules.h).
bool isEntryKey(const QString& key) {
    // A new top-level section of the file that is not a TLD must be excluded here, or applyTable()
    // would refuse it and load() would list it among the keys.
    return !key.startsWith(u'_') && key != u"sets" && key != u"variants" && key != u"rules";
}

bool applyTable(const QJsonObject& table, const QString& fileName, const QString& origin,
                QHash<QString, TldEntry>& entries, QString* error) {
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QString& tld = it.key();
        if (!isEntryKey(tld)) continue;
        QString what;
        // The checks run from the key to its value, and the first that fails gives the message.
        // applyEntry() runs only when what is still empty, so a refused key adds no entry.
        if (!isTableKey(tld) && tld != genericKey)
            what = keyError(tld);
        else if (!it.value().isObject())
            what = QStringLiteral("not an object");
        else if (tld == genericKey)
            what = genericFieldError(it.value().toObject());
        if (what.isEmpty() && applyEntry(it.value().toObject(), origin, entries[tld], &what))
            continue;
        *error = QStringLiteral("%1: \"%2\": %3").arg(fileName, tld, what);
        return false;
    }
    return true;
}

// An entry keyed below another (a registry below its TLD, "co.za") reads replies as the one
// above it does where it gives no texts (or date order) of its own, field by field: a
// user's {"co.uk": {"whois": ...}} asks another server, and its answers still read as
// .uk's. Politeness and the server stay the entry's own.
void inheritTexts(QHash<QString, TldEntry>& entries) {
    static const QStringList fields = {
        QStringLiteral("notFound"),   QStringLiteral("onHold"),     QStringLiteral("registered"),
        QStringLiteral("limit"),      QStringLiteral("refusal"),    QStringLiteral("rdapReserved"),
        QStringLiteral("rdapOnHold"), QStringLiteral("expiryKeys"), QStringLiteral("registrarKeys"),
        QStringLiteral("dateOrder"),
    };
    // Reading from this copy keeps the result independent of the hash's iteration order: a field
    // already inherited by a middle entry is not taken for its own, and its origin does not gain a
    // second "from".
    const QHash<QString, TldEntry> own = entries; // each entry's fields as the tables gave them
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const QString& key = it.key();
        TldEntry& entry = it.value();
        for (const QString& field : fields) {
            // A field given as an empty list still has an origin, so it counts as given and
            // nothing is inherited over it.
            if (entry.origins.contains(field)) continue;
            // The nearest entry above that gives the field.
            for (qsizetype dot = key.indexOf(u'.'); dot >= 0; dot = key.indexOf(u'.', dot + 1)) {
                // For "a.b.c" this tries "b.c", then "c". An entry above that lacks the field is
                // passed over and the search goes on.
                const auto above = own.constFind(key.mid(dot + 1));
                if (above == own.constEnd() || !above->origins.contains(field)) continue;
                if (QStringList TldEntry::*member = textField(field))
                    entry.*member = (*above).*member;
                else // the order of its dates
                    entry.dateOrder = above->dateOrder;
                entry.origins.insert(
                    field,
                    QStringLiteral("%1, from .%2").arg(above->origins.value(field), above.key()));
                break;
            }
        }
    }
}

// The origin decides how much is checked: the bundled marker defers the reading, any other value
// is parsed in full. Pass bundledOrigin only with the bundled path.
std::optional<BootstrapView> readBootstrap(const QString& path, const QString& origin,
                                           QString* error) {
    const std::optional<QByteArray> bytes = readRegularFile(path, error);
    if (!bytes) return std::nullopt;
    // The bundled file is read as it is needed (the tests read it whole); another is
    // checked whole now, so that a broken one is told before the run.
    if (origin == bundledOrigin) return BootstrapView::deferred(*bytes, path, origin, error);
    std::optional<Bootstrap> bootstrap = parseBootstrap(*bytes, path, error);
    if (!bootstrap) return std::nullopt;
    bootstrap->origin = origin;
    return BootstrapView(std::move(*bootstrap));
}

// Looked up by a view of the candidate's own text, so that finding its rules allocates nothing.
struct ViewHash {
    using is_transparent = void;
    // Stored QString keys are hashed through the same view type as the text searched for, so equal
    // texts get equal hashes. Together with std::equal_to<> this lets find() take a QStringView.
    size_t operator()(QStringView text) const { return qHash(text); }
};

// The registry table and the user's file as read; a key's entry is made from them when it
// is first asked for, so that a one-name run makes one entry, not all of them. Shared by
// the data made from one load (withReferral): the entries do not depend on referrals.
struct Tables {
    // The bundled table's text and where each member's value lies in it: a one-name run
    // parses its TLD's entry alone, not the whole table.
    QByteArray bundledText;
    // These are offsets into bundledText, so the two must be set together and neither changed
    // alone.
    QHash<QString, JsonSpan> bundledSpans;
    QJsonObject user;
    QString userFile;   // the override file in use, or empty
    QSet<QString> keys; // every table key of both, "*" aside
    TldEntry generic;   // the "*" entry
    TldEntry none;      // for a key no table has
    // Guards made, which grows inside const calls. The other members are filled by load() before
    // the tables are shared and are read without the lock.
    mutable std::mutex lock;
    mutable std::map<QString, std::unique_ptr<TldEntry>> made; // never moved once made

    // The fields the two files give the key, the user's over the bundled ones. Both were
    // checked whole: the user's at load, the bundled one by the tests (bundledTableError).
    TldEntry own(const QString& key) const {
        // The bundled fields go first and the user's second, so that applyEntry() overwrites both
        // value and origin where the user gives a field. The entry holds nothing inherited yet.
        TldEntry entry;
        QString unused;
        if (const auto span = bundledSpans.constFind(key); span != bundledSpans.cend())
            applyEntry(jsonObjectAt(bundledText, *span), bundledOrigin, entry, &unused);
        if (const QJsonValue fields = user.value(key); fields.isObject())
            applyEntry(fields.toObject(), userFile, entry, &unused);
        return entry;
    }

    // The key's entry with the texts it takes from the keys above it, or null.
    const TldEntry* entry(const QString& key) const {
        // Null tells the caller to use the entry for unknown keys. Such keys are not stored, so
        // asking for many unknown TLDs does not make the map grow.
        if (!keys.contains(key)) return nullptr;
        const std::lock_guard<std::mutex> guard(lock);
        if (const auto it = made.find(key); it != made.end()) return it->second.get();
        // The family is the key and each table key above it. For "x.co.za" these are "co.za" and
        // "za" where the tables have them, and just the entries inheritTexts() needs.
        QHash<QString, TldEntry> family{{key, own(key)}};
        for (qsizetype dot = key.indexOf(u'.'); dot >= 0; dot = key.indexOf(u'.', dot + 1))
            if (const QString above = key.mid(dot + 1); keys.contains(above))
                family.insert(above, own(above));
        inheritTexts(family);
        // Only the key asked for is kept. The entries above it are dropped, and each is made in
        // its own right when someone asks for it.
        auto fresh = std::make_unique<TldEntry>(family.take(key));
        // Points into this same Tables object, so the link to the "*" texts lasts as long as the
        // entry does.
        fresh->generic = &generic;
        // The entry sits behind a unique_ptr in the map, so the pointer handed out stays valid
        // while later keys are added.
        return made.emplace(key, std::move(fresh)).first->second.get();
    }
};

// The bundled rules, and the user's "rules" over them field by field.
bool readRules(const Tables& read, QHash<QString, LabelRules>& rules, QString* error) {
    // The bundled rules are applied before the user's, because what comes second wins.
    // applyTable() skips the "rules" key, so the user's section is first checked here, and a fault
    // in it stops load().
    const std::optional<QJsonObject> bundledRuleTable = readJsonObject(bundledRules, error);
    if (!bundledRuleTable ||
        !applyRules(*bundledRuleTable, bundledRules, bundledOrigin, rules, error))
        return false;
    if (read.userFile.isEmpty()) return true;
    const QJsonValue own = read.user.value(QStringLiteral("rules"));
    if (own.isUndefined()) return true;
    if (!own.isObject()) {
        *error = QStringLiteral("%1: \"rules\": not an object").arg(read.userFile);
        return false;
    }
    return applyRules(own.toObject(), read.userFile, read.userFile, rules, error);
}

} // namespace

// The contents of one RegistryData, shared as const between its copies. Routes point into tables
// and the results of rulesFor() point into rules and genericRules, so they hold only while this
// object, or one that keeps it through earlier, is alive.
struct RegistryData::Data {
    std::shared_ptr<const Tables> tables;
    std::unordered_map<QString, LabelRules, ViewHash, std::equal_to<>> rules;
    LabelRules genericRules; // the "*" entry of the rules
    BootstrapView bootstrap;
    IanaTableView iana;
    Referrals referrals;
    QString warning;
    // The data this was made from by withReferral(): the entries of its routes stay valid.
    std::shared_ptr<const Data> earlier;

    // The longest table key the domain ends in below its first label, else its TLD.
    QString tableKey(const QString& aceDomain) const {
        // The first label is never part of a try: "shop.example.co.uk" gives "example.co.uk",
        // "co.uk" and "uk". The first hit is the longest. With no hit the TLD is returned even
        // though no table has it, and entry() then gives the empty entry.
        for (qsizetype dot = aceDomain.indexOf(u'.'); dot >= 0;
             dot = aceDomain.indexOf(u'.', dot + 1)) {
            const QString suffix = aceDomain.mid(dot + 1);
            if (tables->keys.contains(suffix)) return suffix;
        }
        return aceDomain.section(u'.', -1);
    }

    // The WHOIS server for a table key and where it came from: the table's own field when
    // it has one (also an empty one: no service), else for a TLD IANA's table, then IANA's
    // cached answer. False when no source names one.
    bool whoisServer(const QString& key, const TldEntry& e, QString* server,
                     QString* origin) const {
        // The origin is tested, not the text. An entry that sets whois to an empty text ends the
        // search here with true and an empty server, so the sources below cannot switch WHOIS on
        // again.
        if (e.origins.contains(QStringLiteral("whois"))) {
            *server = e.whois;
            *origin = e.origins.value(QStringLiteral("whois"));
            return true;
        }
        if (std::optional<QString> listed = iana.whois(key)) {
            *server = *listed;
            *origin = QStringLiteral("IANA table of %1").arg(iana.date());
            return true;
        }
        // Referrals come last, so a cached answer does not override a server named by either
        // table.
        if (const auto it = referrals.constFind(key); it != referrals.constEnd()) {
            *server = it->whois;
            *origin =
                QStringLiteral("IANA referral of %1").arg(it->asked.toUTC().toString(Qt::ISODate));
            return true;
        }
        return false;
    }

    // The bootstrap's base URLs for the longest suffix of the domain it lists.
    QStringList bootstrapBases(const QString& aceDomain) const {
        // Unlike tableKey() this starts with the whole text: "example.co.uk", then "co.uk", then
        // "uk". The first hit is the longest suffix listed.
        for (qsizetype from = 0;;) {
            if (const QStringList* bases = bootstrap.bases(aceDomain.mid(from))) return *bases;
            from = aceDomain.indexOf(u'.', from);
            if (from < 0) break;
            // Steps past the dot, so that the next search finds the dot after it and the loop
            // moves on.
            ++from;
        }
        return {};
    }
};

QString RegistryData::cachedBootstrapPath() {
    return xdgDirectory("XDG_CACHE_HOME", QStringLiteral(".cache")) + QStringLiteral("/dns.json");
}

QString RegistryData::cachedReferralsPath() {
    return xdgDirectory("XDG_CACHE_HOME", QStringLiteral(".cache")) +
           QStringLiteral("/iana-referrals.json");
}

QString RegistryData::userRegistriesPath() {
    return xdgDirectory("XDG_CONFIG_HOME", QStringLiteral(".config")) +
           QStringLiteral("/registries.json");
}

// Faults fall into two groups. A bundled file or a file the user supplies that cannot be used ends
// the load with *error; a cache that cannot be used only adds to warning(). The tables are
// completed before the rules, since readRules() needs the user's file.
std::optional<RegistryData> RegistryData::load(const DataSources& sources, QString* error) {
    auto data = std::make_shared<Data>();
    auto tables = std::make_shared<Tables>();

    const std::optional<QByteArray> bundledText = readRegularFile(bundledTable, error);
    if (!bundledText) return std::nullopt;
    // The scan finds the members without parsing their values, and own() parses a value when its
    // key is asked for.
    std::optional<QHash<QString, JsonSpan>> spans = jsonMemberSpans(*bundledText);
    if (!spans) { // the parser tells where it goes wrong
        // The scan reports no place, so the parser is run for its message. Should the parser
        // accept the text, *error is still unset and is filled in here.
        if (parseJsonObject(*bundledText, bundledTable, error))
            *error = QStringLiteral("%1: not a JSON object").arg(bundledTable);
        return std::nullopt;
    }
    tables->bundledText = *bundledText;
    tables->bundledSpans = std::move(*spans);
    // A file named by the caller is used without asking whether it exists, so a wrong path is
    // reported. The default path counts only when there is a file.
    tables->userFile = sources.registriesFile;
    if (tables->userFile.isEmpty() && QFile::exists(userRegistriesPath()))
        tables->userFile = userRegistriesPath();
    if (!tables->userFile.isEmpty()) {
        // Checked whole now: a fault anywhere in it is told before the run.
        const std::optional<QJsonObject> user = readJsonObject(tables->userFile, error);
        // Filled only to find faults and then thrown away. The entries in use are made later from
        // user, which is why own() can ignore errors.
        QHash<QString, TldEntry> checked;
        if (!user || !applyTable(*user, tables->userFile, tables->userFile, checked, error))
            return std::nullopt;
        tables->user = *user;
    }
    // A suffix that only the user's file has becomes a key as well; one in both files is stored
    // once by the set.
    for (auto it = tables->bundledSpans.cbegin(); it != tables->bundledSpans.cend(); ++it)
        if (isEntryKey(it.key()) && it.key() != genericKey) tables->keys.insert(it.key());
    for (auto it = tables->user.begin(); it != tables->user.end(); ++it)
        if (isEntryKey(it.key()) && it.key() != genericKey) tables->keys.insert(it.key());
    // own() reads the spans, the user's object and the file name, so this must follow all three.
    tables->generic = tables->own(genericKey);
    // Unknown keys get this entry, and through it replies from their servers are still matched
    // against the "*" texts.
    tables->none.generic = &tables->generic;
    // The tables are shared as const from here on; only the store of made entries still changes,
    // under its lock.
    data->tables = std::move(tables);

    QHash<QString, LabelRules> rules;
    if (!readRules(*data->tables, rules, error)) return std::nullopt;
    // take() also removes "*" from the hash, so the loop below stores suffixes only.
    data->genericRules = rules.take(genericKey);
    for (auto it = rules.begin(); it != rules.end(); ++it)
        data->rules.emplace(it.key(), it.value());

    // A broken cache is no reason to stop: it is set aside with one warning, the bundled
    // data still routes, and update-registries (or IANA's next answer) writes it anew.
    const auto setAside = [&data](const QString& why, const QString& meanwhile) {
        // Several caches can fail in one load, and their messages are joined into one line.
        if (!data->warning.isEmpty()) data->warning += QStringLiteral("; ");
        data->warning += QStringLiteral("%1; set aside, %2").arg(why, meanwhile);
    };
    QString folderError;
    // One check covers the bootstrap and the referrals, as both paths lie in the same folder.
    const bool cacheUsable =
        cacheFolderUsable(QFileInfo(cachedBootstrapPath()).path(), &folderError);
    if (!cacheUsable)
        setAside(folderError, QStringLiteral("the bundled data is used without the caches"));

    std::optional<BootstrapView> bootstrap;
    // A bootstrap file named by the caller is used by itself: the cached copy is not looked at,
    // and a fault in the file is an error, not a warning.
    if (!sources.bootstrapFile.isEmpty()) {
        bootstrap = readBootstrap(sources.bootstrapFile, sources.bootstrapFile, error);
    } else {
        bootstrap = readBootstrap(bundledBootstrap, bundledOrigin, error);
        if (bootstrap && cacheUsable && QFile::exists(cachedBootstrapPath())) {
            QString why;
            // The message goes to why, not to *error, since the load goes on. The cached copy
            // replaces the bundled one only when published later; with equal dates the bundled one
            // stays.
            std::optional<BootstrapView> cached =
                readBootstrap(cachedBootstrapPath(), cachedBootstrapPath(), &why);
            if (!cached)
                setAside(why, QStringLiteral("the bundled RDAP bootstrap is used until "
                                             "update-registries replaces it"));
            else if (cached->published() > bootstrap->published())
                bootstrap = std::move(cached);
        }
    }
    if (!bootstrap) return std::nullopt;
    data->bootstrap = std::move(*bootstrap);

    QFile ianaFile(bundledIanaTable);
    if (!ianaFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(bundledIanaTable, ianaFile.errorString());
        return std::nullopt;
    }
    // Read line by line as TLDs are asked (the tests read it whole).
    data->iana = IanaTableView(ianaFile.readAll());
    if (cacheUsable) {
        QString why;
        // Without a usable folder or file the referrals stay empty, and route() then marks the
        // TLDs that depended on them with askIana.
        std::optional<Referrals> referrals = readReferrals(cachedReferralsPath(), &why);
        if (referrals)
            data->referrals = std::move(*referrals);
        else
            setAside(why, QStringLiteral("IANA is asked again about the TLDs it named until "
                                         "its next answer or update-registries writes it anew"));
    }

    RegistryData loaded;
    loaded.d = std::move(data);
    return loaded;
}

// Applies each entry of the bundled table at once, which load() does not do, and returns an empty
// text when there is no fault. The "rules" section is skipped by applyTable() and so is not
// covered.
QString RegistryData::bundledTableError() {
    QString error;
    const std::optional<QJsonObject> bundled = readJsonObject(bundledTable, &error);
    QHash<QString, TldEntry> entries;
    if (bundled) applyTable(*bundled, bundledTable, bundledOrigin, entries, &error);
    return error;
}

QString RegistryData::bootstrapPublication() const {
    return d->bootstrap.publication();
}

QString RegistryData::warning() const {
    return d->warning;
}

QString RegistryData::bootstrapOrigin() const {
    return d->bootstrap.origin();
}

// Lists the TLDs of the tables and the bootstrap only. One known just from IANA's table or a
// referral is missing here, although knowsTld() accepts it.
QStringList RegistryData::tlds() const {
    QStringList all;
    for (const QString& key : d->tables->keys)
        if (!key.contains(u'.')) all << key; // keys below a TLD are no TLD
    const Bootstrap& bootstrap = d->bootstrap.all();
    for (auto it = bootstrap.bases.constBegin(); it != bootstrap.bases.constEnd(); ++it)
        if (!it.key().contains(u'.')) all << it.key();
    // unique() drops only neighbours that are equal, so the sort has to come first.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

bool RegistryData::knowsTld(const QString& tld) const {
    if (d->tables->keys.contains(tld) || d->bootstrap.bases(tld) || d->iana.whois(tld)) return true;
    const auto referral = d->referrals.constFind(tld);
    // A referral with an empty server records that IANA named none, so it does not make the TLD
    // known.
    return referral != d->referrals.constEnd() && !referral->whois.isEmpty();
}

// Never fails: an unknown key gets the shared empty entry. The reference points into the shared
// tables, which withReferral() passes on, so it stays valid in data derived from this.
const TldEntry& RegistryData::entry(const QString& tld) const {
    const TldEntry* made = d->tables->entry(tld);
    return made ? *made : d->tables->none;
}

// Tries RDAP first unless WHOIS is demanded, then WHOIS unless RDAP is demanded. The result may
// name no service at all; the caller tells this from via and askIana. The domain must be in
// lower-case A-labels, as the table keys are.
Route RegistryData::route(const QString& aceDomain, Method method) const {
    Route route;
    route.tld = aceDomain.section(u'.', -1);
    // The key can be longer than the TLD: with "co.uk" in the tables, "a.co.uk" has the key
    // "co.uk" and the TLD "uk".
    route.key = d->tableKey(aceDomain);
    route.entry = &entry(route.key);
    const TldEntry& e = *route.entry;

    // The user's own RDAP base wins over the bootstrap; the bundled table only fills gaps.
    const QString rdapOrigin = e.origins.value(QStringLiteral("rdap"));
    // An origin other than the bundled one means the user's file. A user's empty rdap list does
    // not count: it only clears the bundled base, and the bootstrap still applies.
    const bool userRdap = !e.rdap.isEmpty() && rdapOrigin != bundledOrigin;
    // A WHOIS route reads the bootstrap only when no source names a server.
    const QStringList bootstrapped =
        userRdap || method == Method::Whois ? QStringList() : d->bootstrapBases(aceDomain);
    if (method != Method::Whois && (!bootstrapped.isEmpty() || !e.rdap.isEmpty())) {
        route.via = Via::Rdap;
        // A list can hold several bases; the first is the one asked.
        if (!bootstrapped.isEmpty()) {
            route.server = bootstrapped.first();
            route.origin = QStringLiteral("bootstrap of %1, %2")
                               .arg(d->bootstrap.publication(), d->bootstrap.origin());
        } else {
            route.server = e.rdap.first();
            route.origin = rdapOrigin;
        }
        return route;
    }
    // With RDAP demanded and no base found, the route goes back without a server and WHOIS is not
    // tried.
    if (method == Method::Rdap) return route;
    QString server, origin;
    // known and an empty server are two different things. True with an empty server means a source
    // says there is no WHOIS service, and IANA is then not asked.
    const bool known = d->whoisServer(route.key, e, &server, &origin);
    route.origin = origin;
    if (!server.isEmpty()) {
        // The scheme is added only so that QUrl splits host and port: "whois.example:4343" gives
        // port 4343, and "whois.example" falls back to 43.
        const QUrl address(QStringLiteral("whois://") + server);
        route.via = Via::Whois;
        route.server = address.host();
        route.port = quint16(address.port(43));
        route.query = whoisQuery(e, aceDomain);
    } else if (!known && route.key == route.tld && e.rdap.isEmpty() && // IANA knows TLDs only
               d->bootstrapBases(aceDomain).isEmpty()) {
        // Reached only for a plain TLD about which no source says anything. The bootstrap is
        // looked up again in the condition because a route with WHOIS demanded has not read it,
        // and a TLD that has RDAP there is not asked about.
        route.askIana = true;
    }
    return route;
}

// Finds the rules of the longest suffix that has some, skipping the first label as tableKey()
// does. The "*" rules are handed back beside them, not merged; effectiveRules() or the caller
// combines the two. own stays null when no suffix matches.
RegistryData::RulesFor RegistryData::rulesFor(QStringView aceDomain) const {
    RulesFor found;
    found.generic = &d->genericRules;
    for (qsizetype dot = aceDomain.indexOf(u'.'); dot >= 0;
         dot = aceDomain.indexOf(u'.', dot + 1)) {
        const QStringView suffix = aceDomain.sliced(dot + 1);
        if (const auto it = d->rules.find(suffix); it != d->rules.end()) {
            found.own = &it->second;
            found.key = suffix;
            return found;
        }
    }
    // Without rules of its own the domain is filed under its TLD; a text with no dot is taken
    // whole, as lastIndexOf gives -1.
    found.key = aceDomain.sliced(aceDomain.lastIndexOf(u'.') + 1);
    return found;
}

// Tells whether the route can show that a name is free, and if not, why. It needs a Route made by
// route(), which sets the entry pointer it follows.
Decidability RegistryData::decidability(const Route& route) {
    const TldEntry& e = *route.entry;
    if (route.via == Via::Rdap) return {};
    if (route.via == Via::Whois) {
        // Tested before the not-found texts: an entry whose replies tell neither way is not asked,
        // even if it has such texts.
        if (!e.tellsNeither.isEmpty()) return {Decidability::TellsNeither, e.tellsNeither};
        if (!e.notFound.isEmpty()) return {};
        // The table's own reason in undecidable is used when there is one. It has no effect on an
        // entry with a not-found text, which returned above.
        return {
            Decidability::FreeUntold,
            !e.undecidable.isEmpty()
                ? e.undecidable
                : QStringLiteral("no reply of %1 is known to tell a free name").arg(route.server)};
    }
    if (route.askIana)
        return {Decidability::FreeUntold,
                QStringLiteral("only IANA's WHOIS server may name its WHOIS server, whose "
                               "replies no table knows")};
    return {Decidability::NoService,
            QStringLiteral("no registry service is known for .%1").arg(route.tld)};
}

// Takes the exact text as a suffix; unlike bootstrapBases() it does not shorten it.
bool RegistryData::bootstrapNames(const QString& aceDomain) const {
    return d->bootstrap.bases(aceDomain) != nullptr;
}

QString RegistryData::whoisQuery(const TldEntry& entry, const QString& aceDomain) {
    // The template is copied first because replace() changes the string it is called on. If <name>
    // occurs twice, both are filled in.
    return QString(entry.query).replace(QStringLiteral("<name>"), aceDomain);
}

QString RegistryData::describe(const QString& tldOrDomain) const {
    // Input such as " .UK " becomes "uk". Unicode is not converted here, so an internationalised
    // name has to be given as A-labels to match a key.
    QString name = tldOrDomain.trimmed().toLower();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    // A table key or bootstrap suffix is described as the suffix it is, not as a domain.
    const bool suffix =
        !name.contains(u'.') || d->tables->keys.contains(name) || d->bootstrap.bases(name);
    // route() and rulesFor() look below the first label only, so a suffix needs a label in front:
    // "co.uk" is looked up as "example.co.uk" and then has the key "co.uk", not "uk".
    const QString domain = suffix ? QStringLiteral("example.") + name : name;
    QStringList lines;
    const auto add = [&](const QString& label, const QString& value, const QString& origin) {
        lines << QStringLiteral("  %1: %2%3")
                     .arg(label, value, origin.isEmpty() ? QString() : " (" + origin + ")");
    };
    // The three routes differ in the service only. The key depends on the domain alone, so they
    // share one entry, and e below holds for each of them.
    const Route rdap = route(domain, Method::Rdap);
    const Route whois = route(domain, Method::Whois);
    const Route automatic = route(domain, Method::Auto);
    const TldEntry& e = *automatic.entry;
    lines << (!suffix ? QStringLiteral("%1 (.%2)").arg(name, automatic.key)
                      : QStringLiteral(".%1").arg(automatic.key));
    add(QStringLiteral("RDAP"), rdap.server.isEmpty() ? QStringLiteral("none") : rdap.server,
        rdap.origin);
    add(QStringLiteral("WHOIS"),
        whois.server.isEmpty() ? QStringLiteral("none")
                               : QStringLiteral("%1 port %2, query \"%3\"")
                                     .arg(whois.server)
                                     .arg(whois.port)
                                     .arg(e.query),
        whois.origin);
    add(QStringLiteral("asked by default"),
        automatic.via == Via::Rdap    ? QStringLiteral("RDAP")
        : automatic.via == Via::Whois ? QStringLiteral("WHOIS")
        : automatic.askIana ? QStringLiteral("IANA's WHOIS server first, for the TLD's server")
                            : QStringLiteral("nothing: no registry service known"),
        {});
    // Nothing is added for a route that can tell a free name, so this line shows up only as a
    // caution.
    if (const Decidability told = decidability(automatic); told.kind != Decidability::Decidable)
        add(told.kind == Decidability::TellsNeither ? QStringLiteral("not asked")
            : told.kind == Decidability::FreeUntold ? QStringLiteral("a free name stays unknown")
                                                    : QStringLiteral("cannot be decided"),
            told.reason, {});
    // The key's own rules, then those of "*" it does not override, each with its source.
    const RulesFor rules = rulesFor(domain);
    // A copy, because fields are cleared from it below and the original is shared by all domains.
    LabelRules starRules = *rules.generic;
    // The first pass prints the suffix's own rules and clears the fields they set from the copy;
    // the second prints what is left of "*". If the suffix sets minLength, for example, the
    // minLength of "*" is not shown.
    for (const LabelRules* from : {rules.own, static_cast<const LabelRules*>(&starRules)}) {
        if (!from) continue;
        for (const QString& rule : from->describe())
            add(QStringLiteral("not registrable"), rule,
                from->source.isEmpty() ? from->origin : from->source);
        // Ends the second pass, so the copy is not cleared against itself.
        if (from != rules.own) break;
        const auto drop = [](auto& field, const auto& own) {
            if (own) field.reset();
        };
        // A new field of LabelRules needs a line here, or the "*" value is listed even where the
        // suffix overrides it.
        drop(starRules.minLength, from->minLength);
        drop(starRules.maxLength, from->maxLength);
        drop(starRules.allNumeric, from->allNumeric);
        drop(starRules.leadingDigit, from->leadingDigit);
        drop(starRules.reservedHyphens, from->reservedHyphens);
        drop(starRules.idn, from->idn);
    }
    const auto number = [&](const QString& label, const char* field, int value,
                            const QString& unset) {
        // Zero stands for "not set" in these fields and prints the text in unset. The field name
        // must match the one in the JSON, since the origin is looked up by it.
        add(label, value ? QString::number(value) : unset, e.origins.value(QLatin1String(field)));
    };
    number(QStringLiteral("WHOIS lookups at once"), "perServer", e.perServer,
           QStringLiteral("the default"));
    number(QStringLiteral("WHOIS spacing (ms)"), "spacingMs", e.spacingMs, QStringLiteral("0"));
    if (!e.dns.isEmpty())
        add(QStringLiteral("DNS servers"), e.dns.join(QStringLiteral(", ")),
            e.origins.value(QStringLiteral("dns")));
    // The rate is printed only when set, so the empty text for an unset value is never shown.
    if (e.dnsRate)
        number(QStringLiteral("DNS queries a second per server"), "dnsRate", e.dnsRate, {});
    if (e.rdap401Registered)
        add(QStringLiteral("RDAP 401 means"), QStringLiteral("registered"),
            e.origins.value(QStringLiteral("rdap401Registered")));
    if (e.dateOrder != DateOrder::Unknown)
        add(QStringLiteral("WHOIS dates like 01/02/2028"),
            e.dateOrder == DateOrder::DayMonthYear ? QStringLiteral("day first (dmy)")
                                                   : QStringLiteral("month first (mdy)"),
            e.origins.value(QStringLiteral("dateOrder")));
    const auto texts = [&](const QString& label, const char* field, const QStringList& list) {
        // One line for each text, quoted so that blanks at its ends can be seen; an empty list
        // adds none.
        for (const QString& text : list)
            add(label, '"' + text + '"', e.origins.value(QLatin1String(field)));
    };
    texts(QStringLiteral("limit text"), "limit", e.limit);
    texts(QStringLiteral("refusal text"), "refusal", e.refusal);
    texts(QStringLiteral("not-found text"), "notFound", e.notFound);
    texts(QStringLiteral("on-hold text"), "onHold", e.onHold);
    texts(QStringLiteral("registered text"), "registered", e.registered);
    texts(QStringLiteral("RDAP 404 reserved text"), "rdapReserved", e.rdapReserved);
    texts(QStringLiteral("RDAP on-hold status"), "rdapOnHold", e.rdapOnHold);
    // The "*" entry's texts, which every TLD's replies are read with too.
    const TldEntry& g = d->tables->generic;
    const auto generic = [&](const QString& label, const char* field, const QStringList& list) {
        for (const QString& text : list)
            add(label + QStringLiteral(" (every TLD)"), '"' + text + '"',
                g.origins.value(QLatin1String(field)));
    };
    generic(QStringLiteral("limit text"), "limit", g.limit);
    generic(QStringLiteral("refusal text"), "refusal", g.refusal);
    generic(QStringLiteral("on-hold text"), "onHold", g.onHold);
    generic(QStringLiteral("registered text"), "registered", g.registered);
    generic(QStringLiteral("RDAP 404 reserved text"), "rdapReserved", g.rdapReserved);
    generic(QStringLiteral("RDAP on-hold status"), "rdapOnHold", g.rdapOnHold);
    if (!d->tables->userFile.isEmpty())
        lines << QStringLiteral("  overrides from: %1").arg(d->tables->userFile);
    return lines.join(u'\n') + u'\n';
}

// Returns new data and leaves this one unchanged, so routes already given out keep their meaning.
// The tables, with the entries made so far, are shared; the rules sit in a standard map and are
// copied.
RegistryData RegistryData::withReferral(const QString& tld, const Referral& referral) const {
    auto data = std::make_shared<Data>(*d); // Qt's containers share their contents until written
    // Pointers from rulesFor() lead into the older object's rules, and this link keeps them valid.
    // Each call adds one link, so a chain of referrals holds each of its steps.
    data->earlier = d;
    // Replaces an earlier referral for the same TLD. It takes effect only where neither the tables
    // nor IANA's table names a server, as whoisServer() asks those first.
    data->referrals.insert(tld, referral);
    RegistryData copy;
    copy.d = std::move(data);
    return copy;
}

namespace {

// The decision columns of one line of `registry --all`, from the route a run takes (auto)
// and the suffix's WHOIS route.
void describeDecision(TldRoutes& routes, const Route& automatic, const Route& whois,
                      const QHash<QString, int>& rdapShared,
                      const QHash<QString, int>& whoisShared) {
    // Both routes are made for the same domain, so this is also the entry of the automatic route.
    const TldEntry& e = *whois.entry;
    const Decidability told = RegistryData::decidability(automatic);
    const auto quoted = [](const QStringList& texts) {
        QStringList list;
        for (const QString& text : texts)
            list << u'"' + text + u'"';
        return list.join(QStringLiteral(" or "));
    };
    switch (told.kind) {
    case Decidability::Decidable:
        routes.freeTold = automatic.via == Via::Rdap
                              ? QStringLiteral("RDAP 404")
                              : QStringLiteral("WHOIS text ") + quoted(e.notFound);
        // When the suffix has both services, the not-found texts are named as the second way to
        // tell a free name.
        if (automatic.via == Via::Rdap && whois.via == Via::Whois && !e.notFound.isEmpty())
            routes.freeTold += QStringLiteral(", else WHOIS text ") + quoted(e.notFound);
        break;
    case Decidability::FreeUntold:
        routes.freeTold = QStringLiteral("undecidable: ") + told.reason;
        break;
    case Decidability::TellsNeither:
        routes.freeTold = QStringLiteral("not asked: ") + told.reason;
        break;
    case Decidability::NoService:
        routes.freeTold = QStringLiteral("unknown: ") + told.reason;
        break;
    }
    // The order matters: a WHOIS route whose replies tell neither way must be caught before the
    // general WHOIS case. With no service nothing is set, and columns() prints "-".
    if (automatic.via == Via::Rdap)
        routes.takenTold =
            e.rdap401Registered ? QStringLiteral("RDAP 200 or 401") : QStringLiteral("RDAP 200");
    else if (told.kind == Decidability::TellsNeither)
        routes.takenTold = QStringLiteral("a delegation in DNS only");
    else if (automatic.via == Via::Whois || automatic.askIana)
        routes.takenTold = e.registered.isEmpty()
                               ? QStringLiteral("a WHOIS record")
                               : QStringLiteral("a WHOIS record, or text ") + quoted(e.registered);
    routes.dnsFirst = e.dns.isEmpty() ? QStringLiteral("yes, its NS records")
                                      : QStringLiteral("yes, ") + e.dns.join(QStringLiteral(", "));
    if (e.dnsRate) routes.dnsFirst += QStringLiteral(" at %1/s").arg(e.dnsRate);
    // Set before allTlds() appends the source of the rules to the same column.
    if (!e.source.isEmpty()) routes.sources = e.source;
    QStringList quirks;
    if (!routes.rdap.isEmpty()) {
        // The count includes this suffix, so 1 means that it is not shared. The lookup key, here
        // the host and below "host:port", must be built just as allTlds() builds it, or the count
        // is 0.
        const int shared = rdapShared.value(QUrl(routes.rdap).host());
        if (shared > 1)
            quirks << QStringLiteral("RDAP host shared by %1 suffixes: one quota").arg(shared);
    }
    if (!whois.server.isEmpty()) {
        const int shared =
            whoisShared.value(QStringLiteral("%1:%2").arg(whois.server).arg(whois.port));
        if (shared > 1) quirks << QStringLiteral("WHOIS server shared by %1 suffixes").arg(shared);
    }
    if (e.perServer) quirks << QStringLiteral("WHOIS %1 at once").arg(e.perServer);
    if (e.spacingMs) quirks << QStringLiteral("WHOIS every %1 ms at most").arg(e.spacingMs);
    if (!e.limit.isEmpty()) quirks << QStringLiteral("WHOIS limit text ") + quoted(e.limit);
    if (!e.refusal.isEmpty()) quirks << QStringLiteral("WHOIS refusal text ") + quoted(e.refusal);
    if (!e.tellsNeither.isEmpty()) quirks << QStringLiteral("WHOIS answers tell neither way");
    routes.quirks = quirks.join(QStringLiteral("; "));
}

} // namespace

// Lists each suffix that any source knows. It asks for the bootstrap and IANA's table in full and
// makes an entry for each table key, which is the cost a one-name lookup avoids.
QList<TldRoutes> RegistryData::allTlds() const {
    QStringList suffixes = d->tables->keys.values() + d->bootstrap.all().bases.keys() +
                           d->iana.all().whois.keys() + d->referrals.keys();
    // A suffix in several sources appears once in the result; sorting brings its copies together
    // for unique().
    std::sort(suffixes.begin(), suffixes.end());
    suffixes.erase(std::unique(suffixes.begin(), suffixes.end()), suffixes.end());
    // Each suffix's routes, and how many suffixes share each RDAP host and WHOIS server: one
    // quota for all of them.
    std::vector<std::pair<Route, Route>> routed; // RDAP, WHOIS
    // Routing is a pass of its own, since a line can say how many suffixes share a server only
    // after all of them have been routed.
    routed.reserve(std::size_t(suffixes.size()));
    QHash<QString, int> rdapShared, whoisShared;
    for (const QString& suffix : std::as_const(suffixes)) {
        const QString domain = QStringLiteral("example.") + suffix;
        const auto& [rdap, whois] =
            routed.emplace_back(route(domain, Method::Rdap), route(domain, Method::Whois));
        // Counted by host, not by whole URL, so two bases with different paths on one host add up
        // to 2.
        if (!rdap.server.isEmpty()) ++rdapShared[QUrl(rdap.server).host()];
        if (!whois.server.isEmpty())
            ++whoisShared[QStringLiteral("%1:%2").arg(whois.server).arg(whois.port)];
    }
    QList<TldRoutes> list;
    for (qsizetype i = 0; i < suffixes.size(); ++i) {
        const QString& suffix = suffixes[i];
        const QString domain = QStringLiteral("example.") + suffix;
        const auto& [rdap, whois] = routed[std::size_t(i)];
        TldRoutes routes;
        routes.suffix = suffix;
        routes.rdap = rdap.server;
        routes.rdapOrigin = rdap.origin;
        // The port is written out only when it is not 43; the key for the shared count contains it
        // in both cases.
        if (!whois.server.isEmpty())
            routes.whois = whois.port == 43
                               ? whois.server
                               : QStringLiteral("%1:%2").arg(whois.server).arg(whois.port);
        routes.whoisOrigin = whois.origin;
        // Says whether the entry has such a text, even for a suffix without a WHOIS server.
        routes.notFoundKnown = !whois.entry->notFound.isEmpty();
        describeDecision(routes, route(domain, Method::Auto), whois, rdapShared, whoisShared);
        const RulesFor rules = rulesFor(domain);
        // Rules found further up are left out: "co.uk" with rules only under "uk" shows "-" here,
        // and they appear on the line for "uk".
        if (rules.own && rules.key == suffix) {
            // The "*" rules are combined in, so the column shows what applies to this suffix as a
            // whole, not just the fields its own rules set.
            routes.rules =
                effectiveRules(*rules.own, *rules.generic).describe().join(QStringLiteral("; "));
            if (!rules.own->source.isEmpty())
                routes.sources += (routes.sources.isEmpty() ? QString() : QStringLiteral("; ")) +
                                  QStringLiteral("rules: ") + rules.own->source;
        }
        list << routes;
    }
    return list;
}

// The order and number of these 12 titles must match the values in columns(); describeAll() prints
// both without checking them against each other.
QStringList RegistryData::allColumns() {
    return {QStringLiteral("tld"),          QStringLiteral("rdap"),
            QStringLiteral("rdap from"),    QStringLiteral("whois"),
            QStringLiteral("whois from"),   QStringLiteral("not-found text"),
            QStringLiteral("free told by"), QStringLiteral("taken told by"),
            QStringLiteral("dns first"),    QStringLiteral("sources"),
            QStringLiteral("quirks"),       QStringLiteral("not registrable")};
}

QStringList RegistryData::columns(const TldRoutes& r) {
    // An empty value becomes "-", so that no column of the tab-separated line is blank.
    const auto field = [](const QString& text) {
        return text.isEmpty() ? QStringLiteral("-") : text;
    };
    return {r.suffix,
            field(r.rdap),
            field(r.rdapOrigin),
            field(r.whois),
            field(r.whoisOrigin),
            r.notFoundKnown ? QStringLiteral("yes") : QStringLiteral("no"),
            field(r.freeTold),
            field(r.takenTold),
            field(r.dnsFirst),
            field(r.sources),
            field(r.quirks),
            field(r.rules)};
}

// One header line and one line for each suffix, each ended by a newline, the last included.
QString RegistryData::describeAll() const {
    QString text = allColumns().join(u'\t') + u'\n';
    for (const TldRoutes& r : allTlds())
        text += columns(r).join(u'\t') + u'\n';
    return text;
}

} // namespace registries
