// SPDX-License-Identifier: MIT
#pragma once

// --tld: TLDs and named sets of them. The bundled sets are data (resources/tldsets.json); a
// user's registries.json adds or replaces sets under "sets":
//   "sets": {"mine": ["com", "io", "dev"]}
// A field of --tld that names a set stands for its TLDs; any other field is one TLD, with
// or without its dot (".tech" is the TLD even where a set is called "tech"). A field that
// no source knows as a TLD and that is a slip away from a set's name is refused with the
// set offered, not sent to IANA as a TLD of its own.

#include "registrydata.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct TldSet {
    QString name;
    QString description;
    QStringList tlds; // A-labels without the dot
    QString origin;   // "bundled" or the user file's path
};

class TldSets {
  public:
    // The bundled sets, then those of the user's file (sources.registriesFile, else the
    // user's registries.json when present). Rule sets take their TLDs from data: only those
    // the program can decide. Nothing and *error when a file or a set is malformed.
    static std::optional<TldSets> load(const registries::DataSources& sources,
                                       const registries::RegistryData& data, QString* error);

    const QList<TldSet>& sets() const { return list; }
    const TldSet* find(const QString& name) const;

    // The suffix fields (".com", ...) for a --tld value, in the order given, each once;
    // nothing and *error for a field that is neither a set nor a TLD.
    std::optional<QStringList> suffixes(const QString& value, QString* error) const;

    // What `namewick registry --sets` prints.
    QString listing() const;

  private:
    QList<TldSet> list;
    registries::RegistryData data;   // which TLDs exist, for a field that names no set
    QHash<QString, qsizetype> index; // where each name is in list
};

// Whether the registry data would ask someone about names under tld.
bool canDecide(const registries::RegistryData& data, const QString& tld);
