// SPDX-License-Identifier: MIT
#include "dnsstage.h"

#include "areschannel.h"
#include "dnsmessage.h"
#include "dnspace.h"

#include <QRandomGenerator>
#include <QUrl>

#include <ares.h>

#include <algorithm>

namespace registries {

namespace {

// "host", "host:port" or "[v6]:port" into its parts; nothing when it is none of these.
std::optional<std::pair<QString, quint16>> hostAndPort(const QString& text) {
    const QUrl url(QStringLiteral("dns://") + text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.host().isEmpty() || !url.path().isEmpty() ||
        !url.userInfo().isEmpty() || url.port(53) <= 0)
        return std::nullopt;
    return std::make_pair(url.host(), quint16(url.port(53)));
}

QString addressLabel(const QHostAddress& address, quint16 port) {
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? '[' + address.toString() + ']'
                             : address.toString();
    return port == 53 ? address.toString() : QStringLiteral("%1:%2").arg(host).arg(port);
}

} // namespace

struct DnsStage::Target {
    QString label; // for reasons and reports
    AresChannel::Server server;
    std::unique_ptr<AresChannel> udp;
    std::unique_ptr<AresChannel> tcp; // made at the first truncated answer
    std::unique_ptr<DnsPace> pace;
    QString failure; // the pace's: no query goes out any more
    int failuresInRow = 0;
    int inFlight = 0;
    bool givenUp() const { return failuresInRow >= giveUpAfter || !failure.isEmpty(); }
};

struct DnsStage::Zone {
    enum State { New, Finding, Ready };
    QString tld;
    State state = New;
    std::vector<Target*> targets;
    std::deque<AskPtr> waiting;
    std::size_t next = 0; // where the round over the servers goes on
    int resolving = 0;    // host names whose addresses are still being looked up
    double rate = defaultRate;
    bool probing = false;    // the wildcard check is out: candidates wait for it
    bool usable = true;      // false: the zone gives no evidence (why tells)
    qint64 reprobeAtMs = -1; // when not usable: when the wildcard check is tried again; -1 never
    QString why;             // why no server is known, or why the zone is not usable
};

DnsStage::DnsStage(const RegistryData& registryData, const Options& runOptions, QObject* parent)
    : QObject(parent), data(registryData), options(runOptions),
      timeoutMs(qBound(1, runOptions.timeoutMs, maxTimeoutMs)),
      budgetMs(qMax(1, runOptions.effectiveDeadlineMs())) {
    clock.start();
    wake.setSingleShot(true);
    connect(&wake, &QTimer::timeout, this, [this] { dispatch(); });
    late.setSingleShot(true);
    connect(&late, &QTimer::timeout, this, [this] { handOnLate(); });
    if (!options.dnsServer.isEmpty()) {
        // One recursive resolver for every TLD.
        recursive = true;
        const auto parts = hostAndPort(options.dnsServer);
        if (parts && !QHostAddress(parts->first).isNull())
            resolver = std::make_pair(QHostAddress(parts->first), parts->second);
    }
}

DnsStage::~DnsStage() = default;

QString DnsStage::serverError(const QString& address) {
    const auto parts = hostAndPort(address);
    if (!parts || QHostAddress(parts->first).isNull())
        return QStringLiteral("%1: not an IP address with an optional port (ADDR[:PORT], "
                              "[ADDR]:PORT for IPv6)")
            .arg(address);
    return {};
}

void DnsStage::ask(const QString& aceDomain, Done done) {
    Zone& zone = zoneFor(QStringView(aceDomain).sliced(aceDomain.lastIndexOf(u'.') + 1));
    auto ask = std::make_shared<Ask>();
    ask->name = aceDomain;
    ask->done = std::move(done);
    ask->lateAtMs = clock.elapsed() + budgetMs;
    byDeadline.push_back(ask);
    if (!late.isActive()) late.start(budgetMs);
    zone.waiting.push_back(std::move(ask));
    if (zone.state == Zone::New) findServers(zone);
    scheduleDispatch();
}

DnsStage::Zone& DnsStage::zoneFor(QStringView tld) {
    auto it = zones.find(tld);
    if (it == zones.end()) {
        auto zone = std::make_unique<Zone>();
        zone->tld = tld.toString();
        const int tableRate = data.entry(zone->tld).dnsRate;
        zone->rate = options.dnsRate > 0           ? options.dnsRate
                     : tableRate > 0 && !recursive ? tableRate
                                                   : defaultRate;
        it = zones.emplace(zone->tld, std::move(zone)).first;
    }
    return *it->second;
}

AresChannel& DnsStage::systemChannel() {
    if (!system) system = std::make_unique<AresChannel>(timeoutMs);
    return *system;
}

void DnsStage::findServers(Zone& zone) {
    zone.state = Zone::Finding;
    if (recursive) {
        if (resolver)
            addTarget(zone, {}, resolver->first, resolver->second, zone.rate);
        else
            zone.why = QStringLiteral("not a DNS server address: %1").arg(options.dnsServer);
        serversFound(zone);
        return;
    }
    const QStringList listed = data.entry(zone.tld).dns;
    // Host names, from the table or from the TLD's NS records, to be looked up.
    const auto resolveHosts = [this, &zone](const QList<std::pair<QString, quint16>>& hosts) {
        for (const auto& [host, port] : hosts) {
            if (const QHostAddress address(host); !address.isNull()) {
                addTarget(zone, {}, address, port, zone.rate);
                continue;
            }
            ++zone.resolving;
            systemChannel().resolve(host, [this, &zone, host = host,
                                           port = port](int, const QList<QHostAddress>& found) {
                for (const QHostAddress& address : found)
                    addTarget(zone, host, address, port, zone.rate);
                if (--zone.resolving == 0) serversFound(zone);
            });
        }
        if (zone.resolving == 0) serversFound(zone);
    };

    if (!listed.isEmpty()) {
        QList<std::pair<QString, quint16>> hosts;
        for (const QString& text : listed)
            if (const auto parts = hostAndPort(text)) hosts << *parts;
        resolveHosts(hosts);
        return;
    }
    // The TLD's own NS records, through the system's resolver, once per run.
    systemChannel().send(nsQuery(zone.tld, 0, true), [this, &zone, resolveHosts](
                                                         int status, const QByteArray& bytes) {
        const NsAnswer answer = status == ARES_SUCCESS ? readNsAnswer(bytes, zone.tld) : NsAnswer();
        if (answer.kind != NsAnswer::Delegated) {
            zone.why = QStringLiteral("no name servers of .%1 found (%2)")
                           .arg(zone.tld, status != ARES_SUCCESS ? AresChannel::statusText(status)
                                          : answer.why.isEmpty() ? rcodeText(answer.rcode)
                                                                 : answer.why);
            serversFound(zone);
            return;
        }
        QList<std::pair<QString, quint16>> hosts;
        for (const QString& host : answer.nameServers)
            hosts << std::make_pair(host, quint16(53));
        resolveHosts(hosts);
    });
}

void DnsStage::addTarget(Zone& zone, const QString& label, const QHostAddress& address,
                         quint16 port, double rate) {
    if (int(zone.targets.size()) >= maxServersPerTld) return;
    const QString key = address.toString() + u'#' + QString::number(port);
    std::unique_ptr<Target>& target = targets[key];
    if (!target) {
        target = std::make_unique<Target>();
        target->label =
            label.isEmpty()
                ? addressLabel(address, port)
                : QStringLiteral("%1 (%2)").arg(
                      port == 53 ? label : label + ':' + QString::number(port), address.toString());
        target->server = {address, port};
        if (paceMaker) {
            const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                                     ? '[' + address.toString() + ']'
                                     : address.toString();
            target->pace = paceMaker(host + u':' + QString::number(port), rate,
                                     maxInFlightPerServer, this, [this] { dispatch(); });
        } else {
            target->pace = makeDnsPace(rate);
        }
    }
    if (std::find(zone.targets.begin(), zone.targets.end(), target.get()) == zone.targets.end())
        zone.targets.push_back(target.get());
}

void DnsStage::serversFound(Zone& zone) {
    zone.state = Zone::Ready;
    if (zone.targets.empty() && zone.why.isEmpty())
        zone.why = QStringLiteral("no DNS server address of .%1 found").arg(zone.tld);
    // Some zones answer for every name, through a wildcard: a name no one registered tells
    // whether this one does, before any candidate's answer is believed.
    if (!zone.targets.empty()) startProbe(zone);
    scheduleDispatch();
}

void DnsStage::startProbe(Zone& zone) {
    auto probe = std::make_shared<Ask>();
    probe->probe = true;
    probe->name = QStringLiteral("nw-%1.%2")
                      .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
                      .arg(zone.tld);
    zone.waiting.push_front(std::move(probe));
    zone.probing = true;
    zone.usable = true;
    zone.why.clear();
}

void DnsStage::probed(Zone& zone, const Ask& probe) {
    zone.probing = false;
    if (probe.verdict.delegated) {
        zone.usable = false;
        zone.why = QStringLiteral("the DNS servers of .%1 tell a delegation of any name (%2 "
                                  "asked, a wildcard)")
                       .arg(zone.tld, probe.name);
    } else if (!probe.whole) {
        // Perhaps a passing loss: until the check is answered the zone tells nothing, and
        // it is asked again a little later.
        zone.usable = false;
        zone.why = QStringLiteral("no answer to the wildcard check of .%1: %2")
                       .arg(zone.tld, probe.verdict.why);
        zone.reprobeAtMs = clock.elapsed() + qint64(reprobeAfterTimeouts) * timeoutMs;
    }
}

void DnsStage::scheduleDispatch() {
    if (dispatchQueued) return;
    dispatchQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            dispatchQueued = false;
            dispatch();
        },
        Qt::QueuedConnection);
}

void DnsStage::dispatch() {
    wake.stop();
    const qint64 now = clock.elapsed();
    qint64 soonest = -1;
    for (auto& [key, zonePointer] : zones) {
        Zone& zone = *zonePointer;
        if (zone.state != Zone::Ready) continue;
        while (!zone.waiting.empty()) {
            const Ask& front = *zone.waiting.front();
            if (front.handedOn) { // its deadline passed while it waited
                zone.waiting.pop_front();
                continue;
            }
            if (zone.probing && !front.probe) break; // its answer comes first
            if (!zone.usable && zone.reprobeAtMs >= 0 && now >= zone.reprobeAtMs) {
                startProbe(zone);
                continue;
            }
            if (!zone.usable) {
                AskPtr ask = std::move(zone.waiting.front());
                zone.waiting.pop_front();
                ask->verdict.why = zone.why;
                finish(zone, std::move(ask));
                continue;
            }
            Target* chosen = nullptr;
            qint64 wait = -1;
            bool busy = false; // a server that may be asked has its fill of queries out
            const QString* failure = nullptr; // a server's pace can send no more
            const std::size_t count = zone.targets.size();
            const int ready = int(qMin(zone.waiting.size(), std::size_t(maxInFlightPerServer)));
            for (std::size_t i = 0; i < count; ++i) {
                Target* target = zone.targets[(zone.next + i) % count];
                if (!target->failure.isEmpty()) failure = &target->failure;
                if (target->givenUp() ||
                    std::find(front.tried.begin(), front.tried.end(), target) != front.tried.end())
                    continue;
                if (target->inFlight >= maxInFlightPerServer) {
                    busy = true;
                    continue;
                }
                const qint64 ms = target->pace->start(now, ready);
                if (ms == 0) {
                    chosen = target;
                    zone.next = (zone.next + i + 1) % count;
                    break;
                }
                if (ms == DnsPace::untilWoken) {
                    if (QString why = target->pace->failure(); !why.isEmpty()) {
                        target->failure = std::move(why);
                        failure = &target->failure;
                    } else {
                        busy = true; // the pace wakes the stage
                    }
                    continue;
                }
                wait = wait < 0 ? ms : qMin(wait, ms);
            }
            if (!chosen && (wait >= 0 || busy)) {
                // An answer dispatches again; a paced server wakes the timer.
                if (wait >= 0) soonest = soonest < 0 ? wait : qMin(soonest, wait);
                break;
            }
            AskPtr ask = std::move(zone.waiting.front());
            zone.waiting.pop_front();
            if (!chosen) {
                // A budget that can grant nothing more is why no server was asked: the
                // registry stage meets the same and says so.
                if (failure)
                    ask->verdict.why = *failure;
                else if (ask->verdict.why.isEmpty())
                    ask->verdict.why =
                        zone.why.isEmpty()
                            ? QStringLiteral("no DNS server of .%1 left to ask").arg(zone.tld)
                            : zone.why;
                finish(zone, std::move(ask));
                continue;
            }
            send(zone, *chosen, std::move(ask), false);
        }
    }
    if (soonest >= 0) wake.start(int(qMin<qint64>(soonest, 60000)));
}

void DnsStage::send(Zone& zone, Target& target, AskPtr ask, bool overTcp) {
    std::unique_ptr<AresChannel>& channel = overTcp ? target.tcp : target.udp;
    if (!channel)
        channel = std::make_unique<AresChannel>(
            target.server, overTcp ? AresChannel::Tcp : AresChannel::Udp, timeoutMs);
    if (!overTcp) {
        ask->tried.push_back(&target);
        ask->verdict.asked << target.label;
    }
    ++sent;
    ++target.inFlight;
    const QByteArray query = nsQuery(ask->name, 0, recursive);
    channel->send(query, [this, &zone, &target, ask = std::move(ask),
                          overTcp](int status, const QByteArray& answer) mutable {
        answered(zone, target, std::move(ask), overTcp, status, answer);
    });
}

void DnsStage::answered(Zone& zone, Target& target, AskPtr ask, bool overTcp, int status,
                        const QByteArray& bytes) {
    --target.inFlight;
    const QString over = overTcp ? QStringLiteral(" over TCP") : QString();
    if (status != ARES_SUCCESS) {
        // No answer at all is what rate limiting looks like when it drops.
        target.pace->ended(status == ARES_ETIMEOUT ? DnsPace::End::Dropped : DnsPace::End::Failed);
        ++target.failuresInRow;
        ask->verdict.why =
            QStringLiteral("%1 from %2%3").arg(AresChannel::statusText(status), target.label, over);
        retryOrGiveUp(zone, std::move(ask));
        return;
    }
    const NsAnswer answer = readNsAnswer(bytes, ask->name);
    if (answer.truncated && !overTcp && answer.kind != NsAnswer::Malformed) {
        // A cut-off answer over UDP is asked again over TCP, of the same server: that is
        // how DNS carries what does not fit a datagram (and what a server that slips its
        // rate limit wants), not a sign to slow down. A drop is, should TCP go unanswered.
        if (ask->handedOn) {
            target.pace->ended(DnsPace::End::Reply);
            scheduleDispatch();
            return;
        }
        send(zone, target, std::move(ask), true);
        return;
    }
    // A whole answer: rcode NOERROR or NXDOMAIN from a server that serves the zone.
    const bool whole = answer.kind == NsAnswer::Delegated || answer.kind == NsAnswer::NoSuchName ||
                       (answer.kind == NsAnswer::NoEvidence && answer.rcode == 0 &&
                        !answer.truncated && (answer.authoritative || recursive));
    if (!whole) {
        target.pace->ended(DnsPace::End::Reply);
        ++target.failuresInRow;
        ask->verdict.why = QStringLiteral("%1 from %2%3").arg(answer.why, target.label, over);
        retryOrGiveUp(zone, std::move(ask));
        return;
    }
    target.failuresInRow = 0;
    target.pace->ended(DnsPace::End::Whole);
    if (ask->handedOn) { // too late: the candidate has gone on without it
        scheduleDispatch();
        return;
    }
    ask->whole = true;
    if (answer.kind == NsAnswer::Delegated) {
        ask->verdict.delegated = true;
        ask->verdict.nameServers = answer.nameServers;
        ask->verdict.server = target.label;
        ask->verdict.why.clear();
    } else {
        ask->verdict.why = QStringLiteral("%1 from %2%3").arg(answer.why, target.label, over);
    }
    finish(zone, std::move(ask));
}

void DnsStage::retryOrGiveUp(Zone& zone, AskPtr ask) {
    if (!ask->handedOn && int(ask->tried.size()) < attempts) {
        zone.waiting.push_front(std::move(ask));
        scheduleDispatch();
        return;
    }
    finish(zone, std::move(ask));
}

void DnsStage::finish(Zone& zone, AskPtr ask) {
    if (ask->probe) {
        probed(zone, *ask);
        scheduleDispatch();
        return;
    }
    handOn(std::move(ask));
    scheduleDispatch();
}

void DnsStage::handOn(AskPtr ask) {
    if (ask->handedOn) return;
    ask->handedOn = true;
    while (!byDeadline.empty() && byDeadline.front()->handedOn)
        byDeadline.pop_front();
    // Handed on from the event loop, so that the receiver may ask again at once without
    // re-entering the stage; all that finished in one turn go together.
    finished.push_back(std::move(ask));
    if (finished.size() == 1)
        QMetaObject::invokeMethod(
            this,
            [this] {
                std::vector<AskPtr> done;
                done.swap(finished);
                for (const AskPtr& each : done) {
                    // Released now: a late name's query may still be out, holding its Ask.
                    const Done callback = std::move(each->done);
                    callback(each->verdict);
                }
            },
            Qt::QueuedConnection);
}

void DnsStage::handOnLate() {
    const qint64 now = clock.elapsed();
    while (!byDeadline.empty() &&
           (byDeadline.front()->handedOn || byDeadline.front()->lateAtMs <= now)) {
        AskPtr ask = std::move(byDeadline.front());
        byDeadline.pop_front();
        if (ask->handedOn) continue;
        // Undecided: the registry is asked as if the stage were not there. A query still
        // out, or the name's place in a queue, is dropped when its turn comes.
        QString why = QStringLiteral("no DNS answer within %1 ms").arg(budgetMs);
        if (!ask->verdict.why.isEmpty()) why += QStringLiteral(" (") + ask->verdict.why + u')';
        ask->verdict.why = std::move(why);
        handOn(std::move(ask));
    }
    if (!byDeadline.empty())
        late.start(int(qBound<qint64>(1, byDeadline.front()->lateAtMs - now, qint64(INT_MAX))));
}

} // namespace registries
