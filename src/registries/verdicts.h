// SPDX-License-Identifier: MIT
#pragma once

// The verdict of one reply: pure functions of (table entry, what came back).

#include "registrydata.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace registries {

struct Judgement {
    Verdict verdict = Verdict::Unknown;
    QString reason;
    bool rateLimited = false; // worth retrying later, slower
    int retryAfterMs = -1;    // the server's own wait (Retry-After), if it gave one
    QString matchedLine;      // WHOIS: the line the verdict rests on
    QStringList rdapStatus;   // RDAP: the domain object's status values
};

struct RdapReply {
    int httpStatus = 0;       // 0 when no HTTP answer came
    QByteArray contentType;
    QByteArray body;
    QByteArray retryAfter;    // the Retry-After header as sent
    QString networkError;     // empty when the exchange completed
    bool timedOut = false;
};

// entry: the TLD's table entry. The reply must come from the TLD's own RDAP server.
Judgement judgeRdap(const TldEntry& entry, const RdapReply& reply);

struct WhoisReply {
    QByteArray body;
    QString networkError;     // empty when the server closed normally
    bool timedOut = false;
    bool truncated = false;   // the size cap was reached
};

// aceDomain: the queried name, lower-case A-label.
Judgement judgeWhois(const TldEntry& entry, const QString& aceDomain, const WhoisReply& reply);

} // namespace registries
