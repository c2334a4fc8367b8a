// SPDX-License-Identifier: MIT
#pragma once

// The registry data: the bundled per-TLD table merged field by field with the user's
// file, the RDAP bootstrap (bundled, cached by update-registries, or given), IANA's table
// of WHOIS servers (bundled) and the answers IANA's own WHOIS server gave for TLDs that
// none of these knew (cached). A WHOIS server is taken from the first of: the user file,
// the bundled table, the IANA table, the cached IANA referral.

#include "registries.h"
#include "registryrules.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace registries {

// How a registry writes a date with slashes and the year last, whose first two numbers
// could each be the day or the month: 01/02/2028.
enum class DateOrder {
    Unknown,      // not said: such a date is not read
    DayMonthYear, // "dmy": 13/08/2028
    MonthDayYear, // "mdy": 08/13/2028
};

// What is known about one TLD. Texts match a reply line case-insensitively as substrings;
// "<name>" in a text stands for the queried A-label.
struct TldEntry {
    QString whois;             // host, or host:port; empty: no WHOIS service
    QString query = "<name>";  // the WHOIS query line, without CR LF
    QStringList rdap;          // RDAP base URLs known outside the bootstrap
    QStringList notFound;      // not-found texts: available
    QStringList onHold;        // on hold (redemption, pending delete, ...)
    QStringList registered;    // texts that show a record where the generic rule would not see one
    QStringList limit;         // rate-limit texts
    QStringList refusal;       // the server will not answer this client
    QStringList rdapReserved;  // words in an RDAP 404's own text or remarks: reserved, blocked
    QStringList rdapOnHold;    // RDAP status values that mean on hold (case and spacing ignored)
    QStringList expiryKeys;    // WHOIS lines with the expiry date, before the generic ones
    QStringList registrarKeys; // WHOIS lines with the registrar, before the generic ones
    int perServer = 0;         // in flight at once on its WHOIS server; 0: the option's value
    int spacingMs = 0;         // least time between two queries to its WHOIS server
    bool rdap401Registered = false; // the RDAP server answers 401 for a registered name
    QStringList dns; // the TLD's DNS servers, host or host:port; empty: its NS records
    int dnsRate = 0; // queries a second to one of its DNS servers; 0: the default
    DateOrder dateOrder = DateOrder::Unknown; // how its WHOIS replies write 01/02/2028
    // Why no reply of its WHOIS server is known to tell a free name: one that shows a record
    // still tells a taken one, so it is asked. Empty: not said.
    QString undecidable;
    // Why its WHOIS answers tell neither way (a not-found text for registered names too):
    // no candidate is sent there, each ends unknown with this reason. Empty: they tell.
    QString tellsNeither;
    QString source;                  // "_source": where its texts come from, and when
    QHash<QString, QString> origins; // field name -> "bundled" or the user file's path
    // The "*" entry: its texts hold for every TLD besides the TLD's own. Null only in an
    // entry made outside RegistryData::load().
    const TldEntry* generic = nullptr;
};

// What IANA's WHOIS server said about a TLD: its WHOIS server (empty: none listed, or the
// TLD is unknown to IANA) and when it was asked.
struct Referral {
    QString whois;
    QDateTime asked;
};

// How one domain is asked.
struct Route {
    Via via = Via::None; // Rdap or Whois; None: no service known
    QString server;      // RDAP base URL (ends with '/'), or the WHOIS host
    quint16 port = 43;   // WHOIS only
    QString query;       // WHOIS only: the query line for this domain
    QString tld;
    QString key; // the table key that applies: the TLD, or a longer suffix such as "co.za"
    const TldEntry* entry = nullptr; // never null once loaded (an empty entry for unlisted TLDs)
    QString origin; // where the server came from: "bootstrap", "bundled", a file path, "IANA ..."
    // No source knows the TLD at all: IANA's WHOIS server may (see IanaReferral).
    bool askIana = false;
};

// How far a route's answers can tell: whether a free name is ever told, a taken one only,
// or neither, and why.
struct Decidability {
    enum Kind {
        Decidable,    // a free name is told (an RDAP 404, a WHOIS not-found text)
        FreeUntold,   // only a record says anything: a free name ends unknown
        TellsNeither, // not asked: no answer tells either way
        NoService,    // no registry service known
    };
    Kind kind = Decidable;
    QString reason; // empty when decidable
};

// One line of `namewick registry --all`.
struct TldRoutes {
    QString suffix;      // a TLD or a longer table key, A-labels
    QString rdap;        // base URL, or empty
    QString rdapOrigin;  // where it came from
    QString whois;       // host, or host:port when not 43; empty: none
    QString whoisOrigin; // where it came from (also for a table entry that switches WHOIS off)
    bool notFoundKnown = false;
    QString freeTold;  // how a free name is told: "RDAP 404", the WHOIS text, or why not
    QString takenTold; // how a taken one is told
    QString dnsFirst;  // what DNS is asked first (with DNS on): the TLD's servers
    QString sources;   // where the texts and rules come from, with dates
    QString quirks;    // shared servers, limits, notes
    QString rules;     // what the registry does not register, in words
};

class RegistryData {
  public:
    // Loads the bundled table, the user file (or sources.registriesFile) and the bootstrap.
    // On failure returns nothing and sets *error to a message naming the file and the
    // place (line:column, or the TLD and field).
    static std::optional<RegistryData> load(const DataSources& sources, QString* error);
    // Why the bundled table does not read as a whole, or empty. Its entries are made as they
    // are asked for, each from its own fields: the tests check the whole of it.
    static QString bundledTableError();

    // The publication date of the bootstrap in use, as the file gives it.
    QString bootstrapPublication() const;
    // Where the bootstrap in use came from: "bundled", the cache file path, or the given file.
    QString bootstrapOrigin() const;
    // Why a cache was set aside (it did not load, or its folder is another user's link),
    // one reason a cache joined by "; ", or empty. A broken cache never stops a load.
    QString warning() const;

    // The route for an A-label domain ("example.com") and a method. Auto prefers RDAP.
    // The table entry is that of the longest key the domain ends in below its first label
    // (for a registrable domain: its public suffix, then shorter ones): "co.za" before "za".
    Route route(const QString& aceDomain, Method method) const;
    // Whether the RDAP bootstrap names this very domain: its route may then differ from that
    // of the suffix it is registered under, which is the same for every other name below it.
    bool bootstrapNames(const QString& aceDomain) const;
    // The WHOIS query line for a domain: the entry's form with the domain in it.
    static QString whoisQuery(const TldEntry& entry, const QString& aceDomain);
    // Whether a source names the TLD (an A-label): the table, the bootstrap, IANA's table,
    // or a referral of IANA's WHOIS server that gave a server (one without: IANA knew none).
    bool knowsTld(const QString& tld) const;
    // Every TLD the table or the bootstrap names, sorted (some may have no service).
    QStringList tlds() const;
    // The entry for a table key (A-labels, lower case, no leading dot), or an empty one.
    const TldEntry& entry(const QString& tld) const;

    // How far the answers of this route can tell a name's state.
    static Decidability decidability(const Route& route);

    // The registry rules of the key a domain (its A-label form) falls under: the longest
    // rules key it ends in below its first label, else the "*" entry's alone. own is null
    // when no key of its own applies; *key is the suffix whose rules hold.
    struct RulesFor {
        const LabelRules* own = nullptr;
        const LabelRules* generic = nullptr;
        QStringView key;
    };
    RulesFor rulesFor(QStringView aceDomain) const;

    // This data with one more answer of IANA's WHOIS server; the copy shares the rest and
    // keeps this one alive, so the routes made from this one stay valid.
    RegistryData withReferral(const QString& tld, const Referral& referral) const;
    // Every TLD and table key known from any source, in A-label order, with its routes.
    QList<TldRoutes> allTlds() const;
    // The `namewick registry --all` text: a header, then one tab-separated line per suffix.
    QString describeAll() const;
    // Its column names, and one line's fields ("-" for none).
    static QStringList allColumns();
    static QStringList columns(const TldRoutes& routes);

    // A readable description of how a TLD or a domain would be asked: RDAP base, WHOIS
    // server and query form, politeness, the texts in use, and where each came from.
    QString describe(const QString& tldOrDomain) const;

    // ${XDG_CACHE_HOME:-~/.cache}/namewick/dns.json
    static QString cachedBootstrapPath();
    // ${XDG_CACHE_HOME:-~/.cache}/namewick/iana-referrals.json
    static QString cachedReferralsPath();
    // ${XDG_CONFIG_HOME:-~/.config}/namewick/registries.json
    static QString userRegistriesPath();

    struct Data;

  private:
    std::shared_ptr<const Data> d;
};

} // namespace registries
