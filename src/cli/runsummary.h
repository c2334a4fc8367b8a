// SPDX-License-Identifier: MIT
#pragma once

// The end of a `namewick check` run: what it decided, counted over every candidate (also
// those --only leaves out), and the one line of it on stderr.

#include "registries.h"
#include "registrydata.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <unordered_map>

struct Tally {
    quint64 available = 0;
    quint64 onHold = 0;
    quint64 reserved = 0;
    quint64 unknown = 0;
    quint64 interrupted = 0; // cut short by the cancel: not checked
    void add(registries::Verdict verdict);
    void add(const registries::Result& result);
    quint64 checked() const { return available + onHold + reserved + unknown; }
};

// "3 min 12 s", "12 s", "1 h 05 min".
QString durationText(qint64 ms);

// "600 checked in 3 min 12 s: 248 available, 28 on hold, 324 reserved, 0 unknown", with
// " (interrupted)" after the time when the run was cut short, and "; 2 interrupted" at
// the end for the candidates it left without an answer.
QString summaryText(const Tally& tally, qint64 ms, bool interrupted);

// The candidates of a run under suffixes that cannot be decided, grouped by why: what a dry
// run tells before anything is asked, and the closing summary after. A suffix's route is
// looked at once.
class Undecided {
  public:
    Undecided(const registries::RegistryData& data, registries::Method method);
    // A candidate as normalise gives it (its A-label form; empty counts nothing), that the
    // rules do not rule out.
    void add(const QString& aceDomain);
    // "23 candidates under .ro and .by cannot be decided: <reason>; they will be unknown",
    // one line a reason; ahead: told before the run (else after it).
    QStringList lines(bool ahead) const;
    // The suffixes a run of --tld's TLDs cannot decide, one line a reason, told before it.
    static QStringList forTlds(const registries::RegistryData& data, registries::Method method,
                               const QStringList& tlds);

  private:
    struct Group {
        registries::Decidability told;
        QStringList suffixes;
        quint64 count = 0;
    };
    struct ViewHash {
        using is_transparent = void;
        size_t operator()(QStringView text) const { return qHash(text); }
    };
    int groupOf(const QString& aceDomain); // -1: decidable
    const registries::RegistryData& data;
    registries::Method method;
    std::unordered_map<QString, int, ViewHash, std::equal_to<>> bySuffix;
    QList<Group> groups;
};

// --only: the verdicts to print, from "available,on hold" (also "on-hold"); nothing and
// *error for a word that is no verdict.
std::optional<QSet<registries::Verdict>> verdictsNamed(const QString& list, QString* error);
