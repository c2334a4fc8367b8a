// SPDX-License-Identifier: MIT
#pragma once

// The registry data: the bundled per-TLD table merged field by field with the user's
// file, and the RDAP bootstrap (bundled, cached by update-registries, or given).

#include "registries.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace registries {

// What is known about one TLD. Texts match a reply line case-insensitively as substrings;
// "<name>" in a text stands for the queried A-label.
struct TldEntry {
    QString whois;            // host, or host:port; empty: no WHOIS service
    QString query = "<name>"; // the WHOIS query line, without CR LF
    QStringList rdap;         // RDAP base URLs known outside the bootstrap
    QStringList notFound;     // not-found texts: available
    QStringList onHold;       // on hold (redemption, pending delete, ...)
    QStringList registered;   // texts that show a record where the generic rule would not see one
    QStringList limit;        // rate-limit texts
    QStringList refusal;      // the server will not answer this client
    int perServer = 0;        // in flight at once on its WHOIS server; 0: the option's value
    int spacingMs = 0;        // least time between two queries to its WHOIS server
    bool rdap401Registered = false;  // the RDAP server answers 401 for a registered name
    QStringList dns; // the TLD's DNS servers, host or host:port; empty: its NS records
    int dnsRate = 0; // queries a second to one of its DNS servers; 0: the default
    QHash<QString, QString> origins; // field name -> "bundled" or the user file's path
};

// How one domain is asked.
struct Route {
    Method method = Method::Auto; // Rdap or Whois; Auto: no service known
    QString server;               // RDAP base URL (ends with '/'), or the WHOIS host
    quint16 port = 43;            // WHOIS only
    QString query;                // WHOIS only: the query line for this domain
    QString tld;
    const TldEntry* entry = nullptr; // never null once loaded (an empty entry for unlisted TLDs)
    QString origin; // where the server came from: "bootstrap", "bundled", a file path
};

class RegistryData {
  public:
    // Loads the bundled table, the user file (or sources.registriesFile) and the bootstrap.
    // On failure returns nothing and sets *error to a message naming the file and the
    // place (line:column, or the TLD and field).
    static std::optional<RegistryData> load(const DataSources& sources, QString* error);

    // The publication date of the bootstrap in use, as the file gives it.
    QString bootstrapPublication() const;
    // Where the bootstrap in use came from: "bundled", the cache file path, or the given file.
    QString bootstrapOrigin() const;

    // The route for an A-label domain ("example.com") and a method. Auto prefers RDAP.
    Route route(const QString& aceDomain, Method method) const;
    // The entry for a TLD (A-label, lower case, no dot), or an empty one.
    const TldEntry& entry(const QString& tld) const;

    // A readable description of how a TLD or a domain would be asked: RDAP base, WHOIS
    // server and query form, politeness, the texts in use, and where each came from.
    QString describe(const QString& tldOrDomain) const;

    // ${XDG_CACHE_HOME:-~/.cache}/namewick/dns.json
    static QString cachedBootstrapPath();
    // ${XDG_CONFIG_HOME:-~/.config}/namewick/registries.json
    static QString userRegistriesPath();

    struct Data;

  private:
    std::shared_ptr<const Data> d;
};

} // namespace registries
