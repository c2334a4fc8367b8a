// SPDX-License-Identifier: MIT
#pragma once

// Asks IANA's WHOIS server for the WHOIS server of a TLD that no table lists (a TLD
// delegated after the bundled IANA table was made), keeps each answer in the cache beside
// the cached bootstrap, and asks again for every cached TLD when the registry data is
// updated. Runs on the event loop; a few questions at once, and IANA's server is given up
// as any other is, by the politeness rules, when it stops answering.

#include "politeness.h"
#include "registrydata.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <deque>
#include <map>
#include <optional>

namespace registries {

class WhoisQuery;

// The TLD's WHOIS server from IANA's answer about it: empty when IANA lists none or does
// not know the TLD. Nothing, and *error, when the answer is not one of those.
std::optional<QString> parseIanaAnswer(const QByteArray& answer, const QString& tld,
                                       QString* error);

class IanaReferral : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* defaultServer = "whois.iana.org";
    static constexpr const char* serverVariable = "NAMEWICK_IANA_WHOIS";
    static constexpr int atOnce = 4; // questions out at once
    // The server to ask: $NAMEWICK_IANA_WHOIS (host or host:port) when set, else
    // whois.iana.org. Set but empty: IANA is never asked, and empty is returned.
    static QString server();

    explicit IanaReferral(int timeoutMs = 15000, QObject* parent = nullptr);
    ~IanaReferral() override;

    // Asks about a TLD (lower-case A-label); answered() or failed() follows, never from
    // inside this call. A TLD is asked once per object: later calls repeat the outcome.
    // Once the server is given up, every TLD not yet answered fails with the reason.
    void ask(const QString& tld);
    // Asks again about every TLD in the cache, keeps the new answers there, then sends
    // refreshed(); a TLD that got no answer keeps its old one.
    void refreshCache();

  signals:
    void answered(const QString& tld, const registries::Referral& referral);
    void failed(const QString& tld, const QString& reason);
    void refreshed(bool ok, const QString& message);

  private:
    void scheduleNext();
    void next();
    void queryDone(WhoisQuery* query);
    void settle(QString tld, const std::optional<Referral>& referral, const QString& reason);

    int timeoutMs;
    std::deque<QString> waiting;
    std::map<WhoisQuery*, QString> asking; // the questions in flight, with their TLDs
    Politeness pace{atOnce, 0};
    QString givenUp; // why the server is not asked again, once it is given up
    QElapsedTimer clock;
    QTimer wake; // a question held back by the pace
    bool nextQueued = false;
    QHash<QString, Referral> answers;
    QHash<QString, QString> failures;
    // While refreshing: how many TLDs are left, and what went wrong.
    int refreshLeft = -1;
    int refreshAsked = 0;
    QStringList refreshFailures;
    QString cacheError; // the last failure to write the cache, if any
};

} // namespace registries
