// SPDX-License-Identifier: MIT
#pragma once

// The options of `namewick check` for exploring names and for what a run prints: --pattern,
// --tld, --min-length, --max-length, --dry-run, --only, --quiet and --yes; the candidates
// they make, and the questions asked before a run.

#include "candidatesource.h"
#include "commandoptions.h"
#include "namepattern.h"
#include "registrydata.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

// More candidates than this want --yes.
inline constexpr quint64 kCandidatesWithoutYes = 1000000;

struct ExploreSetup {
    std::optional<NamePattern> pattern;
    QString tlds; // --tld as given; empty: not given
    int minLength = 0;
    int maxLength = std::numeric_limits<int>::max();
    bool dryRun = false;
    bool vary = false; // --vary: each name's common variants
    bool quiet = false;
    bool yes = false;
    std::optional<QSet<registries::Verdict>> only;
    bool printed(registries::Verdict verdict) const { return !only || only->contains(verdict); }
};

// --pattern, --tld, --min-length, --max-length, --dry-run, --only, --quiet and --yes, read
// into setup.
CommandOptions exploreOptions(ExploreSetup& setup);
// The usage error of explore options that do not go together, or empty.
QString exploreSetupError(const ExploreSetup& setup);

// The candidates of a run from its names: warned about names with a TLD when something is
// added behind them, then names x prefixes x suffixes x TLDs, then the length filter (a
// pattern makes only names of the lengths it can let through). count is their number when
// known beforehand (saturated at the largest quint64), else nothing.
// On failure error says why, and usage whether it is the command line's fault (a --tld
// field that is no TLD) rather than a file's (a malformed set).
struct Candidates {
    std::unique_ptr<registries::CandidateSource> source;
    std::optional<quint64> count;
    QStringList tlds; // what --tld puts behind every name, A-labels without the dot
};
std::optional<Candidates>
exploreCandidates(std::unique_ptr<registries::CandidateSource> names, const QString& prefixes,
                  const QString& suffixes, const ExploreSetup& setup,
                  const registries::DataSources& sources, const registries::RegistryData& data,
                  const std::function<void(const QString&)>& warn, QString& error, bool& usage);

// Before a run of count candidates: true to go on. Over the limit without --yes it asks on
// a terminal, or says why it stops.
bool confirmCount(quint64 count, const ExploreSetup& setup);

// --dry-run: writes each candidate as a line to out and, unless --quiet, their count to
// stderr: before the first when exploreCandidates knew it (source is what it made), else
// after the last. Returns the exit status.
// seen, when given, hears of each candidate written.
int dryRun(registries::CandidateSource& source, QIODevice& out, const ExploreSetup& setup,
           const std::function<void(const QString&)>& seen = {});
