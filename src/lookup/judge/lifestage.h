// SPDX-License-Identifier: MIT
#pragma once

// Where a name is in its life, and when it can be registered again: a pure function of the
// verdict, the status values and dates of the registry's answer, the lifecycle rules of its
// registry and the time of the answer.

#include "lifecycle.h"
#include "registries.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

namespace registries {

struct LifeFacts {
    QString domain; // the A-label: its rule is looked up only when a release is to be told
    Verdict verdict = Verdict::Unknown;
    // RDAP status values, WHOIS status lines' values and the on-hold line the verdict rests
    // on, as the registry wrote them ("redemption period", "redemptionPeriod", "REDEMPTION").
    QStringList status;
    QString expires;               // "yyyy-MM-ddTHH:mm:ssZ"; empty when not given
    QMap<QString, QString> events; // "last changed", "deletion", ...
};

struct LifeStage {
    QString stage;     // as Result::stage
    QString releases;  // as Result::releases
    QString certainty; // "exact", "estimated", or empty with no date
};

// Available is "released"; unknown, and a taken name whose answer shows no status nor
// expiry, tell nothing. A redemption or quarantine status is "redemption" (before a pending
// delete status, which a registry shows beside it during redemption), then "pending delete",
// then an auto-renew grace status or a past expiry "expired", a status that says reserved
// "reserved", else "registered". A release is predicted only once the paid term is over
// (expired and later), from the rule of the domain's registry; a future "deletion" event is
// the registry's own date.
LifeStage lifeStage(const LifeFacts& facts, const LifecycleRules& rules, const QDateTime& now);

// The stage of a finished result: lifeStage with the result's own facts, the bundled rule of
// its domain and the time now; only a decided answer with a status or an expiry costs more
// than a word. whoisStatus: the WHOIS reply's status values (Details::status).
void setLifeStage(Result& result, const QStringList& whoisStatus, const QDateTime& now);

} // namespace registries
