// SPDX-License-Identifier: MIT
#pragma once

// The verdict of one reply: pure functions of (table entry, what came back).

#include "registrydata.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace registries {

struct Judgement {
    Verdict verdict = Verdict::Unknown;
    QString reason;
    bool rateLimited = false;      // the server asks us to slow down: retry later, slower
    bool timedOut = false;         // no (complete) answer in time: retry later, slower
    bool connectionFailed = false; // refused, reset or broken off: retry later, slower
    int retryAfterMs = -1;         // the server's own wait (Retry-After), if it gave one
    QString matchedLine;           // WHOIS: the line the verdict rests on
    QStringList rdapStatus;        // RDAP: the domain object's status values
    QJsonObject rdapObject;        // RDAP: the answer as parsed, for the details it carries
};

struct RdapReply {
    int httpStatus = 0; // 0 when no HTTP answer came
    QByteArray contentType;
    QByteArray body;
    QByteArray retryAfter; // the Retry-After header as sent
    QString networkError;  // empty when the exchange completed
    bool brokeOff = false; // the transfer ended early: reset, or fewer bytes than announced
    // Nothing vouches for the body's end (HTTP/1.1 without a Content-Length, or chunked): a
    // transfer cut short may look whole.
    bool endUnsure = false;
    bool timedOut = false;
    QString redirectedTo; // a redirect to another server, not followed
};

// entry: the TLD's table entry; aceDomain: the queried name, lower-case A-labels. The reply
// must come from the TLD's own RDAP server: only then does a 404 mean "not registered".
Judgement judgeRdap(const TldEntry& entry, const QString& aceDomain, const RdapReply& reply);

// The most of a WHOIS reply that is read; a longer one is no whole answer.
inline constexpr qint64 maxWhoisReply = 256 * 1024;

struct WhoisReply {
    QByteArray body;
    QString networkError; // empty when the server closed normally
    bool timedOut = false;
    bool hostNotFound = false; // the name did not resolve: asking again soon will not help
    bool tooLong = false;      // more came than maxWhoisReply: body holds the first part only
};

// Limit and refusal texts match anywhere in a line; not-found, on-hold and registered texts
// match the start of a line. Both sides are compared without regard to case or accents,
// with runs of white space taken as one space. A not-found line is "available" only when
// nothing else in the reply speaks of a record; when a record for the name does, the record
// wins, and when the texts disagree otherwise the verdict is unknown. A line ends at CR, LF
// or CR LF alike.
Judgement judgeWhois(const TldEntry& entry, const QString& aceDomain, const WhoisReply& reply);

// A WHOIS reply as text: UTF-8 as a whole when it is that; else line by line, as some servers
// still send ISO-8859-1, a line that is no UTF-8 read as that.
QString whoisText(const QByteArray& body);

// Calls fn with each line of a reply's text as a view, without its end: a line ends at CR,
// LF or CR LF alike, as servers end them every way.
template <typename Fn> void forEachWhoisLine(QStringView text, Fn&& fn) {
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\r' && c != u'\n') continue;
        fn(text.sliced(from, i - from));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        from = i + 1;
    }
    if (from < text.size()) fn(text.sliced(from));
}

} // namespace registries
