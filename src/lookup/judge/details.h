// SPDX-License-Identifier: MIT
#pragma once

// What a registry's own answer tells beyond the verdict: the expiry date, the registrar
// and the dated events. Pure functions of the reply.

#include "registrydata.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

namespace registries {

struct Details {
    QString expires;               // "yyyy-MM-ddTHH:mm:ssZ"; empty when not given
    QString registrar;             // as the registry names it
    QMap<QString, QString> events; // "registration", "expiration", "last changed", "deletion"
    QStringList status;            // WHOIS only: the values of its status lines, for the stage
};

// The WHOIS lines every TLD's reply is searched for, after the TLD's own keys.
QStringList genericExpiryKeys();
QStringList genericRegistrarKeys();

// An RDAP domain object: its events, and the registrar (the entity with the role
// "registrar", its vCard "fn").
Details rdapDetails(const QByteArray& body);
Details rdapDetails(const QJsonObject& object);

// A WHOIS reply: the first line that starts with one of the keys (the TLD's own first),
// without regard to case; when nothing follows the key on its line, the next line that is
// not blank (a block of the form "Registrar:\n    Name"). Its status lines ("Domain Status:",
// "Status:") give status, each value without the link some registries add.
Details whoisDetails(const QByteArray& reply, const TldEntry& entry);

// A registry's date as "yyyy-MM-ddTHH:mm:ssZ": ISO 8601 with or without a time and a zone
// first, then the forms that read one way only ("20280813", "13-Aug-2028", "2028.08.13",
// "13.08.2028", "2028/08/13"); a date such as "01/02/2028" only in the order the registry
// is known to write (its entry's dateOrder). Empty when it is none of them.
QString normalisedDate(const QString& text, DateOrder order = DateOrder::Unknown);

} // namespace registries
