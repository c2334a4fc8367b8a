// SPDX-License-Identifier: MIT
#include "ianareferral.h"

#include "ianatable.h"
#include "queries.h"

#include <QUrl>

namespace registries {

namespace {

// "key:   value" lines of IANA's answer, keys lower-cased.
QString fieldValue(const QString& line, QString* key) {
    const qsizetype colon = line.indexOf(u':');
    // A line without a key leaves *key as the caller passed it, so an empty key there matches no
    // field. Lines starting with % are remarks, even when they hold a colon.
    if (colon <= 0 || line.startsWith(u'%')) return {};
    *key = line.left(colon).trimmed().toLower();
    // Only the first colon splits the line, so a value such as host:43 keeps its port.
    return line.mid(colon + 1).trimmed();
}

} // namespace

std::optional<QString> parseIanaAnswer(const QByteArray& answer, const QString& tld,
                                       QString* error) {
    // The answer may name an internationalised TLD in either form, so both are compared. Without
    // the option, Qt leaves the A-label undecoded for a TLD outside its own whitelist.
    const QString unicode = QUrl::fromAce(tld.toLatin1(), QUrl::IgnoreIDNWhitelist);
    bool aboutTld = false;
    bool noObject = false;
    QString whois;
    for (const QByteArray& raw : answer.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'%') && line.contains(u"returned 0 objects")) noObject = true;
        QString key;
        const QString value = fieldValue(line, &key);
        if (key == u"domain") {
            if (value.compare(tld, Qt::CaseInsensitive) != 0 &&
                value.compare(unicode, Qt::CaseInsensitive) != 0) {
                *error = QStringLiteral("an answer about another name: %1").arg(value);
                return std::nullopt;
            }
            aboutTld = true;
        } else if (key == u"whois" && aboutTld && whois.isEmpty()) {
            // The first whois line after the matching domain line wins; one that comes before it
            // is ignored.
            whois = value.toLower();
        }
    }
    // A matching domain line outweighs a "0 objects" remark. An empty string is a valid outcome
    // here, no server known, while nullopt means the answer could not be used.
    if (!aboutTld) {
        if (noObject) return QString(); // IANA does not know the TLD
        *error = QStringLiteral("answer not recognised");
        return std::nullopt;
    }
    if (!whois.isEmpty() && !isWhoisAddress(whois)) {
        *error = QStringLiteral("\"whois: %1\": not a host name").arg(whois);
        return std::nullopt;
    }
    return whois;
}

QString IanaReferral::server() {
    if (!qEnvironmentVariableIsSet(serverVariable)) return QString::fromLatin1(defaultServer);
    return qEnvironmentVariable(serverVariable).trimmed();
}

IanaReferral::IanaReferral(int timeout, QObject* parent) : QObject(parent), timeoutMs(timeout) {
    clock.start();
    wake.setSingleShot(true);
    connect(&wake, &QTimer::timeout, this, &IanaReferral::next);
}

IanaReferral::~IanaReferral() {
    for (const auto& [query, tld] : asking)
        query->abort();
}

void IanaReferral::ask(const QString& tld) {
    if (answers.contains(tld) || failures.contains(tld)) {
        // The outcome of this object's earlier question, sent as a fresh one would be.
        QMetaObject::invokeMethod(
            this,
            [this, tld] {
                if (answers.contains(tld))
                    emit answered(tld, answers.value(tld));
                else
                    emit failed(tld, failures.value(tld));
            },
            Qt::QueuedConnection);
        return;
    }
    // A TLD already waiting or in flight is not queued twice: the one signal to come serves both
    // callers.
    if (std::find(waiting.begin(), waiting.end(), tld) != waiting.end()) return;
    for (const auto& [query, asked] : asking)
        if (asked == tld) return;
    waiting.push_back(tld);
    scheduleNext();
}

void IanaReferral::scheduleNext() {
    // Started on a later turn of the loop, so that no signal comes from inside ask(), and
    // no question starts from inside the end of another.
    if (nextQueued) return;
    nextQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before next() runs, because a slot called from there may ask() about another
            // TLD and must be able to queue a further turn.
            nextQueued = false;
            next();
        },
        Qt::QueuedConnection);
}

void IanaReferral::next() {
    const QString address = server();
    // Any text here means that nothing is sent in this pass, and each waiting TLD fails with it.
    const QString unusable =
        address.isEmpty() ? QStringLiteral("IANA's WHOIS server is not asked (%1 is empty)")
                                .arg(QLatin1String(serverVariable))
        : !isWhoisAddress(address) ? QStringLiteral("%1=%2: not a host or host:port")
                                         .arg(QLatin1String(serverVariable), address)
                                   : givenUp;
    const QUrl url(QStringLiteral("whois://") + address);
    while (!waiting.empty()) {
        const qint64 now = clock.elapsed();
        // The pace is skipped when nothing will be asked: once given up it returns never, and the
        // waiting TLDs would get no signal.
        if (unusable.isEmpty()) {
            // With four slots and no spacing, six waiting TLDs start four questions in one pass;
            // the other two wait until queryDone() frees a slot and calls scheduleNext().
            const qint64 when = pace.nextStart(now);
            if (when == Politeness::never) return; // a question out ends first
            if (when > now) {
                // A longer wait is cut to maxPaceMs; next() then works out the remainder and sets
                // the timer again.
                wake.start(int(qMin<qint64>(when - now, Politeness::maxPaceMs)));
                return;
            }
        }
        const QString tld = waiting.front();
        // Taken off the queue before settle(), whose signals can reach slots that add to the
        // queue; the loop picks those TLDs up too.
        waiting.pop_front();
        if (!unusable.isEmpty()) {
            settle(tld, std::nullopt, unusable);
            continue;
        }
        auto* query = new WhoisQuery(url.host(), quint16(url.port(43)), tld, timeoutMs, this);
        // Recorded before start(), since queryDone() ignores a query it does not find here.
        asking.emplace(query, tld);
        pace.onStart(now);
        connect(query, &Query::done, this, [this, query] { queryDone(query); });
        query->start();
    }
}

void IanaReferral::queryDone(WhoisQuery* done) {
    const auto it = asking.find(done);
    if (it == asking.end()) return;
    // Copied, because erasing the entry destroys the string it refers to.
    const QString tld = it->second;
    asking.erase(it);
    // The query is still emitting done(), so it may not be deleted here. The deferred deletion
    // also keeps the reply below valid until this function returns.
    done->deleteLater();
    const WhoisReply& reply = done->whoisReply();
    const QString where = QStringLiteral("IANA's WHOIS server %1").arg(server());
    // Each branch that leaves whois without a value sets the reason, and only a complete,
    // non-empty reply is parsed.
    QString reason;
    std::optional<QString> whois;
    if (reply.timedOut)
        reason = QStringLiteral("no answer in time");
    else if (!reply.networkError.isEmpty())
        reason = reply.networkError;
    else if (reply.body.trimmed().isEmpty())
        reason = QStringLiteral("no answer");
    else if (reply.tooLong)
        reason = QStringLiteral("the answer was longer than %1 bytes").arg(maxWhoisReply);
    else
        whois = parseIanaAnswer(reply.body, tld, &reason);
    // Only silence counts towards giving the server up: any text is a reply.
    const bool replied =
        !reply.timedOut && reply.networkError.isEmpty() && !reply.body.trimmed().isEmpty();
    // A reply that cannot be parsed fails its TLD but still counts as an answer for the pace.
    // Silence cuts the pace to one question at a time and spaces the next ones out.
    if (replied)
        pace.onAnswer();
    else
        pace.onFailure(clock.elapsed());
    // Each question is a whole lookup of one attempt. This comes after onAnswer() or onFailure(),
    // because it judges a window of attempts that must include this one.
    pace.onLookupEnd(replied, replied ? 0 : 1);
    if (whois) {
        settle(tld, Referral{*whois, QDateTime::currentDateTimeUtc()}, {});
    } else {
        const QString why = QStringLiteral("%1: %2").arg(where, reason);
        // The first reason is kept: questions still in flight may fail later without replacing it.
        // From then on next() fails the waiting TLDs with it.
        if (pace.givenUp() && givenUp.isEmpty())
            givenUp = why + QStringLiteral(", not asked again in this run");
        settle(tld, std::nullopt, why);
    }
    scheduleNext();
}

// The outcome is stored before any signal goes out, so a slot that calls ask() again gets it
// repeated. At the end of a refresh, refreshed() comes just before the last TLD's own signal.
void IanaReferral::settle(QString tld, const std::optional<Referral>& referral,
                          const QString& reason) {
    if (referral) {
        answers.insert(tld, *referral);
        // A cache that cannot be written costs only a question in a later run.
        QString error;
        if (!mergeReferrals(RegistryData::cachedReferralsPath(), {{tld, *referral}}, &error))
            cacheError = error;
    } else {
        failures.insert(tld, reason);
    }
    if (refreshLeft > 0) {
        if (!referral) refreshFailures << QStringLiteral(".%1: %2").arg(tld, reason);
        if (--refreshLeft == 0) {
            // Reset before the signal, so that a slot may call refreshCache() again and its new
            // count is not overwritten.
            refreshLeft = -1;
            // A failed write makes the refresh fail even when every TLD was answered.
            if (!cacheError.isEmpty()) refreshFailures << cacheError;
            const QString path = RegistryData::cachedReferralsPath();
            if (refreshFailures.isEmpty())
                emit refreshed(true, QStringLiteral("asked IANA again about %1 TLD(s) in %2")
                                         .arg(refreshAsked)
                                         .arg(path));
            else
                emit refreshed(false, QStringLiteral("%1: not every TLD could be asked again: %2")
                                          .arg(path, refreshFailures.join(QStringLiteral("; "))));
        }
    }
    if (referral)
        emit answered(tld, *referral);
    else
        emit failed(tld, reason);
}

void IanaReferral::refreshCache() {
    const QString path = RegistryData::cachedReferralsPath();
    QString error;
    const std::optional<Referrals> cached = readReferrals(path, &error);
    if (!cached || cached->isEmpty()) {
        // A broken cache names no TLD worth asking: it is written anew, empty.
        QString writeError;
        // A readable but empty cache counts as success and is not written; only an unreadable one
        // is.
        const bool ok = cached || mergeReferrals(path, {}, &writeError);
        const QString message =
            cached ? QStringLiteral("no IANA referrals cached in %1").arg(path)
            : ok   ? QStringLiteral("%1; set aside and written anew with no referrals").arg(error)
                   : writeError;
        QMetaObject::invokeMethod(
            this, [this, ok, message] { emit refreshed(ok, message); }, Qt::QueuedConnection);
        return;
    }
    // Set before the first ask(), as settle() counts down from it: with three TLDs cached, the
    // third outcome sends refreshed().
    refreshLeft = refreshAsked = int(cached->size());
    refreshFailures.clear();
    cacheError.clear();
    QStringList tlds = cached->keys();
    tlds.sort();
    for (const QString& tld : std::as_const(tlds)) {
        // Both outcomes are forgotten first, or ask() would repeat the old one without a question.
        // The cache file is left alone until a new answer arrives.
        answers.remove(tld);
        failures.remove(tld);
        ask(tld);
    }
}

} // namespace registries
