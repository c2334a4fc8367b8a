// SPDX-License-Identifier: MIT
#pragma once

// --vary: the common variants of each name. Its plural, the joined and hyphenated forms of
// a name written with a space or a hyphen, the add-ons of resources/variants.json (a
// user's registries.json adds to them under "variants", as it adds TLD sets), and the
// domain hacks where the name's end is a TLD the program can decide (delicious:
// delicio.us).

#include "candidatesource.h"
#include "registrydata.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

struct VariantLists {
    QStringList prefixes;
    QStringList suffixes;
};

// The bundled lists, then the user file's (sources.registriesFile, else the user's
// registries.json when present). Nothing and *error when a file or an entry is malformed.
std::optional<VariantLists> loadVariantLists(const registries::DataSources& sources,
                                             QString* error);

struct NameVariants {
    QStringList names; // each still to get the run's affixes and TLDs
    QStringList hacks; // whole domains, asked as they are
};
// The variants of one name, the name itself first, each once. A name given with a TLD
// ("name.com") keeps it behind every variant. hackTlds: the TLDs a hack may end in.
NameVariants nameVariants(const QString& name, const VariantLists& lists,
                          const QStringList& hackTlds);

// Each name's variants through expand (the run's affixes and TLDs), then its hacks.
class VariedSource : public registries::StackedSource {
  public:
    using Expand = std::function<std::unique_ptr<registries::CandidateSource>(QStringList)>;
    VariedSource(std::unique_ptr<registries::CandidateSource> names, VariantLists lists,
                 QStringList hackTlds, Expand expand);
    bool next(QString& candidate) override;

  private:
    VariantLists lists;
    QStringList hackTlds;
    Expand expand;
    std::unique_ptr<registries::CandidateSource> current;
    QStringList hacks;
    qsizetype hack = 0;
};
