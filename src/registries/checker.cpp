// SPDX-License-Identifier: MIT
#include "checker.h"

#include "dnsstage.h"
#include "normalise.h"
#include "queries.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <map>

namespace registries {

namespace {

// Results admitted but not yet handed on, per lookup slot: room for other registries to
// go on while the oldest lookup waits, without holding more than this many results.
constexpr int windowPerJob = 8;
// With DNS first most results are decided in a moment and are small: a wider window keeps
// the registries busy while a few of their slow answers are awaited.
constexpr int dnsWindowFactor = 4;
constexpr int progressIntervalMs = 100;
constexpr double limitedPaceMs = 1000; // least spacing once a server has asked us to slow down
constexpr double maxPaceMs = 60000;
constexpr double recoveryFactor = 0.9; // each ordinary answer shortens the spacing a little
constexpr int maxRetryWaitMs = 120000; // a server asking for a longer wait is not retried
// Lookups in a row that a server left without an answer, all retries spent, before the
// rest of the run stops asking it: a dead or blocking server must not hold the run up for
// hours, nor be hammered.
constexpr int giveUpAfter = 3;
// How much of a reply a result keeps: the reorder window may hold many results at once.
constexpr qsizetype maxKeptReply = 64 * 1024;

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
    QString rdapFailure; // why RDAP gave no answer, when WHOIS is asked after it
};

struct Server {
    QString name; // for reasons: the host, or the RDAP base URL
    int baseLimit = 1;
    int limit = 1;
    double spacingMs = 0; // from the table
    double paceMs = 0;    // the spacing in use: longer after a rate limit
    int inFlight = 0;
    qint64 nextStartMs = 0;
    int failuresInRow = 0;
    QString givenUp; // why its remaining lookups are not sent; empty while it is asked
    std::deque<Job> queue;
    QTimer wake;
};

Result resultFor(const Job& job) {
    Result result;
    result.index = job.index;
    result.candidate = job.candidate;
    result.ace = job.ace;
    return result;
}

} // namespace

class Checker::Run : public QObject {
  public:
    Run(Checker& owner, const RegistryData& data, const Options& options,
        std::unique_ptr<CandidateSource> source);
    void pump();
    void cancel();

  private:
    struct Active {
        Job job;
        Server* server;
    };
    quint64 window() const {
        return quint64(options.jobs) * windowPerJob * (dns ? dnsWindowFactor : 1);
    }
    void schedulePump();
    void admit();
    // Where a valid candidate goes once DNS has not decided it: its registry's queue.
    void enqueue(Job job);
    void dnsDone(Job job, const DnsVerdict& verdict);
    void dispatch();
    void startQuery(Server& server, Job job);
    void queryDone(Query* query);
    // Method Auto: a lookup that RDAP left without an answer goes to the TLD's own WHOIS
    // server, when it has one; true when the job was handed on (it is moved from then).
    bool fallBackToWhois(Job& job, const QString& rdapReason);
    void complete(Result result);
    void flush();
    Server& serverFor(const Route& route);
    void reportProgress(bool force);

    Checker& owner;
    const RegistryData data;
    Options options;
    std::unique_ptr<CandidateSource> source;
    bool sourceDone = false;
    bool stopped = false; // cancelled, or ended
    bool pumpQueued = false;
    QNetworkAccessManager network;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QElapsedTimer clock;
    QElapsedTimer sinceProgress;
    std::map<QString, std::unique_ptr<Server>> servers;
    std::unique_ptr<DnsStage> dns; // when asked for: before any registry
    std::map<Query*, Active> active;
    std::map<quint64, Result> ready; // the reorder window
    quint64 nextIndex = 0;
    quint64 nextToEmit = 0;
    int inFlight = 0;
    Progress progress;
};

Checker::Run::Run(Checker& checker, const RegistryData& registryData, const Options& runOptions,
                  std::unique_ptr<CandidateSource> candidates)
    : QObject(&checker), owner(checker), data(registryData), options(runOptions),
      source(std::move(candidates)) {
    options.jobs = qMax(1, options.jobs);
    options.perServer = qMax(1, options.perServer);
    if (!options.caCertFile.isEmpty())
        tls.addCaCertificates(QSslCertificate::fromPath(options.caCertFile, QSsl::Pem));
    if (const std::optional<QUrl> proxy = proxyUrl(options.proxy))
        network.setProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, proxy->host(), quint16(proxy->port())));
    else
        network.setProxy(QNetworkProxy::NoProxy);
    progress.total = source->total().value_or(0);
    if (options.dns) dns = std::make_unique<DnsStage>(data, options);
    clock.start();
    sinceProgress.start();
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
    if (sourceDone && ready.empty() && nextToEmit == nextIndex) {
        reportProgress(true);
        if (!stopped) { // a slot may have cancelled
            stopped = true;
            owner.endRun(false);
        }
        return;
    }
    // Candidates that ended without a lookup have made room: take more on the next turn
    // of the event loop, so a long run of them does not hold the loop up.
    if (!sourceDone && nextIndex - nextToEmit < window()) schedulePump();
}

void Checker::Run::admit() {
    while (!sourceDone && nextIndex - nextToEmit < window()) {
        Job job;
        if (!source->next(job.candidate)) {
            sourceDone = true;
            break;
        }
        job.index = nextIndex++;
        const NormalisedName name = normalise(job.candidate);
        job.ace = name.ace;
        Result result = resultFor(job);
        if (!name.error.isEmpty()) {
            result.reason = name.error;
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
        enqueue(std::move(job));
    }
}

void Checker::Run::enqueue(Job job) {
    job.route = data.route(job.ace, options.method);
    if (job.route.method == Method::Auto) {
        const QString service = options.method == Method::Rdap     ? QStringLiteral("RDAP service")
                                : options.method == Method::Whois ? QStringLiteral("WHOIS server")
                                                                  : QStringLiteral("registry service");
        Result result = resultFor(job);
        result.reason = QStringLiteral("no %1 known for .%2").arg(service, job.route.tld);
        complete(std::move(result));
        return;
    }
    serverFor(job.route).queue.push_back(std::move(job));
}

void Checker::Run::dnsDone(Job job, const DnsVerdict& verdict) {
    if (stopped) return;
    if (!verdict.delegated) {
        // No DNS evidence: the registry is asked exactly as without the stage.
        enqueue(std::move(job));
    } else {
        Result result = resultFor(job);
        result.verdict = Verdict::Reserved;
        result.reason = QStringLiteral("delegated in DNS (%1)")
                            .arg(verdict.nameServers.join(QStringLiteral(", ")));
        result.via = QStringLiteral("dns");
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
    const bool rdap = route.method == Method::Rdap;
    // The WHOIS host as a user would write it: with its port when not 43, an IPv6 address
    // in brackets then.
    const QString host = route.server.contains(u':') ? '[' + route.server + ']' : route.server;
    const QString name = rdap               ? route.server
                         : route.port == 43 ? route.server
                                            : QStringLiteral("%1:%2").arg(host).arg(route.port);
    // RDAP bases on one host share its limits.
    const QString key = rdap ? QStringLiteral("rdap ") + QUrl(route.server).authority()
                             : QStringLiteral("whois ") + name;
    std::unique_ptr<Server>& server = servers[key];
    // The table's politeness rules are those of the WHOIS servers; an RDAP server says
    // when it wants us slower (429).
    const int tableLimit = rdap ? 0 : route.entry->perServer;
    const int wanted = tableLimit ? qMin(tableLimit, options.perServer) : options.perServer;
    if (!server) {
        server = std::make_unique<Server>();
        server->name = name;
        server->baseLimit = server->limit = wanted;
        server->wake.setSingleShot(true);
        connect(&server->wake, &QTimer::timeout, this, &Run::pump);
    }
    // A server several TLDs share gets the strictest of their politeness rules.
    server->baseLimit = qMin(server->baseLimit, wanted);
    server->limit = qMin(server->limit, server->baseLimit);
    server->spacingMs = qMax(server->spacingMs, rdap ? 0.0 : double(route.entry->spacingMs));
    server->paceMs = qMax(server->paceMs, server->spacingMs);
    return *server;
}

void Checker::Run::dispatch() {
    for (auto& [key, server] : servers) {
        while (!server->givenUp.isEmpty() && !server->queue.empty()) {
            Job job = std::move(server->queue.front());
            server->queue.pop_front();
            if (fallBackToWhois(job, server->givenUp)) continue;
            Result result = resultFor(job);
            result.reason = server->givenUp;
            result.server = server->name;
            complete(std::move(result));
        }
        while (!server->queue.empty() && inFlight < options.jobs &&
               server->inFlight < server->limit) {
            const qint64 now = clock.elapsed();
            if (now < server->nextStartMs) {
                if (!server->wake.isActive()) server->wake.start(int(server->nextStartMs - now));
                break;
            }
            server->nextStartMs = now + qint64(server->paceMs);
            Job job = std::move(server->queue.front());
            server->queue.pop_front();
            startQuery(*server, std::move(job));
        }
    }
}

void Checker::Run::startQuery(Server& server, Job job) {
    Query* query;
    if (job.route.method == Method::Rdap) {
        const QUrl url(job.route.server + QStringLiteral("domain/") + job.ace);
        query = new RdapQuery(&network, url, tls, options.timeoutMs, this);
    } else {
        query = new WhoisQuery(job.route.server, job.route.port, job.route.query, options.timeoutMs,
                               this);
    }
    connect(query, &Query::done, this, [this, query] { queryDone(query); });
    ++inFlight;
    ++server.inFlight;
    active.emplace(query, Active{std::move(job), &server});
    query->start();
}

void Checker::Run::queryDone(Query* query) {
    auto it = active.find(query);
    Job job = std::move(it->second.job);
    Server& server = *it->second.server;
    active.erase(it);
    query->deleteLater();
    --inFlight;
    --server.inFlight;

    Judgement judgement = query->judge(*job.route.entry, job.ace);
    if (judgement.rateLimited || judgement.timedOut) {
        // Halve this server's pace and ask one at a time until it recovers.
        server.paceMs = qBound(limitedPaceMs, server.paceMs * 2, maxPaceMs);
        server.limit = 1;
        if (job.attempt < options.retries && judgement.retryAfterMs <= maxRetryWaitMs) {
            const qint64 backoff = qint64(options.backoffMs) << qMin(job.attempt, 16);
            const qint64 wait = qMax<qint64>(judgement.retryAfterMs, backoff);
            server.nextStartMs = qMax(server.nextStartMs, clock.elapsed() + wait);
            ++job.attempt;
            server.queue.push_front(std::move(job));
            pump();
            return;
        }
        judgement.reason = judgement.rateLimited
                               ? QStringLiteral("rate limited by %1").arg(server.name)
                               : QStringLiteral("no answer in time from %1").arg(server.name);
        if (++server.failuresInRow >= giveUpAfter)
            server.givenUp = judgement.reason + QStringLiteral(", not asked again in this run");
    } else {
        server.failuresInRow = 0;
        if (server.paceMs > server.spacingMs) {
            server.paceMs *= recoveryFactor;
            if (server.paceMs < server.spacingMs + 1) {
                server.paceMs = server.spacingMs;
                server.limit = server.baseLimit;
            }
        }
    }

    if (judgement.verdict == Verdict::Unknown && fallBackToWhois(job, judgement.reason)) {
        pump();
        return;
    }
    Result result = resultFor(job);
    result.verdict = judgement.verdict;
    result.reason = job.rdapFailure.isEmpty()
                        ? judgement.reason
                        : QStringLiteral("%1 (RDAP: %2)").arg(judgement.reason, job.rdapFailure);
    result.via =
        job.route.method == Method::Rdap ? QStringLiteral("rdap") : QStringLiteral("whois");
    result.server = server.name;
    result.httpStatus = query->httpStatus();
    result.matchedLine = judgement.matchedLine;
    result.rdapStatus = judgement.rdapStatus;
    result.reply = query->body().left(maxKeptReply);
    complete(std::move(result));
    pump();
}

bool Checker::Run::fallBackToWhois(Job& job, const QString& rdapReason) {
    if (options.method != Method::Auto || job.route.method != Method::Rdap) return false;
    Route whois = data.route(job.ace, Method::Whois);
    if (whois.method != Method::Whois) return false;
    job.route = std::move(whois);
    job.attempt = 0;
    job.rdapFailure = rdapReason;
    serverFor(job.route).queue.push_back(std::move(job));
    return true;
}

void Checker::Run::complete(Result result) {
    const quint64 index = result.index;
    ready.emplace(index, std::move(result));
}

void Checker::Run::flush() {
    for (auto it = ready.begin(); it != ready.end() && it->first == nextToEmit;
         it = ready.begin()) {
        const Result result = std::move(it->second);
        ready.erase(it);
        ++nextToEmit;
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
            if (result.via == u"dns") ++progress.viaDns;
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
}

void Checker::Run::reportProgress(bool force) {
    if (!force && sinceProgress.elapsed() < progressIntervalMs) return;
    sinceProgress.restart();
    const double seconds = clock.elapsed() / 1000.0;
    progress.perSecond = seconds > 0 ? progress.done / seconds : 0;
    emit owner.progressChanged(progress);
}

void Checker::Run::cancel() {
    stopped = true;
    for (auto& [query, entry] : active) {
        query->abort();
        query->deleteLater();
    }
    active.clear();
    dns.reset();
    servers.clear();
    ready.clear();
}

Checker::Checker(RegistryData registryData, Options checkerOptions, QObject* parent)
    : QObject(parent), data(std::move(registryData)), options(std::move(checkerOptions)) {
    registerMetaTypes();
}

Checker::~Checker() = default;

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
    run = new Run(*this, data, options, std::move(source));
    run->pump();
}

void Checker::cancel() {
    if (!run) return;
    run->cancel();
    endRun(true);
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
