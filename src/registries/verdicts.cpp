// SPDX-License-Identifier: MIT
#include "verdicts.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace registries {

namespace {

// Texts that mean the same on any server. Words such as "limit" or "excessive querying"
// are not among them: terms-of-use notices in ordinary replies are full of them.
const QStringList genericLimit = {
    QStringLiteral("rate limit exceeded"),
    QStringLiteral("query rate limit exceeded"),
    QStringLiteral("limit exceeded"),
    QStringLiteral("too many requests"),
    QStringLiteral("too many connections"),
    QStringLiteral("you have exceeded your quota of queries"),
    QStringLiteral("you have exceeded this limit"),
    QStringLiteral("the number of requests per client per time interval is restricted"),
    QStringLiteral("exceeded allowed connection rate"),
    QStringLiteral("the query frequency too fast"),
    QStringLiteral("ip address has reached rate limit"),
    QStringLiteral("please go away for"),
    QStringLiteral("looup quota exceeded"),
    QStringLiteral("quota exceeded"),
};
// Searched after the limit texts and together with the entry's own refusal texts, anywhere in a
// line. A hit gives Unknown with the reason "refused", not a statement about the name.
const QStringList genericRefusal = {
    QStringLiteral("TLD is not supported."),
    QStringLiteral("Requests of this client are not permitted"),
    QStringLiteral("You are not allowed to connect"),
};
// EPP status values in a record that mean the name is neither free nor simply taken.
const QStringList genericOnHold = {
    QStringLiteral("Domain Status: redemptionPeriod"),
    QStringLiteral("Domain Status: pendingDelete"),
    QStringLiteral("Domain Status: clientHold"),
    QStringLiteral("Domain Status: serverHold"),
};
// RDAP spells these values with spaces, unlike the EPP forms above. Each is compared with a whole
// status value in lower case, so entries here must be lower case too.
const QStringList rdapOnHold = {
    QStringLiteral("redemption period"), QStringLiteral("pending delete"),
    QStringLiteral("client hold"),       QStringLiteral("server hold"),
    QStringLiteral("inactive"),
};

// Applies to the reason text; matchedLine keeps the full line.
constexpr int maxReasonLine = 120;

// Both the texts and the reply lines pass through this, so case and runs of blanks cannot spoil a
// match: "Domain Status:   clientHold" becomes "domain status: clienthold" on either side.
QString simplified(const QString& text) {
    return text.simplified().toCaseFolded();
}

// The two lists run in step: an index found in folded is used to fetch the original line from
// lines, so both must grow together.
struct Reply {
    QStringList lines;  // as sent, without line ends
    QStringList folded; // simplified and case-folded, for matching
};

// Splits at LF, and trimming removes the CR. Blank lines stay in, which matters to findRecord when
// it looks at the line right after a key.
Reply splitLines(const QByteArray& body) {
    Reply reply;
    for (const QByteArray& raw : body.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        reply.lines << line;
        reply.folded << simplified(line);
    }
    return reply;
}

// Limit and refusal texts may stand anywhere in a line. Texts that decide about the name must open
// it, so the same words further along in a notice do not count.
enum class Match { Anywhere, LineStart };

// The index of the first line a text matches, or -1.
qsizetype findLine(const Reply& reply, const QStringList& texts, const QString& aceDomain,
                   Match how) {
    for (const QString& text : texts) {
        // Works on a copy because replace() changes the string in place. "No match for <name>"
        // asked for example.com becomes "no match for example.com".
        const QString needle =
            simplified(QString(text).replace(QStringLiteral("<name>"), aceDomain));
        for (qsizetype i = 0; i < reply.folded.size(); ++i) {
            const QString& line = reply.folded.at(i);
            if (how == Match::LineStart ? line.startsWith(needle) : line.contains(needle)) return i;
        }
    }
    return -1;
}

// A record for the queried name: a line "<something with domain>: <name>" (also
// "[Domain Name] <name>"), or the key alone with the name on the next line.
qsizetype findRecord(const Reply& reply, const QString& aceDomain) {
    // Runs on folded lines, hence the lower-case "domain". "domain name: example.com" and "[domain
    // name] example.com" both capture "example.com" as group 2. "domain status: ok" fits as well,
    // but its value is not the name, so the search goes on.
    static const QRegularExpression keyValue(
        QStringLiteral(R"(^\[?([^\]:]*domain[^\]:]*)(?:\]|:)\s*(.*)$)"));
    // A server may print an internationalised name in Unicode instead of the A-label that was
    // asked, so either form is accepted.
    const QString unicode = QUrl::fromAce(aceDomain.toLatin1());
    const auto isName = [&](QString value) {
        // Takes the first word and drops a root dot: "example.com. (active)" is compared as
        // "example.com".
        value = value.section(u' ', 0, 0);
        if (value.endsWith(u'.')) value.chop(1);
        return value == aceDomain || value == simplified(unicode);
    };
    for (qsizetype i = 0; i < reply.folded.size(); ++i) {
        const QRegularExpressionMatch m = keyValue.match(reply.folded.at(i));
        if (!m.hasMatch()) continue;
        const QString value = m.captured(2);
        if (isName(value) ||
            (value.isEmpty() && i + 1 < reply.folded.size() && isName(reply.folded.at(i + 1))))
            return i;
    }
    return -1;
}

QString quoted(const QString& line) {
    return line.size() > maxReasonLine ? line.left(maxReasonLine) + QStringLiteral("...") : line;
}

// A line of -1 means no line was matched. Otherwise the reason becomes, for example, "not found:
// No match for EXAMPLE.COM".
Judgement judged(Verdict verdict, const QString& reason, const Reply& reply, qsizetype line) {
    Judgement j;
    j.verdict = verdict;
    j.matchedLine = line >= 0 ? reply.lines.at(line) : QString();
    j.reason =
        j.matchedLine.isEmpty() ? reason : reason + QStringLiteral(": ") + quoted(j.matchedLine);
    return j;
}

// Retry-After is a number of seconds or an HTTP date.
int retryAfterMs(const QByteArray& header) {
    bool isNumber = false;
    const qint64 seconds = header.trimmed().toLongLong(&isNumber);
    // The cap comes before the multiplication so the result fits an int: "120" gives 120000, and
    // anything above 2147483 seconds gives 2147483000. A negative number counts as no wait given,
    // -1.
    if (isNumber) return seconds >= 0 ? int(qMin(seconds, qint64(INT_MAX / 1000)) * 1000) : -1;
    // An HTTP date ends in "GMT", which Qt's RFC 2822 reading does not take for +0000.
    QString date = QString::fromLatin1(header.trimmed());
    if (date.endsWith(QStringLiteral(" GMT"))) date = date.chopped(3) + QStringLiteral("+0000");
    const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!when.isValid()) return -1;
    // A date already past gives 0, retry at once, which differs from the -1 for an unreadable
    // header.
    return int(qBound(qint64(0), QDateTime::currentDateTimeUtc().msecsTo(when), qint64(INT_MAX)));
}

// The second test catches pages sent with a wrong or missing content type; no JSON text starts
// with '<'.
bool isHtml(const RdapReply& reply) {
    return reply.contentType.toLower().startsWith("text/html") ||
           reply.body.trimmed().startsWith('<');
}

} // namespace

Judgement judgeWhois(const TldEntry& entry, const QString& aceDomain, const WhoisReply& whois) {
    Judgement j;
    // A timeout with some text received goes on, since that text may still name a rate limit or a
    // refusal.
    if (whois.timedOut && whois.body.isEmpty()) {
        j.timedOut = true;
        j.reason = QStringLiteral("no answer in time");
        return j;
    }
    if (whois.body.trimmed().isEmpty()) {
        j.reason = whois.networkError.isEmpty() ? QStringLiteral("no answer") : whois.networkError;
        // A reset ends like an orderly close here: either way the server said nothing.
        j.connectionFailed = !whois.hostNotFound;
        return j;
    }
    const Reply reply = splitLines(whois.body);
    // Limits first: some throttled replies also carry a not-found line.
    qsizetype line = findLine(reply, entry.limit + genericLimit, aceDomain, Match::Anywhere);
    if (line >= 0) {
        j = judged(Verdict::Unknown, QStringLiteral("rate limited"), reply, line);
        j.rateLimited = true;
        return j;
    }
    if ((line = findLine(reply, entry.refusal + genericRefusal, aceDomain, Match::Anywhere)) >= 0)
        return judged(Verdict::Unknown, QStringLiteral("refused"), reply, line);
    // Partial text is not searched for a verdict, for the same reason as the broken-off answer
    // below.
    if (whois.timedOut) {
        j.timedOut = true;
        j.reason = QStringLiteral("the answer did not end in time");
        return j;
    }
    // Half an answer is no answer: a cut-off record may still look like a free name.
    if (!whois.networkError.isEmpty()) {
        j.reason = QStringLiteral("the answer broke off: ") + whois.networkError;
        j.connectionFailed = true;
        return j;
    }
    // There is no generic list here: a TLD whose entry has no not-found texts cannot come out as
    // Available.
    if ((line = findLine(reply, entry.notFound, aceDomain, Match::LineStart)) >= 0)
        return judged(Verdict::Available, QStringLiteral("not found"), reply, line);
    // Must come before the record search: a held name usually has a normal record too and would be
    // reported as plainly registered.
    if ((line = findLine(reply, entry.onHold + genericOnHold, aceDomain, Match::LineStart)) >= 0)
        return judged(Verdict::OnHold, QStringLiteral("on hold"), reply, line);
    line = findLine(reply, entry.registered, aceDomain, Match::LineStart);
    if (line < 0) line = findRecord(reply, aceDomain);
    if (line >= 0) return judged(Verdict::Reserved, QStringLiteral("registered"), reply, line);
    return judged(Verdict::Unknown, QStringLiteral("reply not recognised"), reply, -1);
}

Judgement judgeRdap(const TldEntry& entry, const QString& aceDomain, const RdapReply& reply) {
    Judgement j;
    const int status = reply.httpStatus;
    // Returns j as it stands, so the verdict and flags must be set before the call. With status
    // 429 the reason reads "rate limited (429)"; with 0 the number is left out.
    const auto done = [&](const QString& reason) {
        j.reason = status ? QStringLiteral("%1 (%2)").arg(reason).arg(status) : reason;
        return j;
    };
    if (reply.timedOut) {
        j.timedOut = true;
        return done(QStringLiteral("no answer in time"));
    }
    if (status == 429) {
        j.rateLimited = true;
        j.retryAfterMs = retryAfterMs(reply.retryAfter);
        return done(QStringLiteral("rate limited"));
    }
    if (status == 0)
        return done(reply.networkError.isEmpty() ? QStringLiteral("no answer")
                                                 : reply.networkError);
    // An error outranks the status, so a 404 counts as available only when networkError is empty.
    if (!reply.networkError.isEmpty())
        return done(reply.networkError); // e.g. the size cap cut the body
    // Has to precede the general 401 case below, which would answer "not permitted" with an
    // Unknown verdict.
    if (status == 401 && entry.rdap401Registered) {
        j.verdict = Verdict::Reserved;
        return done(QStringLiteral("registered"));
    }
    if (status != 200 && status != 404) {
        if (status == 401 || status == 403) return done(QStringLiteral("not permitted"));
        if (status == 400) return done(QStringLiteral("query refused as malformed"));
        if (status >= 500) return done(QStringLiteral("server error"));
        if (status >= 300 && status < 400) return done(QStringLiteral("redirect not followed"));
        return done(QStringLiteral("unexpected answer"));
    }
    // Checked for 404 as well as 200: a web server's own error page says nothing about the name.
    if (isHtml(reply)) return done(QStringLiteral("an HTML page, not an RDAP answer"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &error);
    if (status == 404) {
        // No body at all is an RDAP 404 too; anything else must at least be JSON.
        if (!reply.body.trimmed().isEmpty() && !document.isObject())
            return done(QStringLiteral("not an RDAP answer"));
        j.verdict = Verdict::Available;
        return done(QStringLiteral("not found"));
    }
    // A 200 whose body is not JSON gives an empty object here and fails the class name test.
    const QJsonObject object = document.object();
    if (object.value(u"objectClassName").toString() != u"domain")
        return done(QStringLiteral("not an RDAP domain object"));
    // Case and a root dot are ignored. An object without ldhName is accepted; one with a different
    // name is not taken as an answer.
    QString ldhName = object.value(u"ldhName").toString().toLower();
    if (ldhName.endsWith(u'.')) ldhName.chop(1);
    if (!ldhName.isEmpty() && ldhName != aceDomain)
        return done(QStringLiteral("an answer about another name: %1").arg(ldhName));
    // Collected in full before the search, so rdapStatus is complete even when the first value
    // already means on hold.
    for (const QJsonValue& value : object.value(u"status").toArray())
        j.rdapStatus << value.toString();
    for (const QString& s : std::as_const(j.rdapStatus)) {
        if (rdapOnHold.contains(s.toLower())) {
            j.verdict = Verdict::OnHold;
            return done(QStringLiteral("on hold: %1").arg(s));
        }
    }
    j.verdict = Verdict::Reserved;
    return done(QStringLiteral("registered"));
}

} // namespace registries
