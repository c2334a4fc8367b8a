// SPDX-License-Identifier: MIT
#include "sharedbudget.h"

#include "store.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <map>
#include <mutex>
#include <vector>

namespace store {

namespace {

constexpr qint64 setupLockKey = 0x6e616d6577696c; // one process at a time makes the tables
constexpr int connectTimeoutS = 10;
constexpr int statementTimeoutMs = 10000;
const char* const channel = "namewick_budget";

// The budget's rules are those of the lookup's Politeness (src/lookup/schedule), kept per
// server in a row: a limit text costs a slot (or, at one slot, doubles the spacing), a
// silence takes it to one slot and doubles the spacing, a while of answers gives a slot
// back and shortens the spacing. One advisory lock makes each turn of every process one
// after another: a turn is short, and no two turns can deadlock on their rows.
//
// ends: lines "lease TAB how TAB retry-after-ms"; wants: lines "key TAB count TAB limit TAB
// spacing-ms"; renew: the caller's leases live leaseMs from now. Gives a row per lease
// granted (wait_ms 0) and a row per server that granted none: wait_ms until its next start
// may be, or -1 while every slot is taken.
const char* const setupStatements[] = {
    "CREATE TABLE IF NOT EXISTS budget_servers (key TEXT PRIMARY KEY, base_limit INTEGER NOT "
    "NULL, allowed INTEGER NOT NULL, spacing_ms DOUBLE PRECISION NOT NULL, pace_ms DOUBLE "
    "PRECISION NOT NULL, next_start TIMESTAMPTZ NOT NULL DEFAULT now(), held_until TIMESTAMPTZ "
    "NOT NULL DEFAULT now(), answers_in_row INTEGER NOT NULL DEFAULT 0, answers_needed INTEGER "
    "NOT NULL DEFAULT 20)",
    "CREATE TABLE IF NOT EXISTS budget_leases (id BIGSERIAL PRIMARY KEY, key TEXT NOT NULL, "
    "owner TEXT NOT NULL, expires TIMESTAMPTZ NOT NULL)",
    "CREATE INDEX IF NOT EXISTS budget_leases_by_key ON budget_leases (key)",
    "CREATE INDEX IF NOT EXISTS budget_leases_by_owner ON budget_leases (owner)",
    "CREATE TABLE IF NOT EXISTS budget_waiters (key TEXT NOT NULL, owner TEXT NOT NULL, since "
    "TIMESTAMPTZ NOT NULL, seen TIMESTAMPTZ NOT NULL, PRIMARY KEY (key, owner))",
    "CREATE TABLE IF NOT EXISTS budget_referrals (tld TEXT PRIMARY KEY, whois TEXT NOT NULL, "
    "asked TIMESTAMPTZ NOT NULL DEFAULT now())",
    R"sql(CREATE OR REPLACE FUNCTION namewick_budget_step(p_owner TEXT, p_ends TEXT, p_wants TEXT,
    p_renew BOOLEAN, p_lease_ms INTEGER)
RETURNS TABLE (granted_key TEXT, lease_id BIGINT, wait_ms BIGINT) LANGUAGE plpgsql AS $fn$
DECLARE
    t TIMESTAMPTZ := clock_timestamp();
    line TEXT;
    f TEXT[];
    k TEXT;
    r budget_servers%ROWTYPE;
    taken INTEGER;
    free INTEGER;
    startable TIMESTAMPTZ;
    mine TIMESTAMPTZ;
    older INTEGER;
    ended BOOLEAN := false;
    i INTEGER;
BEGIN
    PERFORM pg_advisory_xact_lock(7813572186543222);
    IF p_renew THEN
        UPDATE budget_leases SET expires = t + p_lease_ms * interval '1 millisecond'
            WHERE owner = p_owner;
    END IF;
    FOREACH line IN ARRAY coalesce(string_to_array(NULLIF(p_ends, ''), E'\n'), '{}') LOOP
        f := string_to_array(line, E'\t');
        k := NULL;
        DELETE FROM budget_leases AS l WHERE l.id = f[1]::BIGINT AND l.owner = p_owner
            RETURNING l.key INTO k;
        ended := true;
        IF k IS NULL OR f[2] = 'unused' THEN CONTINUE; END IF;
        SELECT * INTO r FROM budget_servers AS s WHERE s.key = k;
        IF NOT FOUND THEN CONTINUE; END IF;
        IF f[2] = 'answered' THEN
            IF r.pace_ms > r.spacing_ms THEN
                r.pace_ms := CASE WHEN r.pace_ms * 0.9 < r.spacing_ms + 1 THEN r.spacing_ms
                                  ELSE r.pace_ms * 0.9 END;
            ELSE
                r.answers_in_row := r.answers_in_row + 1;
                IF r.answers_in_row >= r.answers_needed AND r.allowed < r.base_limit THEN
                    r.allowed := r.allowed + 1;
                    r.answers_in_row := 0;
                END IF;
            END IF;
        ELSIF f[2] = 'limited' THEN
            r.answers_in_row := 0;
            r.answers_needed := least(r.answers_needed * 2, 1280);
            IF f[3]::BIGINT > 0 THEN
                r.held_until := greatest(r.held_until, t + f[3]::BIGINT * interval '1 millisecond');
            END IF;
            IF r.allowed > 1 THEN
                r.allowed := r.allowed - 1;
            ELSE
                r.pace_ms := least(greatest(1000, r.pace_ms * 2), 60000);
                r.next_start := greatest(r.next_start, t + r.pace_ms * interval '1 millisecond');
            END IF;
        ELSE
            r.answers_in_row := 0;
            r.allowed := 1;
            r.pace_ms := least(greatest(1000, r.pace_ms * 2), 60000);
            r.next_start := greatest(r.next_start, t + r.pace_ms * interval '1 millisecond');
        END IF;
        UPDATE budget_servers AS s SET allowed = r.allowed, pace_ms = r.pace_ms,
            next_start = r.next_start, held_until = r.held_until,
            answers_in_row = r.answers_in_row, answers_needed = r.answers_needed
            WHERE s.key = k;
    END LOOP;
    FOREACH line IN ARRAY coalesce(string_to_array(NULLIF(p_wants, ''), E'\n'), '{}') LOOP
        f := string_to_array(line, E'\t');
        k := f[1];
        INSERT INTO budget_servers AS s (key, base_limit, allowed, spacing_ms, pace_ms)
            VALUES (k, f[3]::INTEGER, f[3]::INTEGER, f[4]::DOUBLE PRECISION, f[4]::DOUBLE PRECISION)
            ON CONFLICT (key) DO UPDATE SET
                base_limit = least(s.base_limit, EXCLUDED.base_limit),
                allowed = least(s.allowed, EXCLUDED.base_limit),
                spacing_ms = greatest(s.spacing_ms, EXCLUDED.spacing_ms),
                pace_ms = greatest(s.pace_ms, EXCLUDED.spacing_ms)
            WHERE s.base_limit > EXCLUDED.base_limit OR s.spacing_ms < EXCLUDED.spacing_ms;
        SELECT * INTO r FROM budget_servers AS s WHERE s.key = k;
        DELETE FROM budget_leases AS l WHERE l.key = k AND l.expires < t;
        -- A process that stopped asking (it asks again at least every poll) waits no more.
        DELETE FROM budget_waiters AS w WHERE w.key = k AND w.seen < t - interval '1 second';
        SELECT count(*) INTO taken FROM budget_leases AS l WHERE l.key = k;
        mine := NULL;
        SELECT w.since INTO mine FROM budget_waiters AS w WHERE w.key = k AND w.owner = p_owner;
        -- The processes that have waited longer for this server go first, a slot each: a
        -- process that gives a slot back does not take it again before them.
        SELECT count(*) INTO older FROM budget_waiters AS w
            WHERE w.key = k AND w.owner <> p_owner AND w.since < coalesce(mine, t);
        free := least(r.allowed - taken - older, f[2]::INTEGER);
        startable := greatest(r.next_start, r.held_until);
        granted_key := k;
        IF free <= 0 OR startable > t THEN
            INSERT INTO budget_waiters AS w (key, owner, since, seen) VALUES (k, p_owner, t, t)
                ON CONFLICT (key, owner) DO UPDATE SET seen = t;
            lease_id := 0;
            wait_ms := CASE WHEN free <= 0 THEN -1
                            ELSE ceil(extract(epoch FROM startable - t) * 1000)::BIGINT END;
            RETURN NEXT; CONTINUE;
        END IF;
        -- Spaced starts go one at a time: the next one waits for the spacing.
        IF r.pace_ms > 0 THEN free := 1; END IF;
        FOR i IN 1..free LOOP
            INSERT INTO budget_leases (key, owner, expires)
                VALUES (k, p_owner, t + p_lease_ms * interval '1 millisecond')
                RETURNING id INTO lease_id;
            wait_ms := 0;
            RETURN NEXT;
        END LOOP;
        -- Still wanting more, it waits again behind the others.
        IF free < f[2]::INTEGER THEN
            INSERT INTO budget_waiters AS w (key, owner, since, seen) VALUES (k, p_owner, t, t)
                ON CONFLICT (key, owner) DO UPDATE SET since = t, seen = t;
        ELSE
            DELETE FROM budget_waiters AS w WHERE w.key = k AND w.owner = p_owner;
        END IF;
        UPDATE budget_servers AS s SET next_start = greatest(s.next_start, t)
            + r.pace_ms * interval '1 millisecond' WHERE s.key = k;
    END LOOP;
    IF ended THEN PERFORM pg_notify('namewick_budget', ''); END IF;
END
$fn$)sql",
};

const char* endName(SharedBudget::End how) {
    switch (how) {
    case SharedBudget::End::Answered:
        return "answered";
    case SharedBudget::End::Limited:
        return "limited";
    case SharedBudget::End::Failed:
        return "failed";
    case SharedBudget::End::Unused:
        break;
    }
    return "unused";
}

struct Want {
    int count = 0;
    int limit = 1;
    qint64 spacingMs = 0;
};

struct Ending {
    qint64 lease;
    SharedBudget::End how;
    qint64 retryAfterMs;
};

} // namespace

struct SharedBudget::Private {
    QString location;
    QString name;
    QString owner;      // this process's leases: host, pid and a random part
    QString connection; // opened, used and closed on the worker's thread
    QThread thread;
    QObject* worker = nullptr; // lives on thread
    QTimer* poll = nullptr;    // on thread
    QTimer* soon = nullptr;    // on thread: the soonest spaced start of a waiting server

    std::mutex lock; // what follows, from any thread
    std::map<quint64, Asker> askers;
    std::map<quint64, std::map<QString, Want>> wants;
    std::vector<Ending> ends;
    quint64 nextAsker = 1;
    qint64 held = 0; // leases granted and not ended
    QString failure;
    bool turnQueued = false;

    QAtomicInteger<quint64> turnCount = 0;
    QAtomicInteger<quint64> grantCount = 0;
    QElapsedTimer sinceRenewal; // on thread

    QSqlDatabase db() const { return QSqlDatabase::database(connection, false); }

    QString connect();
    void queueTurn();              // with lock held
    void turn();                   // on thread
    void fail(const QString& why); // on thread
};

QString SharedBudget::Private::connect() {
    static QAtomicInteger<quint64> counter;
    connection = QStringLiteral("namewick-budget-%1").arg(counter.fetchAndAddRelaxed(1));
    const QUrl url(location, QUrl::StrictMode);
    if (!url.isValid() || url.path().size() < 2)
        return QStringLiteral("not a store URL of the form "
                              "postgresql://user:password@host:port/database");
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    if (!database.isValid()) return QStringLiteral("the Qt SQL driver QPSQL is not installed");
    const QString socketDir = QUrlQuery(url).queryItemValue(QStringLiteral("host"));
    database.setHostName(socketDir.isEmpty() ? url.host() : socketDir);
    database.setPort(url.port(5432));
    database.setDatabaseName(url.path().mid(1));
    database.setUserName(url.userName());
    database.setPassword(url.password());
    // A server that stops answering (a lost machine, a cut network) must end the budget
    // within seconds, as one that closes the connection does, and never hang the runs that
    // wait for its grants: keepalives, a bound on unacknowledged data and on each statement.
    database.setConnectOptions(QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=5;"
                                              "keepalives_interval=2;keepalives_count=3;"
                                              "tcp_user_timeout=%2")
                                   .arg(connectTimeoutS)
                                   .arg(statementTimeoutMs));
    if (!database.open()) return database.lastError().text().trimmed();
    QSqlQuery q(database);
    q.exec(QStringLiteral("SET client_min_messages TO warning"));
    q.exec(QStringLiteral("SET statement_timeout TO %1").arg(statementTimeoutMs));
    // Two processes replacing the function at once would collide: one after the other.
    if (!database.transaction()) return database.lastError().text().trimmed();
    if (!q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(setupLockKey))) {
        database.rollback();
        return q.lastError().text().trimmed();
    }
    for (const char* statement : setupStatements)
        if (!q.exec(QString::fromUtf8(statement))) {
            const QString why = q.lastError().text().trimmed();
            database.rollback();
            return why;
        }
    if (!database.commit()) return database.lastError().text().trimmed();
    if (!database.driver()->subscribeToNotification(QString::fromLatin1(channel)))
        return database.lastError().text().trimmed();
    QObject::connect(database.driver(), &QSqlDriver::notification, worker, [this] {
        const std::lock_guard guard(lock);
        bool waiting = false;
        for (const auto& [asker, keys] : wants)
            for (const auto& [key, want] : keys)
                waiting = waiting || want.count > 0;
        if (waiting) queueTurn();
    });
    sinceRenewal.start();
    return {};
}

void SharedBudget::Private::queueTurn() {
    if (turnQueued || !failure.isEmpty()) return;
    turnQueued = true;
    QMetaObject::invokeMethod(
        worker, [this] { turn(); }, Qt::QueuedConnection);
}

void SharedBudget::Private::fail(const QString& why) {
    std::vector<Asker> told;
    {
        const std::lock_guard guard(lock);
        if (!failure.isEmpty()) return;
        // The database's first line says what went wrong; the rest is where in the function.
        failure = QStringLiteral("%1: the shared budget cannot be reached (%2); no lookup is "
                                 "started without it")
                      .arg(name, why.section(u'\n', 0, 0).trimmed());
        for (const auto& [id, asker] : askers)
            told.push_back(asker);
        wants.clear();
        ends.clear();
    }
    poll->stop();
    soon->stop();
    const QString message = failure;
    for (const Asker& asker : told)
        if (asker.failed) asker.failed(message);
}

void SharedBudget::Private::turn() {
    QString endsText;
    QString wantsText;
    std::map<QString, Want> total; // by key, in order
    bool renew = false;
    {
        const std::lock_guard guard(lock);
        turnQueued = false;
        if (!failure.isEmpty()) return;
        for (const Ending& e : ends)
            endsText += QStringLiteral("%1\t%2\t%3\n")
                            .arg(e.lease)
                            .arg(QLatin1String(endName(e.how)))
                            .arg(e.retryAfterMs);
        held -= qint64(ends.size());
        ends.clear();
        for (const auto& [asker, keys] : wants)
            for (const auto& [key, want] : keys) {
                if (want.count <= 0) continue;
                auto [it, added] = total.try_emplace(key, want);
                if (added) continue;
                it->second.count += want.count;
                it->second.limit = qMin(it->second.limit, want.limit);
                it->second.spacingMs = qMax(it->second.spacingMs, want.spacingMs);
            }
        renew = held > 0 && sinceRenewal.elapsed() >= heartbeatMs;
    }
    if (endsText.isEmpty() && total.empty() && !renew) return;
    for (const auto& [key, want] : total)
        wantsText += QStringLiteral("%1\t%2\t%3\t%4\n")
                         .arg(key)
                         .arg(want.count)
                         .arg(want.limit)
                         .arg(want.spacingMs);
    endsText.chop(1);
    wantsText.chop(1);
    if (renew) sinceRenewal.restart();

    QSqlQuery q(db());
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT granted_key, lease_id, wait_ms FROM "
                                  "namewick_budget_step(?, ?, ?, ?, ?)"))) {
        fail(q.lastError().text().trimmed());
        return;
    }
    q.addBindValue(owner);
    q.addBindValue(endsText);
    q.addBindValue(wantsText);
    q.addBindValue(renew);
    q.addBindValue(leaseMs);
    if (!q.exec()) {
        fail(q.lastError().text().trimmed());
        return;
    }
    ++turnCount;
    std::map<QString, QList<qint64>> leases;
    qint64 soonest = -1;
    while (q.next()) {
        const QString key = q.value(0).toString();
        const qint64 lease = q.value(1).toLongLong();
        const qint64 wait = q.value(2).toLongLong();
        if (lease > 0)
            leases[key].append(lease);
        else if (wait > 0)
            soonest = soonest < 0 ? wait : qMin(soonest, wait);
    }
    q.finish();

    // Each server's leases go to its askers in turn; what nobody wants any more goes back.
    std::vector<std::pair<Asker, QList<qint64>>> deliveries;
    {
        const std::lock_guard guard(lock);
        for (auto& [key, granted] : leases) {
            held += granted.size();
            grantCount += granted.size();
            std::map<quint64, QList<qint64>> byAsker;
            qsizetype given = 0;
            for (bool more = true; more && given < granted.size();) {
                more = false;
                for (auto& [asker, keys] : wants) {
                    if (given == granted.size()) break;
                    auto it = keys.find(key);
                    if (it == keys.end() || it->second.count <= 0) continue;
                    --it->second.count;
                    byAsker[asker].append(granted[given++]);
                    more = true;
                }
            }
            for (; given < granted.size(); ++given)
                ends.push_back({granted[given], End::Unused, -1});
            for (auto& [asker, list] : byAsker)
                deliveries.emplace_back(askers[asker], std::move(list));
        }
        if (!ends.empty()) queueTurn();
        bool waiting = false;
        for (const auto& [asker, keys] : wants)
            for (const auto& [key, want] : keys)
                waiting = waiting || want.count > 0;
        // A server that grants again before the poll comes: its spacing, not the poll.
        if (waiting && soonest > 0 && soonest < pollMs) soon->start(int(soonest));
    }
    for (auto& [asker, list] : deliveries)
        if (asker.granted) asker.granted(list);
}

SharedBudget::SharedBudget(std::unique_ptr<Private> p) : d(std::move(p)) {}

std::unique_ptr<SharedBudget> SharedBudget::open(const QString& location, QString* error) {
    auto d = std::make_unique<Private>();
    d->location = location;
    d->name = Store::displayName(location);
    if (!location.startsWith(u"postgresql://") && !location.startsWith(u"postgres://")) {
        *error = QStringLiteral("%1: the shared budget needs a PostgreSQL store "
                                "(postgresql://...)")
                     .arg(d->name);
        return nullptr;
    }
    d->owner = QStringLiteral("%1:%2:%3")
                   .arg(QSysInfo::machineHostName())
                   .arg(QCoreApplication::applicationPid())
                   .arg(QRandomGenerator::global()->generate64(), 0, 16);
    Private* p = d.get();
    p->worker = new QObject;
    p->worker->moveToThread(&p->thread);
    QObject::connect(&p->thread, &QThread::finished, p->worker, &QObject::deleteLater);
    p->thread.setObjectName(QStringLiteral("shared budget"));
    p->thread.start();
    QString why;
    QMetaObject::invokeMethod(
        p->worker,
        [p, &why] {
            p->poll = new QTimer(p->worker);
            p->soon = new QTimer(p->worker);
            p->soon->setSingleShot(true);
            QObject::connect(p->poll, &QTimer::timeout, p->worker, [p] { p->turn(); });
            QObject::connect(p->soon, &QTimer::timeout, p->worker, [p] { p->turn(); });
            why = p->connect();
            if (why.isEmpty()) p->poll->start(pollMs);
        },
        Qt::BlockingQueuedConnection);
    std::unique_ptr<SharedBudget> budget(new SharedBudget(std::move(d)));
    if (!why.isEmpty()) {
        *error = QStringLiteral("%1: cannot open the shared budget: %2").arg(budget->name(), why);
        return nullptr;
    }
    return budget;
}

SharedBudget::~SharedBudget() {
    Private* p = d.get();
    // What this process holds goes back now rather than when its leases expire.
    QMetaObject::invokeMethod(
        p->worker,
        [p] {
            {
                const std::lock_guard guard(p->lock);
                p->wants.clear();
                p->askers.clear();
            }
            if (p->failure.isEmpty() && p->db().isOpen()) {
                QSqlQuery q(p->db());
                q.prepare(QStringLiteral("DELETE FROM budget_leases WHERE owner = ?"));
                q.addBindValue(p->owner);
                q.exec();
                q.prepare(QStringLiteral("DELETE FROM budget_waiters WHERE owner = ?"));
                q.addBindValue(p->owner);
                q.exec();
                q.exec(QStringLiteral("SELECT pg_notify('%1', '')").arg(QLatin1String(channel)));
            }
            delete p->poll;
            delete p->soon;
            p->poll = p->soon = nullptr;
            {
                QSqlDatabase database = p->db();
                if (database.isValid()) database.close();
            }
            QSqlDatabase::removeDatabase(p->connection);
        },
        Qt::BlockingQueuedConnection);
    p->thread.quit();
    p->thread.wait();
}

QString SharedBudget::name() const {
    return d->name;
}

quint64 SharedBudget::addAsker(Asker asker) {
    QString failure;
    quint64 id;
    {
        const std::lock_guard guard(d->lock);
        id = d->nextAsker++;
        d->askers.emplace(id, asker);
        failure = d->failure;
    }
    if (!failure.isEmpty() && asker.failed) asker.failed(failure);
    return id;
}

void SharedBudget::removeAsker(quint64 asker) {
    const std::lock_guard guard(d->lock);
    d->askers.erase(asker);
    d->wants.erase(asker);
}

void SharedBudget::want(quint64 asker, const QString& key, int count, int limit, qint64 spacingMs) {
    const std::lock_guard guard(d->lock);
    if (!d->askers.count(asker)) return;
    Want& want = d->wants[asker][key];
    const bool more = count > want.count;
    want = Want{count, limit, spacingMs};
    if (more) d->queueTurn();
}

void SharedBudget::end(qint64 lease, End how, qint64 retryAfterMs) {
    const std::lock_guard guard(d->lock);
    if (!d->failure.isEmpty()) return;
    d->ends.push_back({lease, how, retryAfterMs});
    d->queueTurn();
}

void SharedBudget::findReferral(const QString& tld,
                                std::function<void(const std::optional<QString>&)> found) {
    Private* p = d.get();
    QMetaObject::invokeMethod(
        p->worker,
        [p, tld, found = std::move(found)] {
            std::optional<QString> whois;
            if (p->failure.isEmpty()) {
                QSqlQuery q(p->db());
                q.setForwardOnly(true);
                q.prepare(QStringLiteral("SELECT whois FROM budget_referrals WHERE tld = ? AND "
                                         "asked > now() - interval '%1 days'")
                              .arg(referralDays));
                q.addBindValue(tld);
                if (!q.exec())
                    p->fail(q.lastError().text().trimmed());
                else if (q.next())
                    whois = q.value(0).toString();
            }
            found(whois);
        },
        Qt::QueuedConnection);
}

void SharedBudget::keepReferral(const QString& tld, const QString& whois) {
    Private* p = d.get();
    QMetaObject::invokeMethod(
        p->worker,
        [p, tld, whois] {
            if (!p->failure.isEmpty()) return;
            QSqlQuery q(p->db());
            q.prepare(QStringLiteral(
                "INSERT INTO budget_referrals (tld, whois) VALUES (?, ?) ON CONFLICT (tld) DO "
                "UPDATE SET whois = EXCLUDED.whois, asked = now()"));
            q.addBindValue(tld);
            q.addBindValue(whois);
            if (!q.exec()) p->fail(q.lastError().text().trimmed());
        },
        Qt::QueuedConnection);
}

QString SharedBudget::failure() const {
    const std::lock_guard guard(d->lock);
    return d->failure;
}

quint64 SharedBudget::turns() const {
    return d->turnCount.loadRelaxed();
}

quint64 SharedBudget::grants() const {
    return d->grantCount.loadRelaxed();
}

} // namespace store
