// SPDX-License-Identifier: MIT
#pragma once

// IANA's data on WHOIS servers: the bundled table of every delegated TLD's port-43 server,
// and the cached answers of IANA's WHOIS server for TLDs the table does not list.

#include "registrydata.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace registries {

struct IanaTable {
    QString date;                  // "as of" date of the table, as its comment gives it
    QHash<QString, QString> whois; // TLD (A-label) -> server; empty: IANA lists none
};

// Reads the tab-separated table: '#' comment lines, a header "tld<TAB>type<TAB>whois",
// then one line per TLD. On failure sets *error to "<fileName>:<line>: <what>".
std::optional<IanaTable> parseIanaTable(const QByteArray& bytes, const QString& fileName,
                                        QString* error);

// The bundled table as the registry data uses it: one TLD's line is found in the text and
// read alone; the whole table is parsed only for a caller that needs all of it.
class IanaTableView {
  public:
    IanaTableView();
    // The table's text, as parseIanaTable reads it (the tests read the bundled one whole).
    explicit IanaTableView(QByteArray bytes);
    // The TLD's server (empty: IANA lists none), or nothing when the table has no line for it.
    std::optional<QString> whois(const QString& tld) const;
    QString date() const; // the "as of" date its comment gives
    const IanaTable& all() const;

  private:
    struct Parsed;
    QByteArray bytes;
    qsizetype bodyFrom = -1; // where the header line begins; -1: there is none
    QString asOf;
    std::shared_ptr<Parsed> parsed;
};

using Referrals = QHash<QString, Referral>;

// The referral cache: {"<tld>": {"whois": "<host or empty>", "asked": "<ISO 8601 UTC>"}}.
std::optional<Referrals> parseReferrals(const QJsonObject& root, const QString& fileName,
                                        QString* error);
QByteArray serialiseReferrals(const Referrals& referrals);

// Reads the cache file; a missing file is an empty cache. Nothing, and *error, when any of
// it is broken, one entry too: only this program writes it, whole, so a bad part means
// something else wrote there and the rest is worth no more; each TLD costs one question.
std::optional<Referrals> readReferrals(const QString& path, QString* error);
// Replaces the cache file atomically (writeCacheFile) with what it holds now plus these
// answers; a broken one is replaced by the answers alone.
bool mergeReferrals(const QString& path, const Referrals& answers, QString* error);

// Whether text is a WHOIS server address as the tables write it: "host" or "host:port".
bool isWhoisAddress(const QString& text);

} // namespace registries
