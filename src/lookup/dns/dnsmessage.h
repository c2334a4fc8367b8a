// SPDX-License-Identifier: MIT
#pragma once

// DNS messages as the DNS stage needs them: an NS query, and what an answer to it tells
// about one name. Plain functions over the raw message, so every kind of answer can be
// tested as a table without a server.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace registries {

// What one answer to "NAME NS?" tells.
struct NsAnswer {
    enum Kind {
        Delegated,  // NS records owned by the name: proof of registration
        NoSuchName, // NXDOMAIN: not in the zone, which proves nothing about the registry
        NoEvidence, // anything else; the server may do better another time
        Malformed,  // not a DNS answer we can read
    };
    Kind kind = Malformed;
    int rcode = -1;
    bool authoritative = false; // AA
    bool truncated = false;     // TC
    QStringList nameServers;    // the NS targets owned by the name, lower case, no final dot
    QString why;                // for NoEvidence and Malformed: a short reason
};

// The rcode's mnemonic ("NOERROR", "SERVFAIL", ...), or "rcode N".
QString rcodeText(int rcode);

// A query for the NS records of name (A-labels, no final dot), with an EDNS record offering
// udpSize bytes; recursion desired only when asked for.
QByteArray nsQuery(const QString& name, quint16 id, bool recursionDesired, quint16 udpSize = 1232);

// Reads an answer to an NS query for name. Only NS records owned by the name itself count,
// in the answer or the authority section: a wildcard, a referral to a parent or sibling zone
// and an upward referral are not proof.
NsAnswer readNsAnswer(const QByteArray& message, const QString& name);

} // namespace registries
