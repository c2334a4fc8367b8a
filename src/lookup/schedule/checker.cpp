// SPDX-License-Identifier: MIT
#include "checker.h"

#include "budget.h"
#include "details.h"
#include "dnspace.h"
#include "dnsstage.h"
#include "ianareferral.h"
#include "lifestage.h"
#include "normalise.h"
#include "politeness.h"
#include "queries.h"
#include "registrable.h"
#include "retrypolicy.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

namespace registries {

namespace {

constexpr int progressIntervalMs = 100;
// Candidates read in one turn of the event loop, so a long run of names that end without a
// lookup does not hold the loop up.
constexpr int admitPerTurn = 1024;
// How far back the rate of the progress looks.
constexpr qint64 recentRateMs = 10000;
// How much of a reply a result keeps: the reorder window may hold many results at once.
constexpr qsizetype maxKeptReply = 64 * 1024;
// Results held this long behind one undecided candidate: the progress names it, so that
// an output that stands still is never left unexplained; then again every second.
constexpr int holdNoticeMs = 2000;
constexpr int holdNoticeAgainMs = 1000;

std::optional<QUrl> proxyUrl(const QString& proxy) {
    const QUrl url(QStringLiteral("http://") + proxy, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.port() <= 0 || !url.path().isEmpty())
        return std::nullopt;
    return url;
}

struct Job {
    quint64 index = 0;
    QString candidate;
    QString ace;
    Route route;
    int attempt = 0;
    int unanswered = 0;       // attempts that got no reply at all, for the give-up rule
    qint64 firstStartMs = -1; // the deadline counts from here
    qint64 notBeforeMs = 0;   // a retry waits until then
    QString lastReason;       // why the last attempt failed, for a deadline that ends a wait
    QString rdapFailure;      // why RDAP gave no answer, when WHOIS is asked after it
};

struct Server {
    Server(int limit, qint64 spacingMs) : pace(limit, spacingMs) {}
    QString name; // for reasons: the host, or the RDAP base URL
    Politeness pace;
    // With a budget held for more runs: a start needs its grant too. Null: this run's own.
    std::unique_ptr<Budget::Share> share;
    QString givenUp; // why its remaining lookups are not sent; empty while it is asked
    std::deque<Job> queue;
    std::vector<Job> retries; // each waits for its own time, and goes before the queue
    std::unique_ptr<Clock::Alarm> wake;
    qint64 wakeAtMs = -1;
};

// The route of every name below one suffix, and its server (null when there is no service).
struct SuffixRoute {
    Route route; // without a query line: that is the name's own
    Server* server = nullptr;
};

// Looked up by a view of the candidate's own text, so that finding a suffix allocates nothing.
struct SuffixHash {
    using is_transparent = void;
    size_t operator()(QStringView suffix) const { return qHash(suffix); }
};
using SuffixRoutes = std::unordered_map<QString, SuffixRoute, SuffixHash, std::equal_to<>>;

QString noServiceReason(Method method, const QString& tld) {
    const QString service = method == Method::Rdap    ? QStringLiteral("RDAP service")
                            : method == Method::Whois ? QStringLiteral("WHOIS server")
                                                      : QStringLiteral("registry service");
    return QStringLiteral("no %1 known for .%2").arg(service, tld);
}

Result resultFor(const Job& job) {
    Result result;
    result.index = job.index;
    result.candidate = job.candidate;
    result.ace = job.ace;
    return result;
}

// A TLD whose WHOIS answers tell neither way: the query would spend a slot of a server and
// still end unknown, so it is not sent.
Result notAsked(const Job& job) {
    Result result = resultFor(job);
    result.reason = QStringLiteral("not asked: .%1 cannot be decided: %2")
                        .arg(job.route.key, job.route.entry->tellsNeither);
    return result;
}

// The server said nothing at all: nothing came in time, the connection was refused or
// reset, no HTTP status came, a WHOIS server closed without a word. A limit text, an
// error page or a reply no table knows is a reply: only silence counts towards giving a
// server up.
bool gotNoReply(const Judgement& judgement, const Query& query, Via via) {
    if (judgement.timedOut || judgement.connectionFailed) return true;
    if (judgement.verdict != Verdict::Unknown || judgement.rateLimited) return false;
    return via == Via::Rdap ? query.httpStatus() == 0
                            : QByteArrayView(query.body()).trimmed().isEmpty();
}

AttemptEnd attemptEnd(const Judgement& judgement) {
    return judgement.rateLimited        ? AttemptEnd::RateLimited
           : judgement.timedOut         ? AttemptEnd::TimedOut
           : judgement.connectionFailed ? AttemptEnd::ConnectionFailed
                                        : AttemptEnd::Answered;
}

// Results decided and not yet handed on in input order, by candidate number from the next to
// hand on: a ring of slots that grows to the widest span seen (the look-ahead bounds it), so
// holding a result and releasing it allocate nothing and cost no tree.
class HeldResults {
  public:
    bool empty() const { return count == 0; }
    std::size_t size() const { return count; }
    // result.index is at least that of every result taken before.
    void put(Result result) {
        const quint64 index = result.index;
        if (index - from >= cells.size()) grow(index - from + 1);
        std::optional<Result>& slot = cells[index & (cells.size() - 1)];
        if (!slot) ++count;
        slot = std::move(result);
    }
    // The result of the next candidate, when it is decided: moved into out, and the next
    // one is then the one after.
    bool takeNext(Result& out) {
        if (count == 0) return false;
        std::optional<Result>& slot = cells[from & (cells.size() - 1)];
        if (!slot) return false;
        out = std::move(*slot);
        slot.reset();
        ++from;
        --count;
        return true;
    }
    // Every held result, in input order; the ring is left empty.
    std::vector<Result> takeAll() {
        std::vector<Result> all;
        all.reserve(count);
        for (quint64 i = from; count > 0 && i - from < cells.size(); ++i) {
            std::optional<Result>& slot = cells[i & (cells.size() - 1)];
            if (!slot) continue;
            all.push_back(std::move(*slot));
            slot.reset();
            --count;
        }
        return all;
    }

  private:
    void grow(quint64 span) {
        std::size_t size = qMax<std::size_t>(64, cells.size());
        while (size < span)
            size *= 2;
        std::vector<std::optional<Result>> bigger(size);
        for (quint64 i = from; i - from < cells.size(); ++i)
            if (std::optional<Result>& slot = cells[i & (cells.size() - 1)])
                bigger[i & (size - 1)] = std::move(slot);
        cells.swap(bigger);
    }

    std::vector<std::optional<Result>> cells; // a power of two of them, or none
    quint64 from = 0;                         // the next candidate to hand on
    std::size_t count = 0;
};

} // namespace

class Checker::Run : public QObject {
  public:
    Run(Checker& owner, const RegistryData& data, const Options& options, Clock& clock,
        std::shared_ptr<Budget> budget, std::unique_ptr<CandidateSource> source);
    void pump();
    // Stops at once. Gives what is still to hand on, in input order: the results decided
    // but held, and in their places the candidates read but not decided, as interrupted.
    std::vector<Result> cancel();

  private:
    struct Active {
        Job job;
        Server* server;
    };
    void schedulePump();
    void admit();
    // Lookups that could start now on the servers known so far: while the free slots are
    // more than these, reading further may find work for another server.
    int claimedSlots() const;
    // A valid candidate DNS did not decide: IANA is asked first for a TLD no source knows, a
    // TLD without service ends it, else it enters its server's queue. True when it took a
    // free slot there.
    bool route(Job job);
    // Where every job enters a server's queue.
    void enqueue(Job job);
    // The route of a valid candidate and its server, the same for every name below its suffix.
    const SuffixRoute& routeFor(const QString& ace);
    SuffixRoute routeOf(const QString& ace); // made anew
    void dnsDone(Job job, const DnsVerdict& verdict);
    void dispatch();
    void dispatch(Server& server);
    void dispatchWaiting(Server& server);
    void drainGivenUp(Server& server); // its waiting candidates end with the reason why
    void wakeAt(Server& server, qint64 when);
    // The budget's grant for the next start on a server that has one: false when it has
    // none yet (it wakes the run then), or can give none (the server is given up with why).
    bool granted(Server& server, qint64 now);
    void startQuery(Server& server, Job job);
    void queryDone(Query* query);
    // The lookup's end told to its server, its retry or result made; true when the query
    // was a WhoisQuery, which may be asked again.
    bool judgeDone(Query& query);
    // Method Auto: a lookup that RDAP left without an answer goes to the TLD's own WHOIS
    // server, when it has one; true when the job was handed on (it is moved from then).
    bool fallBackToWhois(Job& job, const QString& rdapReason);
    // A TLD no source knows: its candidates wait for IANA's answer (false: IANA is not
    // asked), then go on as routed with it.
    bool park(Job& job);
    // IANA is asked, unless another run that holds the budget learnt the answer.
    void askReferral(const QString& tld);
    void unpark(const QString& tld, const Referral* referral, const QString& failure);
    // Parked candidates whose deadline passed end unknown: IANA's referral did not come.
    void endLateParked();
    // A candidate's lookup on the server ended, answered or not (its last attempt), after
    // unanswered attempts without a reply; reason: why it went without an answer, should
    // that give the server up.
    void endLookup(Server& server, bool answered, int unanswered, const QString& reason);
    void complete(Result result);
    void flush();
    Server& serverFor(const Route& route);
    void reportProgress(bool force);

    Checker& owner;
    RegistryData data;    // grows by IANA's answers during the run
    SuffixRoutes routes;  // made from data: emptied when it changes
    SuffixRoute ownRoute; // of the last name routed on its own
    IanaReferral* referral = nullptr;
    // By TLD, each with the time its wait ends: in the order parked, the earliest first.
    std::map<QString, std::deque<std::pair<qint64, Job>>> parked;
    std::unique_ptr<Clock::Alarm> parkedWake; // for the soonest parked deadline
    qint64 parkedWakeAt = -1;                 // when it rings; -1: not set
    Options options;
    std::shared_ptr<Budget> budget; // null: each server's politeness is this run's own
    RetryPolicy retry;
    std::unique_ptr<CandidateSource> source;
    bool sourceDone = false;
    bool sourceWaiting = false; // no candidate now, more to come: its wake-up pumps
    bool stopped = false;       // cancelled, or ended
    bool pumpQueued = false;
    // Made by the first RDAP lookup: a WHOIS run never needs one (nor its plugin search).
    std::unique_ptr<QNetworkAccessManager> network;
    QNetworkAccessManager* networkManager();
    // Made by the first HTTPS lookup: the default configuration loads the TLS backend,
    // libssl and libcrypto and reads the system's CA folder, which a WHOIS or plain-HTTP
    // run never needs.
    std::optional<QSslConfiguration> tls;
    const QSslConfiguration& tlsFor(const QUrl& url);
    Clock& clock;
    // On the clock: when the run started, and when it last reported its progress.
    qint64 startedMs;
    qint64 progressMs;
    std::deque<std::pair<qint64, quint64>> rateSamples; // (ms, decided) of the recent reports
    std::map<ServerKey, std::unique_ptr<Server>> servers;
    std::unique_ptr<DnsStage> dns; // when asked for: before any registry
    std::map<Query*, Active> active;
    std::vector<WhoisQuery*> idleWhois; // done, children of the run: asked again before new ones
    HeldResults ready;                  // decided, not yet handed on (in input order)
    std::deque<Result> readyDecided;    // the same, in the order decided (Order::Decided)
    // The candidates read, by index from undecidedFrom on, emptied once decided: what a
    // cancel names as interrupted. It starts at the oldest undecided one.
    std::deque<std::optional<QString>> undecided;
    quint64 undecidedFrom = 0;
    // What the person watching is told runs on real time, not on the schedule's clock: a
    // test clock jumps from one wait of the schedule to the next, never to a notice.
    QTimer holdNotice;
    QTimer progressDue;      // a report held back by the interval comes when it has passed
    qint64 heldSinceMs = -1; // since when results wait behind nextToEmit; -1: none wait
    quint64 heldIndex = 0;
    quint64 nextIndex = 0;
    quint64 nextToEmit = 0; // input order: the next index to hand on
    quint64 emitted = 0;
    int inFlight = 0;
    Progress progress;
};

Checker::Run::Run(Checker& checker, const RegistryData& registryData, const Options& runOptions,
                  Clock& runClock, std::shared_ptr<Budget> sharedBudget,
                  std::unique_ptr<CandidateSource> candidates)
    : QObject(&checker), owner(checker), data(registryData), options(runOptions),
      budget(std::move(sharedBudget)), retry(runOptions), source(std::move(candidates)),
      clock(runClock), startedMs(clock.nowMs()), progressMs(startedMs) {
    options.jobs = qMax(1, options.jobs);
    options.perServer = qMax(1, options.perServer);
    options.maxWaiting = qMax(1, options.maxWaiting);
    progress.total = source->total().value_or(0);
    source->setWakeUp([this] {
        sourceWaiting = false;
        schedulePump();
    });
    if (options.dns) {
        dns = std::make_unique<DnsStage>(data, options);
        if (budget)
            dns->setPaces([shared = budget](const QString& server, double perSecond, int limit,
                                            QObject* context, std::function<void()> wake) {
                return budgetDnsPace(*shared, server, perSecond, limit, context, std::move(wake));
            });
    }
    holdNotice.setSingleShot(true);
    connect(&holdNotice, &QTimer::timeout, this, [this] {
        reportProgress(true);
        if (!stopped && heldSinceMs >= 0) holdNotice.start(holdNoticeAgainMs);
    });
    progressDue.setSingleShot(true);
    connect(&progressDue, &QTimer::timeout, this, [this] {
        if (!stopped) reportProgress(true);
    });
    rateSamples.emplace_back(startedMs, 0); // the rate counts from the start
}

void Checker::Run::schedulePump() {
    if (pumpQueued) return;
    pumpQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            pumpQueued = false;
            pump();
        },
        Qt::QueuedConnection);
}

void Checker::Run::pump() {
    if (stopped) return;
    admit();
    dispatch();
    flush();
    if (stopped) return;
    reportProgress(false); // results decided behind an undecided one count as done work
    if (stopped) return;
    if (sourceDone && ready.empty() && readyDecided.empty() && emitted == nextIndex) {
        reportProgress(true);
        if (!stopped) { // a slot may have cancelled
            stopped = true;
            owner.endRun(false);
        }
        return;
    }
    if (!sourceDone && !sourceWaiting && nextIndex - emitted < quint64(options.maxWaiting) &&
        claimedSlots() < options.jobs - inFlight)
        schedulePump();
}

int Checker::Run::claimedSlots() const {
    int claimed = 0;
    for (const auto& [key, server] : servers) {
        if (!server->givenUp.isEmpty()) continue;
        const int free = qMax(0, server->pace.limit() - server->pace.inFlight());
        claimed += int(qMin<size_t>(server->queue.size() + server->retries.size(), size_t(free)));
    }
    return claimed;
}

void Checker::Run::admit() {
    int claimed = claimedSlots();
    for (int turn = 0; turn < admitPerTurn && !sourceDone; ++turn) {
        if (nextIndex - emitted >= quint64(options.maxWaiting)) break;
        if (claimed >= options.jobs - inFlight) break; // every free slot has its work
        Job job;
        if (!source->next(job.candidate)) {
            sourceDone = source->atEnd();
            sourceWaiting = !sourceDone;
            break;
        }
        job.index = nextIndex++;
        undecided.emplace_back(job.candidate);
        const NormalisedName name = normalise(job.candidate);
        job.ace = name.ace;
        Result result = resultFor(job);
        if (!name.error.isEmpty()) {
            result.reason = name.error;
            complete(std::move(result));
            continue;
        }
        // A name the registry would never register costs no one a query, not even DNS.
        if (QString why = notRegistrable(data, job.ace); !why.isEmpty()) {
            result.verdict = Verdict::Reserved;
            result.reason = std::move(why);
            result.via = Via::Rules;
            complete(std::move(result));
            continue;
        }
        if (dns) {
            const QString ace = job.ace;
            dns->ask(ace, [this, job = std::move(job)](const DnsVerdict& verdict) {
                dnsDone(job, verdict);
            });
            continue;
        }
        if (route(std::move(job))) ++claimed;
    }
}

void Checker::Run::enqueue(Job job) {
    serverFor(job.route).queue.push_back(std::move(job));
}

SuffixRoute Checker::Run::routeOf(const QString& ace) {
    SuffixRoute made{data.route(ace, options.method)};
    if (made.route.via != Via::None) made.server = &serverFor(made.route);
    return made;
}

const SuffixRoute& Checker::Run::routeFor(const QString& ace) {
    const qsizetype dot = ace.indexOf(u'.');
    // A name the bootstrap lists itself is routed on its own (and never cached).
    if (dot < 0 || data.bootstrapNames(ace)) return ownRoute = routeOf(ace);
    const QStringView suffix = QStringView(ace).mid(dot + 1);
    auto it = routes.find(suffix);
    if (it == routes.end()) {
        SuffixRoute made = routeOf(ace);
        made.route.query.clear(); // the first name's own
        it = routes.emplace(suffix.toString(), std::move(made)).first;
    }
    return it->second;
}

bool Checker::Run::route(Job job) {
    const SuffixRoute& routed = routeFor(job.ace);
    job.route = routed.route;
    if (job.route.via == Via::Whois && !job.route.entry->tellsNeither.isEmpty()) {
        complete(notAsked(job));
        return false;
    }
    if (job.route.askIana && park(job)) return false;
    if (job.route.via == Via::None) {
        Result result = resultFor(job);
        result.reason = noServiceReason(options.method, job.route.tld);
        complete(std::move(result));
        return false;
    }
    Server& server = *routed.server;
    const int free = qMax(0, server.pace.limit() - server.pace.inFlight());
    const bool claims =
        server.givenUp.isEmpty() && int(server.queue.size() + server.retries.size()) < free;
    server.queue.push_back(std::move(job));
    return claims;
}

void Checker::Run::dnsDone(Job job, const DnsVerdict& verdict) {
    if (stopped) return;
    if (!verdict.delegated) {
        // No DNS evidence: the registry is asked exactly as without the stage.
        route(std::move(job));
    } else {
        Result result = resultFor(job);
        result.verdict = Verdict::Reserved;
        result.reason = QStringLiteral("delegated in DNS (%1)")
                            .arg(verdict.nameServers.join(QStringLiteral(", ")));
        result.via = Via::Dns;
        result.server = verdict.server;
        QStringList lines{QStringLiteral("asked: ") + verdict.asked.join(QStringLiteral(", "))};
        for (const QString& nameServer : verdict.nameServers)
            lines << QStringLiteral("%1. NS %2.").arg(job.ace, nameServer);
        result.reply = lines.join(u'\n').toUtf8() + '\n';
        complete(std::move(result));
    }
    schedulePump();
}

Server& Checker::Run::serverFor(const Route& route) {
    const bool rdap = route.via == Via::Rdap;
    // The WHOIS host as a user would write it: with its port when not 43, an IPv6 address
    // in brackets then.
    const QString host = route.server.contains(u':') ? '[' + route.server + ']' : route.server;
    const QString name = rdap               ? route.server
                         : route.port == 43 ? route.server
                                            : QStringLiteral("%1:%2").arg(host).arg(route.port);
    // RDAP bases on one host share its limits.
    const ServerKey key = rdap ? ServerKey{QStringLiteral("rdap"), QUrl(route.server).authority()}
                               : ServerKey{QStringLiteral("whois"), name};
    // The table's politeness rules are those of the WHOIS servers; an RDAP server says
    // when it wants us slower (429).
    const int tableLimit = rdap ? 0 : route.entry->perServer;
    const int wanted = tableLimit ? qMin(tableLimit, options.perServer) : options.perServer;
    const qint64 spacing = rdap ? 0 : qint64(route.entry->spacingMs);
    std::unique_ptr<Server>& server = servers[key];
    if (!server) {
        server = std::make_unique<Server>(wanted, spacing);
        server->name = name;
        server->wake = clock.alarm([this, s = server.get()] {
            s->wakeAtMs = -1;
            pump();
        });
        if (budget) server->share = budget->share(key, wanted, spacing, this, [this] { pump(); });
    }
    // A server several TLDs share gets the strictest of their politeness rules.
    server->pace.tighten(wanted, spacing);
    return *server;
}

void Checker::Run::dispatch() {
    for (auto& [key, server] : servers) {
        dispatch(*server);
        if (stopped) return;
    }
}

void Checker::Run::dispatch(Server& server) {
    dispatchWaiting(server);
    if (!server.givenUp.isEmpty()) drainGivenUp(server); // a deadline may have given it up
}

void Checker::Run::drainGivenUp(Server& server) {
    while (!server.queue.empty() || !server.retries.empty()) {
        Job job;
        if (!server.retries.empty()) {
            job = std::move(server.retries.back());
            server.retries.pop_back();
        } else {
            job = std::move(server.queue.front());
            server.queue.pop_front();
        }
        if (fallBackToWhois(job, server.givenUp)) continue;
        Result result = resultFor(job);
        result.reason = server.givenUp;
        result.server = server.name;
        complete(std::move(result));
    }
}

void Checker::Run::dispatchWaiting(Server& server) {
    if (!server.givenUp.isEmpty()) return;
    while (inFlight < options.jobs && (!server.queue.empty() || !server.retries.empty())) {
        const qint64 now = clock.nowMs();
        const qint64 when = server.pace.nextStart(now);
        if (when == Politeness::never) return; // a slot ends first
        // The retry due first goes before the queue; a waiting one lets the queue go on.
        auto due = std::min_element(
            server.retries.begin(), server.retries.end(),
            [](const Job& a, const Job& b) { return a.notBeforeMs < b.notBeforeMs; });
        const bool retryDue = due != server.retries.end() && due->notBeforeMs <= when;
        if (!retryDue && server.queue.empty()) {
            wakeAt(server, due->notBeforeMs);
            return;
        }
        if (when > now) {
            wakeAt(server, when);
            return;
        }
        const Job& next = retryDue ? *due : server.queue.front();
        const std::optional<QString> reason =
            retry.waitEnds(next.attempt, next.firstStartMs, next.lastReason, now);
        if (!reason && server.share && !granted(server, now)) return;
        Job job;
        if (retryDue) {
            job = std::move(*due);
            server.retries.erase(due);
        } else {
            job = std::move(server.queue.front());
            server.queue.pop_front();
        }
        if (reason) {
            // The server's pace held the retry past the candidate's deadline.
            endLookup(server, false, job.unanswered, job.lastReason);
            if (fallBackToWhois(job, *reason)) continue;
            Result result = resultFor(job);
            result.reason = job.rdapFailure.isEmpty()
                                ? *reason
                                : QStringLiteral("%1 (RDAP: %2)").arg(*reason, job.rdapFailure);
            result.server = server.name;
            complete(std::move(result));
            continue;
        }
        startQuery(server, std::move(job));
    }
}

bool Checker::Run::granted(Server& server, qint64 now) {
    // Only the lookups that could start now count: a retry waiting for its time holds no
    // slot of the budget.
    const int due = int(std::count_if(server.retries.begin(), server.retries.end(),
                                      [now](const Job& j) { return j.notBeforeMs <= now; }));
    const int free = server.pace.limit() - server.pace.inFlight();
    const int waiting = qMin(free, int(server.queue.size()) + due);
    const qint64 when = server.share->take(now, waiting);
    if (when <= now) return true;
    if (const QString failure = server.share->failure(); !failure.isEmpty())
        server.givenUp = failure;
    else if (when != Politeness::never)
        wakeAt(server, when);
    return false;
}

void Checker::Run::wakeAt(Server& server, qint64 when) {
    if (server.wakeAtMs >= 0 && server.wakeAtMs <= when) return;
    server.wakeAtMs = when;
    server.wake->start(when);
}

QNetworkAccessManager* Checker::Run::networkManager() {
    if (!network) {
        network = std::make_unique<QNetworkAccessManager>();
        if (const std::optional<QUrl> proxy = proxyUrl(options.proxy))
            network->setProxy(
                QNetworkProxy(QNetworkProxy::HttpProxy, proxy->host(), quint16(proxy->port())));
        else
            network->setProxy(QNetworkProxy::NoProxy);
    }
    return network.get();
}

const QSslConfiguration& Checker::Run::tlsFor(const QUrl& url) {
    // A plain-HTTP request never reads its TLS configuration.
    static const QSslConfiguration unused;
    if (url.scheme() != u"https") return unused;
    if (!tls) {
        tls = QSslConfiguration::defaultConfiguration();
        if (!options.caCertFile.isEmpty())
            tls->addCaCertificates(QSslCertificate::fromPath(options.caCertFile, QSsl::Pem));
    }
    return *tls;
}

void Checker::Run::startQuery(Server& server, Job job) {
    const qint64 now = clock.nowMs();
    if (job.firstStartMs < 0) job.firstStartMs = now;
    // The last attempt gets what is left of the candidate's time.
    const qint64 left = job.firstStartMs + options.effectiveDeadlineMs() - now;
    const int timeoutMs = int(qBound(qint64(1), left, qint64(options.timeoutMs)));
    Query* query;
    if (job.route.via == Via::Rdap) {
        const QUrl url(job.route.server + QStringLiteral("domain/") + job.ace);
        query = new RdapQuery(networkManager(), url, tlsFor(url), timeoutMs, this);
        connect(query, &Query::done, this, [this, query] { queryDone(query); });
    } else {
        // The query line is made as it is sent: a waiting candidate does not hold it.
        const QString line = RegistryData::whoisQuery(*job.route.entry, job.ace);
        if (!idleWhois.empty()) {
            WhoisQuery* idle = idleWhois.back();
            idleWhois.pop_back();
            idle->reuse(job.route.server, job.route.port, line, timeoutMs);
            query = idle;
        } else {
            query = new WhoisQuery(job.route.server, job.route.port, line, timeoutMs, this);
            connect(query, &Query::done, this, [this, query] { queryDone(query); });
        }
    }
    ++inFlight;
    server.pace.onStart(now);
    active.emplace(query, Active{std::move(job), &server});
    query->start();
}

void Checker::Run::queryDone(Query* query) {
    const bool whois = judgeDone(*query);
    // Asked again once read, before the next pump may want another.
    if (whois)
        idleWhois.push_back(static_cast<WhoisQuery*>(query));
    else
        query->deleteLater();
    pump();
}

bool Checker::Run::judgeDone(Query& done) {
    Query* const query = &done;
    auto it = active.find(query);
    Job job = std::move(it->second.job);
    Server& server = *it->second.server;
    active.erase(it);
    --inFlight;
    const bool whois = job.route.via == Via::Whois;

    Judgement judgement = query->judge(*job.route.entry, job.ace);
    const qint64 now = clock.nowMs();
    const bool noReply = gotNoReply(judgement, *query, job.route.via);
    job.unanswered += noReply;
    EndedAttempt ended{.how = attemptEnd(judgement),
                       .reason = std::move(judgement.reason),
                       .retryAfterMs = judgement.retryAfterMs,
                       .attempt = job.attempt,
                       .firstStartMs = job.firstStartMs};
    // The server hears of the end first: a retry waits for its pace.
    ended.slotLost = tellEnd(server.pace, ended.how, judgement.retryAfterMs, now);
    if (server.share) server.share->ended(ended.how, judgement.retryAfterMs, now);
    ended.pacedStartMs = server.pace.nextStart(now);
    RetryDecision decision = retry.decide(std::move(ended), server.name, now);
    if (decision.retry) {
        ++job.attempt;
        job.notBeforeMs = decision.retryAtMs;
        job.lastReason = std::move(decision.reason);
        server.retries.push_back(std::move(job));
        return whois;
    }
    // A server that hung on most attempts is given up for that, not for the reply at last.
    const bool answered = !judgement.rateLimited && !noReply;
    endLookup(server, answered, job.unanswered, answered ? job.lastReason : decision.reason);

    if (judgement.verdict == Verdict::Unknown && fallBackToWhois(job, decision.endReason))
        return whois;
    Result result = resultFor(job);
    result.verdict = judgement.verdict;
    result.reason = job.rdapFailure.isEmpty()
                        ? decision.endReason
                        : QStringLiteral("%1 (RDAP: %2)").arg(decision.endReason, job.rdapFailure);
    result.via = job.route.via;
    result.server = server.name;
    result.httpStatus = query->httpStatus();
    result.matchedLine = judgement.matchedLine;
    result.rdapStatus = judgement.rdapStatus;
    result.reply = query->body().left(maxKeptReply);
    if (result.verdict != Verdict::Unknown) {
        const Details details = job.route.via == Via::Rdap
                                    ? rdapDetails(judgement.rdapObject)
                                    : whoisDetails(query->body(), *job.route.entry);
        result.expires = details.expires;
        result.registrar = details.registrar;
        result.events = details.events;
        setLifeStage(result, details.status, QDateTime::currentDateTimeUtc());
    }
    complete(std::move(result));
    return whois;
}

void Checker::Run::endLookup(Server& server, bool answered, int unanswered, const QString& reason) {
    server.pace.onLookupEnd(answered, unanswered);
    if (server.pace.givenUp() && server.givenUp.isEmpty()) {
        const QString why = reason.contains(server.name)
                                ? reason
                                : QStringLiteral("%1 from %2").arg(reason, server.name);
        server.givenUp = why + QStringLiteral(", not asked again in this run");
    }
}

bool Checker::Run::fallBackToWhois(Job& job, const QString& rdapReason) {
    if (options.method != Method::Auto || job.route.via != Via::Rdap) return false;
    Route whois = data.route(job.ace, Method::Whois);
    if (whois.via != Via::Whois || !whois.entry->tellsNeither.isEmpty()) return false;
    job.route = std::move(whois);
    job.attempt = 0;
    job.unanswered = 0;
    job.firstStartMs = -1;
    job.notBeforeMs = 0;
    job.rdapFailure = rdapReason;
    enqueue(std::move(job));
    return true;
}

bool Checker::Run::park(Job& job) {
    if (IanaReferral::server().isEmpty()) return false;
    if (!referral) {
        referral = new IanaReferral(options.timeoutMs, this);
        connect(referral, &IanaReferral::answered, this,
                [this](const QString& tld, const Referral& r) {
                    if (budget) budget->keepReferral(tld, r.whois);
                    unpark(tld, &r, {});
                });
        connect(referral, &IanaReferral::failed, this,
                [this](const QString& tld, const QString& why) { unpark(tld, nullptr, why); });
        parkedWake = clock.alarm([this] {
            parkedWakeAt = -1;
            endLateParked();
        });
    }
    const QString tld = job.route.tld;
    const qint64 until = clock.nowMs() + options.effectiveDeadlineMs();
    parked[tld].emplace_back(until, std::move(job));
    // Every wait is as long, so an alarm already set is for an earlier one.
    if (parkedWakeAt < 0) {
        parkedWakeAt = until;
        parkedWake->start(until);
    }
    askReferral(tld);
    return true;
}

void Checker::Run::askReferral(const QString& tld) {
    if (!budget) {
        referral->ask(tld);
        return;
    }
    if (parked[tld].size() > 1) return; // asked for the first one
    budget->findReferral(tld, this, [this, tld](const std::optional<QString>& whois) {
        if (stopped) return;
        if (!whois) {
            referral->ask(tld);
            return;
        }
        const Referral known{*whois, QDateTime::currentDateTimeUtc()};
        unpark(tld, &known, {});
    });
}

void Checker::Run::endLateParked() {
    if (stopped) return;
    const qint64 now = clock.nowMs();
    qint64 soonest = -1;
    for (auto it = parked.begin(); it != parked.end();) {
        auto& jobs = it->second;
        for (; !jobs.empty() && jobs.front().first <= now; jobs.pop_front()) {
            Result result = resultFor(jobs.front().second);
            result.reason =
                QStringLiteral("%1 (IANA's WHOIS server %2: no referral within %3 ms)")
                    .arg(noServiceReason(options.method, it->first), IanaReferral::server())
                    .arg(options.effectiveDeadlineMs());
            complete(std::move(result));
        }
        if (jobs.empty()) {
            it = parked.erase(it); // a referral that comes later still serves later names
            continue;
        }
        soonest = soonest < 0 ? jobs.front().first : qMin(soonest, jobs.front().first);
        ++it;
    }
    if (soonest >= 0) {
        parkedWakeAt = soonest;
        parkedWake->start(soonest);
    }
    pump();
}

void Checker::Run::unpark(const QString& tld, const Referral* answer, const QString& failure) {
    if (stopped) return;
    if (answer) {
        data = data.withReferral(tld, *answer);
        routes.clear();
    }
    const auto it = parked.find(tld);
    if (it == parked.end()) return;
    std::deque<std::pair<qint64, Job>> jobs = std::move(it->second);
    parked.erase(it);
    for (auto& [until, job] : jobs) {
        job.route = data.route(job.ace, options.method);
        if (job.route.via != Via::None) {
            enqueue(std::move(job));
            continue;
        }
        Result result = resultFor(job);
        result.reason = noServiceReason(options.method, tld);
        if (!failure.isEmpty()) result.reason += QStringLiteral(" (") + failure + u')';
        complete(std::move(result));
    }
    pump();
}

void Checker::Run::complete(Result result) {
    const quint64 index = result.index;
    if (options.order == Order::Decided)
        readyDecided.push_back(std::move(result));
    else
        ready.put(std::move(result));
    if (index >= undecidedFrom && index - undecidedFrom < undecided.size())
        undecided[std::size_t(index - undecidedFrom)].reset();
    while (!undecided.empty() && !undecided.front()) {
        undecided.pop_front();
        ++undecidedFrom;
    }
}

void Checker::Run::flush() {
    const bool decided = options.order == Order::Decided;
    Result result;
    for (;;) {
        // Taken out before it is handed on: a slot that cancels finds only the rest.
        if (decided) {
            if (readyDecided.empty()) break;
            result = std::move(readyDecided.front());
            readyDecided.pop_front();
        } else if (!ready.takeNext(result)) {
            break;
        }
        ++nextToEmit;
        ++emitted;
        ++progress.done;
        switch (result.verdict) {
        case Verdict::Available:
            ++progress.available;
            break;
        case Verdict::OnHold:
            ++progress.onHold;
            break;
        case Verdict::Reserved:
            ++progress.reserved;
            if (result.via == Via::Dns) ++progress.viaDns;
            break;
        case Verdict::Unknown:
            ++progress.unknown;
            break;
        }
        emit owner.resultReady(result);
        if (stopped) return; // a slot cancelled the run
        reportProgress(false);
        if (stopped) return;
    }
    // Decided results wait behind the candidate at nextToEmit: from when, for the progress.
    if (decided || ready.empty()) {
        heldSinceMs = -1;
        holdNotice.stop();
    } else if (heldSinceMs < 0 || heldIndex != nextToEmit) {
        heldIndex = nextToEmit;
        heldSinceMs = clock.nowMs();
        holdNotice.start(holdNoticeMs);
    }
}

void Checker::Run::reportProgress(bool force) {
    const qint64 now = clock.nowMs();
    if (const qint64 since = now - progressMs; !force && since < progressIntervalMs) {
        if (!progressDue.isActive()) progressDue.start(int(progressIntervalMs - since));
        return;
    }
    progressDue.stop();
    progressMs = now;
    // The rate of the last few seconds: a run slows down and speeds up with its registries,
    // and the time left should follow what is happening now. It counts the held results
    // too: decided ones that wait for their turn are work done.
    const quint64 decided = progress.done + ready.size() + readyDecided.size();
    rateSamples.emplace_back(now, decided);
    while (rateSamples.size() > 2 && now - rateSamples[1].first >= recentRateMs)
        rateSamples.pop_front();
    const auto [since, decidedThen] = rateSamples.front();
    const qint64 ran = now - startedMs;
    progress.perSecond = now > since ? (decided - decidedThen) * 1000.0 / double(now - since)
                         : ran > 0   ? decided * 1000.0 / double(ran)
                                     : 0;
    progress.held = ready.size() + readyDecided.size();
    const bool waitedLong = heldSinceMs >= 0 && now - heldSinceMs >= holdNoticeMs;
    progress.waitingFor = waitedLong && !undecided.empty() ? *undecided.front() : QString();
    // A retry that waits for its server holds the run at least that long.
    progress.retryWaitMs = 0;
    for (const auto& [key, server] : servers)
        for (const Job& job : server->retries)
            progress.retryWaitMs = qMax(progress.retryWaitMs, job.notBeforeMs - now);
    emit owner.progressChanged(progress);
}

std::vector<Result> Checker::Run::cancel() {
    stopped = true;
    holdNotice.stop();
    progressDue.stop();
    for (auto& [query, entry] : active) {
        query->abort();
        query->deleteLater();
    }
    active.clear();
    dns.reset();
    servers.clear();
    // Nothing decided is lost: the held results and the undecided candidates between and
    // after them, merged by index.
    std::vector<Result> decided = ready.takeAll();
    std::move(readyDecided.begin(), readyDecided.end(), std::back_inserter(decided));
    readyDecided.clear();
    std::sort(decided.begin(), decided.end(),
              [](const Result& a, const Result& b) { return a.index < b.index; });
    std::vector<Result> rest;
    rest.reserve(decided.size() + undecided.size());
    auto held = decided.begin();
    for (std::size_t i = 0; i < undecided.size(); ++i) {
        const quint64 index = undecidedFrom + i;
        for (; held != decided.end() && held->index < index; ++held)
            rest.push_back(std::move(*held));
        if (!undecided[i]) continue;
        Result result;
        result.index = index;
        result.candidate = std::move(*undecided[i]);
        result.ace = normalise(result.candidate).ace;
        result.reason = QStringLiteral("interrupted before an answer came");
        result.interrupted = true;
        rest.push_back(std::move(result));
    }
    for (; held != decided.end(); ++held)
        rest.push_back(std::move(*held));
    undecided.clear();
    return rest;
}

Checker::Checker(RegistryData registryData, Options checkerOptions, QObject* parent)
    : Checker(std::move(registryData), std::move(checkerOptions), Clock::steady(), parent) {}

Checker::Checker(RegistryData registryData, Options checkerOptions, Clock& runClock,
                 QObject* parent)
    : QObject(parent), data(std::move(registryData)), options(std::move(checkerOptions)),
      clock(runClock) {
    registerMetaTypes();
}

Checker::~Checker() = default;

void Checker::setBudget(std::shared_ptr<Budget> shared) {
    budget = std::move(shared);
}

QString Checker::optionsError(const Options& options) {
    if (!options.caCertFile.isEmpty() &&
        QSslCertificate::fromPath(options.caCertFile, QSsl::Pem).isEmpty())
        return QStringLiteral("%1: no PEM certificate could be read").arg(options.caCertFile);
    if (!options.proxy.isEmpty() && !proxyUrl(options.proxy))
        return QStringLiteral("%1: not a proxy address of the form host:port").arg(options.proxy);
    if (options.dns && !options.dnsServer.isEmpty()) {
        const QString dnsError = DnsStage::serverError(options.dnsServer);
        if (!dnsError.isEmpty()) return dnsError;
    }
    if (options.dnsRate < 0) return QStringLiteral("the DNS rate must not be below 0");
    if (options.jobs < 1 || options.perServer < 1 || options.timeoutMs < 1 || options.retries < 0)
        return QStringLiteral("lookups at once, lookups per server and the time-out must be at "
                              "least 1, retries at least 0");
    return {};
}

void Checker::start(std::unique_ptr<CandidateSource> source) {
    if (run) return;
    run = new Run(*this, data, options, clock, budget, std::move(source));
    run->pump();
}

void Checker::cancel() {
    if (!run) return;
    std::vector<Result> rest = run->cancel();
    run->deleteLater();
    run = nullptr;
    // Queued, as finished() is: nothing arrives inside the call that cancelled.
    QMetaObject::invokeMethod(
        this,
        [this, rest = std::move(rest)] {
            for (const Result& result : rest)
                emit resultReady(result);
            emit finished(true);
        },
        Qt::QueuedConnection);
}

bool Checker::isRunning() const {
    return run != nullptr;
}

void Checker::endRun(bool cancelled) {
    run->deleteLater();
    run = nullptr;
    // Queued, so that finished() never arrives inside the call that caused it.
    QMetaObject::invokeMethod(
        this, [this, cancelled] { emit finished(cancelled); }, Qt::QueuedConnection);
}

} // namespace registries
