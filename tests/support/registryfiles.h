// SPDX-License-Identifier: MIT
#pragma once

// Registry data for the tests of the automatic lookup's front ends: table entries that
// send a TLD to a loopback WHOIS peer and decide every verdict by the test's own texts, so
// nothing depends on the bundled table; and a bootstrap that gives none of those TLDs RDAP.

#include "scriptedpeer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Every field of a TLD's entry. A reply line starting "No match for" is available, one
// starting "Status: redemptionPeriod" on hold, "Domain Name: <name>" reserved.
inline QJsonObject whoisEntry(quint16 port) {
    return QJsonObject{
        {"whois", QStringLiteral("127.0.0.1:%1").arg(port)},
        {"query", "<name>"},
        {"notFound", QJsonArray{"No match for"}},
        {"onHold", QJsonArray{"Status: redemptionPeriod"}},
        {"registered", QJsonArray{"Domain Name: <name>"}},
        {"limit", QJsonArray{"Query rate exceeded"}},
        {"refusal", QJsonArray{"Access denied"}},
        {"perServer", 8},
        {"spacingMs", 0},
    };
}

// A bootstrap with one service for a TLD no test uses; published later than any bundled
// one, so that as the cached copy it wins.
inline constexpr char kBootstrapWithoutTestTlds[] =
    "{\"version\": \"1.0\", \"publication\": \"2099-01-01T00:00:00Z\", \"description\": \"tests\", "
    "\"services\": [[[\"example\"], [\"https://127.0.0.1:1/\"]]]}";

// nginx locations of an RDAP server at /rdap/: <name>.json under the page root answers
// /rdap/domain/<name>, any other name gets an RDAP 404 error object.
inline constexpr char kRdapDomainLocations[] = R"(
    location ~ ^/rdap/domain/(?<name>[a-z0-9.-]+)$ {
        default_type application/rdap+json;
        error_page 404 = @rdapnotfound;
        try_files /rdap/$name.json =404;
    }
    location @rdapnotfound {
        default_type application/rdap+json;
        return 404 '{"errorCode": 404, "title": "Not Found", "rdapConformance": ["rdap_level_0"]}';
    }
)";

// A peer's script: the query line, a pause if asked, the reply, the close.
inline ScriptedPeer::Script replyWith(const QByteArray& text, int delayMs = 0) {
    ScriptedPeer::Script s;
    s.readUntil("\r\n");
    if (delayMs > 0) s.waitMs(delayMs);
    return s.send(text).close();
}
