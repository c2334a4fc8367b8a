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
    if (colon <= 0 || line.startsWith(u'%')) return {};
    *key = line.left(colon).trimmed().toLower();
    return line.mid(colon + 1).trimmed();
}

} // namespace

std::optional<QString> parseIanaAnswer(const QByteArray& answer, const QString& tld,
                                       QString* error) {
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
            whois = value.toLower();
        }
    }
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

IanaReferral::IanaReferral(int timeout, QObject* parent) : QObject(parent), timeoutMs(timeout) {}

IanaReferral::~IanaReferral() {
    if (query) query->abort();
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
    if (tld == asking || std::find(waiting.begin(), waiting.end(), tld) != waiting.end()) return;
    waiting.push_back(tld);
    // Started on the next turn of the loop, so that no signal comes from inside ask().
    if (!query) QMetaObject::invokeMethod(this, &IanaReferral::next, Qt::QueuedConnection);
}

void IanaReferral::next() {
    if (query || waiting.empty()) return;
    asking = waiting.front();
    waiting.pop_front();
    const QString address = server();
    const QUrl url(QStringLiteral("whois://") + address);
    if (address.isEmpty() || !isWhoisAddress(address)) {
        settle(asking, std::nullopt,
               address.isEmpty() ? QStringLiteral("IANA's WHOIS server is not asked (%1 is empty)")
                                       .arg(QLatin1String(serverVariable))
                                 : QStringLiteral("%1=%2: not a host or host:port")
                                       .arg(QLatin1String(serverVariable), address));
        return;
    }
    query = new WhoisQuery(url.host(), quint16(url.port(43)), asking, timeoutMs, this);
    connect(query, &Query::done, this, &IanaReferral::queryDone);
    query->start();
}

void IanaReferral::queryDone() {
    WhoisQuery* done = query;
    query = nullptr;
    done->deleteLater();
    const WhoisReply& reply = done->whoisReply();
    const QString where = QStringLiteral("IANA's WHOIS server %1").arg(server());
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
        whois = parseIanaAnswer(reply.body, asking, &reason);
    if (whois)
        settle(asking, Referral{*whois, QDateTime::currentDateTimeUtc()}, {});
    else
        settle(asking, std::nullopt, QStringLiteral("%1: %2").arg(where, reason));
}

void IanaReferral::settle(QString tld, const std::optional<Referral>& referral,
                          const QString& reason) {
    asking.clear();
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
            refreshLeft = -1;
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
    next();
}

void IanaReferral::refreshCache() {
    const QString path = RegistryData::cachedReferralsPath();
    QString error;
    const std::optional<Referrals> cached = readReferrals(path, &error);
    if (!cached || cached->isEmpty()) {
        // A broken cache names no TLD worth asking: it is written anew, empty.
        QString writeError;
        const bool ok = cached || mergeReferrals(path, {}, &writeError);
        const QString message =
            cached ? QStringLiteral("no IANA referrals cached in %1").arg(path)
            : ok   ? QStringLiteral("%1; set aside and written anew with no referrals").arg(error)
                   : writeError;
        QMetaObject::invokeMethod(
            this, [this, ok, message] { emit refreshed(ok, message); }, Qt::QueuedConnection);
        return;
    }
    refreshLeft = refreshAsked = int(cached->size());
    refreshFailures.clear();
    cacheError.clear();
    QStringList tlds = cached->keys();
    tlds.sort();
    for (const QString& tld : std::as_const(tlds)) {
        answers.remove(tld);
        failures.remove(tld);
        ask(tld);
    }
}

} // namespace registries
