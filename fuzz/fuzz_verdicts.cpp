// SPDX-License-Identifier: MIT
// Any bytes as a candidate name, as a WHOIS reply, as an RDAP answer (the first byte picks
// the HTTP status) and as an RDAP bootstrap file: none of them crashes; a name that is looked
// up is lower-case letters, digits, hyphens and dots within the length limits;
// and a verdict of "available" always rests on what the server sent: for WHOIS a line of
// the reply that starts with one of the entry's not-found texts, for RDAP a 404 that is no
// HTML page. A rate limit is never an answer.
#include "bootstrap.h"
#include "details.h"
#include "normalise.h"
#include "verdicts.h"

#include <cstdint>
#include <cstdlib>

using namespace registries;

namespace {

const int statuses[] = {200, 404, 429, 401, 403, 400, 500, 503, 301, 0};

const TldEntry& entry() {
    static const TldEntry e = [] {
        TldEntry t;
        t.notFound = {QStringLiteral("No match for \"<name>\"."), QStringLiteral("Status: free"),
                      QStringLiteral("NOT FOUND")};
        t.onHold = {QStringLiteral("Status: redemption")};
        t.registered = {QStringLiteral("Status: connect")};
        t.limit = {QStringLiteral("% Error: 55000000002")};
        t.refusal = {QStringLiteral("Status: invalid")};
        return t;
    }();
    return e;
}

void check(bool condition) {
    if (!condition) std::abort();
}

// A text as the verdict compares texts: simplified, case folded, without accents.
QString folded(const QString& text) {
    QString bare = text.simplified().toCaseFolded().normalized(QString::NormalizationForm_D);
    bare.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    return bare.normalized(QString::NormalizationForm_C);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const NormalisedName normalised = normalise(QString::fromUtf8(bytes));
    if (normalised.error.isEmpty()) {
        check(normalised.ace.size() <= 253 && normalised.ace.contains(u'.'));
        for (QChar c : normalised.ace)
            check((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.');
        check(normalised.ace.endsWith(u'.' + normalised.tld));
    }
    const QString name = QStringLiteral("example.de");

    WhoisReply whois;
    whois.body = bytes;
    const Judgement w = judgeWhois(entry(), name, whois);
    if (w.verdict == Verdict::Available) {
        const QString line = folded(w.matchedLine);
        check(!w.matchedLine.isEmpty());
        bool startsWithText = false;
        for (QString text : entry().notFound)
            startsWithText = startsWithText ||
                             line.startsWith(folded(text.replace(QStringLiteral("<name>"), name)));
        check(startsWithText);
    }
    check(!w.rateLimited || w.verdict == Verdict::Unknown);

    RdapReply rdap;
    rdap.httpStatus = size ? statuses[data[0] % std::size(statuses)] : 0;
    rdap.body = bytes.mid(1);
    rdap.retryAfter = bytes.left(8);
    const Judgement r = judgeRdap(entry(), name, rdap);
    check(r.verdict != Verdict::Available ||
          (rdap.httpStatus == 404 && !rdap.body.trimmed().startsWith('<')));
    check(!r.rateLimited || r.verdict == Verdict::Unknown);

    // The details of either answer: an expiry date only in the one form, and the same as
    // the expiration event.
    for (const Details& d : {whoisDetails(bytes, entry()), rdapDetails(rdap.body)}) {
        check(d.expires.isEmpty() || (d.expires.size() == 20 && d.expires.endsWith(u'Z')));
        check(d.expires == d.events.value(QStringLiteral("expiration")));
    }

    QString error;
    const std::optional<Bootstrap> bootstrap =
        parseBootstrap(bytes, QStringLiteral("fuzz.json"), &error);
    check(bootstrap.has_value() == error.isEmpty());
    if (bootstrap)
        for (const QStringList& bases : bootstrap->bases)
            for (const QString& base : bases)
                check(base.endsWith(u'/') && base.startsWith(u"http"));
    return 0;
}
