// SPDX-License-Identifier: MIT
#pragma once

// The DNS stage of the pipeline: asks a TLD's authoritative servers (recursion not desired)
// for a candidate's NS records. A referral, NS records owned by the candidate, proves it
// registered; everything else (NXDOMAIN included) is no evidence and the registry is asked
// as before. A name the stage cannot answer within its deadline is handed on undecided.
// Runs on the event loop; destroying the stage drops every pending answer.

#include "registrydata.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace registries {

class AresChannel;
class DnsPace;

struct DnsVerdict {
    bool delegated = false;
    QStringList nameServers; // the candidate's NS records, when delegated
    QString server;          // the server that told, when delegated
    QStringList asked;       // every server asked, in order
    QString why;             // when not delegated: what the last server said, or why none was
};

class DnsStage : public QObject {
  public:
    static constexpr double defaultRate = 50; // queries a second to one server
    static constexpr int maxTimeoutMs = 3000; // per query; a DNS server answers in ms or not
    static constexpr int attempts = 2;        // servers asked for one name at most
    static constexpr int giveUpAfter = 5;     // failures in a row before a server is dropped
    static constexpr int maxServersPerTld = 16;
    // Queries out at once to one server, whatever the rate: a burst beyond what its
    // socket holds is dropped.
    static constexpr int maxInFlightPerServer = 64;
    // A wildcard check without an answer is tried again after this many time-outs.
    static constexpr int reprobeAfterTimeouts = 4;

    // options.dnsServer, when set, takes every query (recursion desired); options.dnsRate,
    // when above 0, is the rate of every server, else the table's dnsRate or defaultRate.
    DnsStage(const RegistryData& data, const Options& options, QObject* parent = nullptr);
    ~DnsStage() override;

    // Makes the pace of one server ("address:port", "[v6]:port"): perSecond its rate, limit
    // the queries the stage keeps out to it at most, wake what dispatches again when the pace
    // told DnsPace::untilWoken (called from the event loop, never inside a call to the pace,
    // and not after the stage is gone; context: the stage).
    using PaceMaker =
        std::function<std::unique_ptr<DnsPace>(const QString& server, double perSecond, int limit,
                                               QObject* context, std::function<void()> wake)>;
    // Paces from elsewhere (a budget shared with other runs), for the servers found from now
    // on; unset: each server's own RatePace.
    void setPaces(PaceMaker make) { paceMaker = std::move(make); }

    // Why a --dns-server value cannot be used, or empty.
    static QString serverError(const QString& address);

    using Done = std::function<void(const DnsVerdict& verdict)>;
    // Asks about an A-label domain; done comes later, from the event loop, exactly once
    // (unless the stage is destroyed first), at the latest deadlineMs() after this call.
    void ask(const QString& aceDomain, Done done);
    // How long one name may wait for its answer, from ask(): the candidate's deadline, so
    // that a slow DNS stage never holds a name longer than a registry would.
    int deadlineMs() const { return budgetMs; }

    // Queries sent so far (over UDP and TCP), for tests and the benchmark.
    quint64 queriesSent() const { return sent; }

  private:
    struct Target;
    struct Zone;
    // One name's question, shared by the queue, the query in flight and the deadline.
    struct Ask {
        QString name;
        Done done;
        DnsVerdict verdict;
        std::vector<Target*> tried;
        bool probe = false; // the zone's wildcard check, not a candidate
        bool whole = false; // a whole answer came (NOERROR or NXDOMAIN from a server of the zone)
        bool handedOn = false; // done is called (or queued): whatever comes later is dropped
        qint64 lateAtMs = -1;  // when it is handed on without an answer; -1 (probe) never
    };
    using AskPtr = std::shared_ptr<Ask>;

    Zone& zoneFor(QStringView tld);
    void findServers(Zone& zone);
    void addTarget(Zone& zone, const QString& label, const QHostAddress& address, quint16 port,
                   double rate);
    void serversFound(Zone& zone);
    void startProbe(Zone& zone);
    void probed(Zone& zone, const Ask& probe);
    void scheduleDispatch();
    void dispatch();
    void send(Zone& zone, Target& target, AskPtr ask, bool overTcp);
    void answered(Zone& zone, Target& target, AskPtr ask, bool overTcp, int status,
                  const QByteArray& answer);
    void retryOrGiveUp(Zone& zone, AskPtr ask);
    void finish(Zone& zone, AskPtr ask);
    void handOn(AskPtr ask);
    void handOnLate();
    AresChannel& systemChannel();

    const RegistryData data;
    const Options options;
    const int timeoutMs;
    const int budgetMs;
    bool recursive = false;
    std::map<QString, std::unique_ptr<Zone>, std::less<>> zones; // by TLD
    std::optional<std::pair<QHostAddress, quint16>> resolver;    // options.dnsServer
    std::map<QString, std::unique_ptr<Target>> targets;          // by address and port, shared
    std::unique_ptr<AresChannel> system;
    PaceMaker paceMaker;
    bool dispatchQueued = false;
    std::vector<AskPtr> finished; // to be handed on, in the next turn of the event loop
    // Every name not yet handed on, in the order asked: their deadlines come in that order.
    std::deque<AskPtr> byDeadline;
    QTimer late;
    QTimer wake;
    QElapsedTimer clock;
    quint64 sent = 0;
};

} // namespace registries
