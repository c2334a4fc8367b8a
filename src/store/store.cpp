// SPDX-License-Identifier: MIT
#include "store.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <cstdio>
#include <functional>
#include <optional>

namespace store {

namespace {

// Taken by every PostgreSQL migration, so that shards starting at once migrate one by one.
constexpr qint64 migrationLockKey = 0x6e616d6577696b; // "namewik"
constexpr int busyTimeoutMs = 10000;
constexpr int connectTimeoutS = 10;
constexpr int walAttempts = 50;
constexpr int walRetryMs = 100;

const char* const resultColumns = "run_id, checked, candidate, ace, verdict, via, server, "
                                  "reason, http_status, expires, registrar, events, status, stage, "
                                  "releases, release_certainty";

// Every text column is NOT NULL: an empty text is bound as one, never as NULL.
QString text(const QString& value) {
    return value.isNull() ? QStringLiteral("") : value;
}

bool isPostgres(const QString& location) {
    return location.startsWith(u"postgresql://") || location.startsWith(u"postgres://");
}

QString eventsText(const QMap<QString, QString>& events) {
    if (events.isEmpty()) return QStringLiteral("{}"); // most rows: no JSON document made
    QJsonObject object;
    for (auto it = events.begin(); it != events.end(); ++it)
        object.insert(it.key(), it.value());
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString statusText(const QStringList& status) {
    if (status.isEmpty()) return QStringLiteral("[]");
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(status)).toJson(QJsonDocument::Compact));
}

QMap<QString, QString> eventsFrom(const QString& text) {
    QMap<QString, QString> events;
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        events.insert(it.key(), it.value().toString());
    return events;
}

QStringList statusFrom(const QString& text) {
    QStringList status;
    for (const QJsonValue& value : QJsonDocument::fromJson(text.toUtf8()).array())
        status << value.toString();
    return status;
}

// Deletes the replies of names beyond each name's newest repliesPerName. names: a condition on
// r.ace that narrows the names, or empty for every name.
QString pruneReplies(const QString& names) {
    return QStringLiteral(
               "DELETE FROM replies WHERE result_id IN (SELECT id FROM (SELECT p.result_id AS id, "
               "ROW_NUMBER() OVER (PARTITION BY r.ace ORDER BY r.checked DESC, r.id DESC) AS n "
               "FROM replies AS p JOIN results AS r ON r.id = p.result_id%1) AS t WHERE n > %2)")
        .arg(names.isEmpty() ? QString() : QStringLiteral(" WHERE ") + names)
        .arg(repliesPerName);
}

// Names pruned in one statement: well inside every backend's limit of bound values.
constexpr qsizetype namesPerStatement = 500;

// Step n takes the schema from version n - 1 to n, in the types of the database at hand.
QList<QStringList> schemaSteps(bool postgres) {
    const QString id =
        postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY");
    return {
        {
            QStringLiteral("CREATE TABLE runs (id %1, started TEXT NOT NULL, ended TEXT NOT NULL, "
                           "host TEXT NOT NULL, command TEXT NOT NULL, shard TEXT NOT NULL)")
                .arg(id),
            QStringLiteral(
                "CREATE TABLE results (id %1, run_id BIGINT NOT NULL, checked TEXT NOT NULL, "
                "candidate TEXT NOT NULL, ace TEXT NOT NULL, verdict TEXT NOT NULL, via TEXT NOT "
                "NULL, server TEXT NOT NULL, reason TEXT NOT NULL, http_status INTEGER NOT NULL, "
                "expires TEXT NOT NULL, registrar TEXT NOT NULL, events TEXT NOT NULL, status "
                "TEXT NOT NULL)")
                .arg(id),
            QStringLiteral("CREATE INDEX results_by_name ON results (ace, checked)"),
            QStringLiteral("CREATE INDEX results_by_time ON results (checked)"),
            QStringLiteral("CREATE TABLE watch (ace TEXT PRIMARY KEY, added TEXT NOT NULL)"),
        },
        // The window shows the rows of its last run again at start, and their replies.
        {QStringLiteral("CREATE INDEX results_by_run ON results (run_id, candidate, id)"),
         QStringLiteral("CREATE TABLE replies (result_id BIGINT PRIMARY KEY, matched_line TEXT "
                        "NOT NULL, body %1 NOT NULL)")
             .arg(postgres ? QStringLiteral("BYTEA") : QStringLiteral("BLOB"))},
        // Replies are kept for the command line too, bounded per name: the window's older
        // ones beyond the bound go now.
        {pruneReplies({})},
        // Where a name is in its life and when it is released, told with each result.
        {QStringLiteral("ALTER TABLE results ADD COLUMN stage TEXT NOT NULL DEFAULT ''"),
         QStringLiteral("ALTER TABLE results ADD COLUMN releases TEXT NOT NULL DEFAULT ''"),
         QStringLiteral(
             "ALTER TABLE results ADD COLUMN release_certainty TEXT NOT NULL DEFAULT ''")},
        // Where a watched name's alerts go, the stage its watch last saw, and each alert
        // until it is delivered (and a while after, for the window to show).
        {QStringLiteral("ALTER TABLE watch ADD COLUMN notify TEXT NOT NULL DEFAULT '[]'"),
         QStringLiteral("ALTER TABLE watch ADD COLUMN stage TEXT NOT NULL DEFAULT ''"),
         QStringLiteral("ALTER TABLE watch ADD COLUMN releases TEXT NOT NULL DEFAULT ''"),
         QStringLiteral("ALTER TABLE watch ADD COLUMN release_certainty TEXT NOT NULL DEFAULT ''"),
         QStringLiteral("CREATE TABLE alerts (id %1, created TEXT NOT NULL, ace TEXT NOT NULL, "
                        "target TEXT NOT NULL, body TEXT NOT NULL, attempts INTEGER NOT NULL, "
                        "delivered TEXT NOT NULL, failure TEXT NOT NULL)")
             .arg(id),
         QStringLiteral("CREATE INDEX alerts_by_time ON alerts (delivered, created)")},
    };
}

// A record from a query whose first columns are resultColumns.
Record recordFrom(const QSqlQuery& q) {
    Record r;
    r.runId = q.value(0).toLongLong();
    r.checked = QDateTime::fromString(q.value(1).toString(), Qt::ISODateWithMs);
    r.candidate = q.value(2).toString();
    r.ace = q.value(3).toString();
    r.verdict = q.value(4).toString();
    r.via = q.value(5).toString();
    r.server = q.value(6).toString();
    r.reason = q.value(7).toString();
    r.httpStatus = q.value(8).toInt();
    r.expires = q.value(9).toString();
    r.registrar = q.value(10).toString();
    r.events = eventsFrom(q.value(11).toString());
    r.status = statusFrom(q.value(12).toString());
    r.stage = q.value(13).toString();
    r.releases = q.value(14).toString();
    r.releaseCertainty = q.value(15).toString();
    return r;
}

} // namespace

// "yyyy-MM-ddTHH:mm:ss.zzzZ", written by hand: every row has one, and QDateTime's own
// formatting reads a format string through the locale's calendar each time.
QString timeText(const QDateTime& time) {
    const QDateTime utc = time.toUTC();
    const QDate date = utc.date();
    const QTime clock = utc.time();
    char text[40];
    const int size = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                                   date.year(), date.month(), date.day(), clock.hour(),
                                   clock.minute(), clock.second(), clock.msec());
    return QString::fromLatin1(text, qBound(0, size, int(sizeof text) - 1));
}

struct Store::Private {
    QString location;
    QString name;
    QString connection;
    bool postgres = false;
    int version = 0;
    QString error;

    QSqlDatabase db() const { return QSqlDatabase::database(connection, false); }

    // The statements every batch of results runs, prepared once for the connection's life:
    // preparing costs more than the writing of a row.
    std::optional<QSqlQuery> insertResult;
    std::optional<QSqlQuery> insertReply;
    QSqlQuery* prepared(std::optional<QSqlQuery>& kept, const QString& statement,
                        const QString& what) {
        if (!kept) {
            QSqlQuery q(db());
            q.setForwardOnly(true);
            if (!q.prepare(statement)) {
                fail(what, q.lastError());
                return nullptr;
            }
            kept.emplace(std::move(q));
        }
        return &*kept;
    }

    bool fail(const QString& what, const QSqlError& sqlError) {
        QString why = sqlError.text().trimmed();
        // Never "cannot write the results: " and nothing: at least the driver's code.
        if (why.isEmpty())
            why = sqlError.nativeErrorCode().isEmpty()
                      ? QStringLiteral("the database gave no reason")
                      : QStringLiteral("database error %1").arg(sqlError.nativeErrorCode());
        error = QStringLiteral("%1: %2: %3").arg(name, what, why);
        return false;
    }

    // Prepares and runs statement with values bound in order; false sets the error.
    bool run(QSqlQuery& q, const QString& statement, const QVariantList& values,
             const QString& what) {
        q.setForwardOnly(true);
        // PostgreSQL prepares no schema statements: those without values run as they are.
        if (values.isEmpty()) return q.exec(statement) || fail(what, q.lastError());
        if (!q.prepare(statement)) return fail(what, q.lastError());
        for (const QVariant& value : values)
            q.addBindValue(value);
        if (!q.exec()) return fail(what, q.lastError());
        return true;
    }
    bool exec(const QString& statement, const QString& what) {
        QSqlQuery q(db());
        return run(q, statement, {}, what);
    }

    bool transaction(const std::function<bool()>& body, const QString& what) {
        QSqlDatabase database = db();
        // SQLite's BEGIN and COMMIT run as statements: their error (a full disk, a lock held
        // too long) is the statement's, which the connection's lastError() never sees.
        QSqlQuery statement(database);
        // An immediate transaction takes SQLite's write lock at once: no deadlock between
        // two writers that both read first.
        const bool begun =
            postgres ? database.transaction() : statement.exec(QStringLiteral("BEGIN IMMEDIATE"));
        if (!begun) return fail(what, postgres ? database.lastError() : statement.lastError());
        statement.finish();
        if (!body()) {
            if (postgres)
                database.rollback();
            else
                QSqlQuery(database).exec(QStringLiteral("ROLLBACK"));
            return false;
        }
        const bool committed =
            postgres ? database.commit() : statement.exec(QStringLiteral("COMMIT"));
        if (!committed) {
            fail(what, postgres ? database.lastError() : statement.lastError());
            if (!postgres) QSqlQuery(database).exec(QStringLiteral("ROLLBACK"));
            return false;
        }
        return true;
    }

    bool connect(QString* why);
    bool migrate();
    // Sets the error and gives true when found is newer than this program's version.
    bool newerSchema(int found);
    // Within the migration's transaction: the steps from the version stored now.
    bool upgrade(const QString& what);
    bool prepareFile();
    std::optional<int> storedVersion(bool* foreign);
    // Sets the error and gives false when the schema holds a trigger, a view, a rule or a
    // table this program did not make (in PostgreSQL: on or in place of its own tables).
    bool onlyOwnObjects();
};

bool Store::Private::connect(QString* why) {
    static QAtomicInteger<quint64> counter;
    connection = QStringLiteral("namewick-store-%1").arg(counter.fetchAndAddRelaxed(1));
    if (postgres) {
        const QUrl url(location, QUrl::StrictMode);
        if (!url.isValid() || url.path().size() < 2 ||
            (url.host().isEmpty() && !QUrlQuery(url).hasQueryItem(QStringLiteral("host")))) {
            *why = QStringLiteral("not a store URL of the form "
                                  "postgresql://user:password@host:port/database");
            return false;
        }
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        const QUrlQuery query(url);
        const QString socketDir = query.queryItemValue(QStringLiteral("host"));
        database.setHostName(socketDir.isEmpty() ? url.host() : socketDir);
        database.setPort(url.port(5432));
        database.setDatabaseName(url.path().mid(1));
        database.setUserName(url.userName());
        database.setPassword(url.password());
        database.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(connectTimeoutS));
    } else {
        const QFileInfo file(location);
        if (!QDir().mkpath(file.absolutePath())) {
            *why = QStringLiteral("cannot make the folder %1").arg(file.absolutePath());
            return false;
        }
        // A new store is its owner's alone: it may come to hold the secrets of webhook URLs.
        // SQLite gives its write-ahead files the permissions of the store.
        if (!file.exists()) {
            QFile fresh(location);
            if (!fresh.open(QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                !file.exists()) {
                *why = fresh.errorString();
                return false;
            }
        }
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        database.setDatabaseName(location);
        database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    }
    QSqlDatabase database = db();
    if (!database.isValid()) {
        *why = QStringLiteral("the Qt SQL driver %1 is not installed")
                   .arg(postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"));
        return false;
    }
    if (!database.open()) {
        *why = database.lastError().text().trimmed();
        return false;
    }
    if (postgres) QSqlQuery(database).exec(QStringLiteral("SET client_min_messages TO warning"));
    return true;
}

bool Store::Private::prepareFile() {
    // After the schema check, so that a store refused is left as it was.
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("PRAGMA journal_mode")))
        return fail(QStringLiteral("cannot use the file"), q.lastError());
    // The mode is kept in the file: only a new store is switched. Two programs switching a
    // new file at once: SQLite refuses the second at once, without its busy time-out
    // (escalating its own read lock could deadlock), so the switch is tried a few times.
    bool wal = q.next() && q.value(0).toString() == u"wal";
    for (int attempt = 0; !wal; ++attempt) {
        q.finish();
        if (q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
            wal = q.next() && q.value(0).toString() == u"wal";
            if (!wal) // the file cannot have it
                return fail(QStringLiteral("cannot use the file"),
                            QSqlError(QStringLiteral("no write-ahead log possible")));
        } else if (attempt >= walAttempts) {
            return fail(QStringLiteral("cannot use the file"), q.lastError());
        } else {
            QThread::msleep(walRetryMs);
        }
    }
    q.finish();
    // With WAL, NORMAL keeps every commit whole across a crash of the program.
    q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    return true;
}

std::optional<int> Store::Private::storedVersion(bool* foreign) {
    QSqlQuery q(db());
    const QString tables =
        postgres ? QStringLiteral("SELECT table_name FROM information_schema.tables WHERE "
                                  "table_schema = current_schema()")
                 : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'");
    if (!run(q, tables, {}, QStringLiteral("cannot read the schema"))) return std::nullopt;
    bool meta = false;
    int others = 0;
    while (q.next()) {
        if (q.value(0).toString() == u"meta")
            meta = true;
        else
            ++others;
    }
    *foreign = !meta && others > 0;
    if (!meta) return 0;
    QSqlQuery v(db());
    if (!run(v, QStringLiteral("SELECT value FROM meta WHERE key = 'schema'"), {},
             QStringLiteral("cannot read the schema version")))
        return std::nullopt;
    return v.next() ? v.value(0).toInt() : 0;
}

namespace {

// The tables every schema version makes; an index on one of them changes no row read or
// written, so any index on them is left alone.
const QStringList ownTables = {QStringLiteral("meta"),    QStringLiteral("runs"),
                               QStringLiteral("results"), QStringLiteral("watch"),
                               QStringLiteral("replies"), QStringLiteral("alerts")};

} // namespace

bool Store::Private::onlyOwnObjects() {
    const auto refuse = [this](const QString& what) {
        error = QStringLiteral("%1: refused: the store holds %2 that namewick did not make, which "
                               "could change what is recorded or shown; remove it or use another "
                               "store")
                    .arg(name, what);
        return false;
    };
    QSqlQuery q(db());
    if (!postgres) {
        // SQLite's own tables (statistics of ANALYZE, AUTOINCREMENT's counters) hold no rows
        // of ours.
        const QStringList internal = {QStringLiteral("sqlite_stat1"),
                                      QStringLiteral("sqlite_stat4"),
                                      QStringLiteral("sqlite_sequence")};
        if (!run(q, QStringLiteral("SELECT type, name, tbl_name FROM sqlite_master"), {},
                 QStringLiteral("cannot read the schema")))
            return false;
        while (q.next()) {
            const QString type = q.value(0).toString();
            const QString object = q.value(1).toString();
            const QString table = q.value(2).toString();
            if (type == u"table" && (ownTables.contains(object) || internal.contains(object)))
                continue;
            if (type == u"index" && ownTables.contains(table)) continue;
            return refuse(
                QStringLiteral("a %1 \"%2\"%3")
                    .arg(type, object,
                         type == u"trigger" ? QStringLiteral(" on %1").arg(table) : QString()));
        }
        return true;
    }
    // PostgreSQL, whose database may hold other programs' tables too: no trigger or rule on
    // ours in the schema in use (a constraint's own triggers are internal), and each of our
    // names a plain table.
    const QString ours =
        QStringLiteral("('meta', 'runs', 'results', 'watch', 'replies', 'alerts')");
    if (!run(q,
             QStringLiteral(
                 "SELECT 'trigger', t.tgname, c.relname FROM pg_trigger t JOIN pg_class c ON "
                 "c.oid = t.tgrelid JOIN pg_namespace n ON n.oid = c.relnamespace WHERE "
                 "n.nspname = current_schema() AND c.relname IN %1 AND NOT t.tgisinternal "
                 "UNION ALL SELECT 'rule', rulename, tablename FROM pg_rules WHERE schemaname = "
                 "current_schema() AND tablename IN %1 UNION ALL SELECT lower(table_type), "
                 "table_name, table_name FROM information_schema.tables WHERE table_schema = "
                 "current_schema() AND table_type <> 'BASE TABLE' AND table_name IN %1")
                 .arg(ours),
             {}, QStringLiteral("cannot read the schema")))
        return false;
    if (!q.next()) return true;
    return refuse(QStringLiteral("a %1 \"%2\" on %3")
                      .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString()));
}

bool Store::Private::migrate() {
    bool foreign = false;
    const std::optional<int> found = storedVersion(&foreign);
    if (!found || newerSchema(*found)) return false;
    if (*found == 0 && foreign && !postgres) {
        error = QStringLiteral("%1: not a namewick store (it holds other tables)").arg(name);
        return false;
    }
    // Before anything is written, so that a store refused is left as it was.
    if (!onlyOwnObjects()) return false;
    if (!postgres && !prepareFile()) return false;
    version = *found;
    if (version == schemaVersion) return true;
    const QString what = QStringLiteral("cannot set up the schema");
    return transaction([&] { return upgrade(what); }, what);
}

bool Store::Private::newerSchema(int found) {
    if (found <= schemaVersion) return false;
    error = QStringLiteral("%1: the store has schema version %2, newer than this program's "
                           "%3; use a newer namewick")
                .arg(name)
                .arg(found)
                .arg(schemaVersion);
    return true;
}

bool Store::Private::upgrade(const QString& what) {
    if (postgres) {
        QSqlQuery lock(db());
        if (!run(lock, QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {migrationLockKey}, what))
            return false;
    }
    if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, "
                             "value TEXT NOT NULL)"),
              what))
        return false;
    // Another program may have migrated since the version was read.
    bool ignored = false;
    const std::optional<int> now = storedVersion(&ignored);
    if (!now || newerSchema(*now)) return false;
    const QList<QStringList> steps = schemaSteps(postgres);
    for (int step = *now; step < schemaVersion; ++step)
        for (const QString& statement : steps[step])
            if (!exec(statement, what)) return false;
    QSqlQuery q(db());
    if (!run(q, QStringLiteral("DELETE FROM meta WHERE key = 'schema'"), {}, what)) return false;
    QSqlQuery set(db());
    if (!run(set, QStringLiteral("INSERT INTO meta (key, value) VALUES ('schema', ?)"),
             {QString::number(schemaVersion)}, what))
        return false;
    version = schemaVersion;
    return true;
}

Store::Store(std::unique_ptr<Private> p) : d(std::move(p)) {}

Store::~Store() {
    d->insertResult.reset(); // before the connection goes
    d->insertReply.reset();
    const QString connection = d->connection;
    {
        QSqlDatabase database = QSqlDatabase::database(connection, false);
        if (database.isValid()) database.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

QString Store::defaultLocation() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/namewick/results.sqlite");
}

QString Store::displayName(const QString& location) {
    const QString given = location.isEmpty() ? defaultLocation() : location;
    if (!isPostgres(given)) return given;
    QUrl url(given);
    if (!url.isValid()) return given.section(u'@', -1); // never a password in a message
    url.setPassword({});
    return url.toString();
}

std::unique_ptr<Store> Store::open(const QString& location, QString* error) {
    auto d = std::make_unique<Private>();
    d->location = location.isEmpty() ? defaultLocation() : location;
    d->name = displayName(d->location);
    d->postgres = isPostgres(d->location);
    if (!d->postgres && d->location.contains(QStringLiteral("://"))) {
        *error = QStringLiteral("%1: not a store (a file path, or postgresql://...)").arg(d->name);
        return nullptr;
    }
    std::unique_ptr<Store> s(new Store(std::move(d)));
    QString why;
    if (!s->d->connect(&why)) {
        *error = QStringLiteral("%1: cannot open the store: %2").arg(s->d->name, why);
        return nullptr;
    }
    if (!s->d->migrate()) {
        *error = s->d->error;
        return nullptr;
    }
    return s;
}

QString Store::name() const {
    return d->name;
}

QString Store::location() const {
    return d->location;
}

QString Store::errorString() const {
    return d->error;
}

int Store::version() const {
    return d->version;
}

qint64 Store::beginRun(const Run& r) {
    QSqlQuery q(d->db());
    if (!d->run(q,
                QStringLiteral("INSERT INTO runs (started, ended, host, command, shard) VALUES "
                               "(?, '', ?, ?, ?) RETURNING id"),
                {timeText(r.started), text(r.host), text(r.command), text(r.shard)},
                QStringLiteral("cannot record the run")) ||
        !q.next())
        return 0;
    return q.value(0).toLongLong();
}

bool Store::endRun(qint64 runId, const QDateTime& ended) {
    QSqlQuery q(d->db());
    return d->run(q, QStringLiteral("UPDATE runs SET ended = ? WHERE id = ?"),
                  {timeText(ended), runId}, QStringLiteral("cannot record the end of the run"));
}

bool Store::write(const QList<Record>& records) {
    if (records.isEmpty()) return true;
    const QString what = QStringLiteral("cannot write the results");
    return d->transaction(
        [&] {
            QSqlQuery* const q = d->prepared(
                d->insertResult,
                QStringLiteral("INSERT INTO results (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                               "?, ?, ?, ?, ?)")
                    .arg(QLatin1StringView(resultColumns)),
                what);
            if (!q) return false;
            QSqlQuery* keep = nullptr;
            QSet<QString> replied; // the names whose older replies may go now
            for (const Record& r : records) {
                const bool withReply = !r.reply.isEmpty() || !r.matchedLine.isEmpty();
                if (withReply && !keep) {
                    keep = d->prepared(d->insertReply,
                                       QStringLiteral("INSERT INTO replies (result_id, "
                                                      "matched_line, body) VALUES (?, ?, ?)"),
                                       what);
                    if (!keep) return false;
                }
                q->addBindValue(r.runId);
                q->addBindValue(timeText(r.checked));
                q->addBindValue(text(r.candidate));
                q->addBindValue(text(r.ace));
                q->addBindValue(text(r.verdict));
                q->addBindValue(text(r.via));
                q->addBindValue(text(r.server));
                q->addBindValue(text(r.reason));
                q->addBindValue(r.httpStatus);
                q->addBindValue(text(r.expires));
                q->addBindValue(text(r.registrar));
                q->addBindValue(eventsText(r.events));
                q->addBindValue(statusText(r.status));
                q->addBindValue(text(r.stage));
                q->addBindValue(text(r.releases));
                q->addBindValue(text(r.releaseCertainty));
                if (!q->exec()) return d->fail(what, q->lastError());
                if (!withReply) continue;
                // The row's id as the driver knows it (SQLite's own, PostgreSQL's lastval()),
                // without a statement of ours prepared for each.
                const QVariant id = q->lastInsertId();
                if (!id.isValid())
                    return d->fail(what, QSqlError(QStringLiteral("no id of the row written"), {},
                                                   QSqlError::StatementError));
                keep->addBindValue(id.toLongLong());
                keep->addBindValue(text(r.matchedLine.left(maxReplyBytes)));
                keep->addBindValue(r.reply.isNull() ? QByteArray("") : r.reply.left(maxReplyBytes));
                if (!keep->exec()) return d->fail(what, keep->lastError());
                replied.insert(r.ace);
            }
            // Reset, so that neither holds anything of the transaction past its end.
            q->finish();
            if (keep) keep->finish();
            const QStringList names(replied.begin(), replied.end());
            if (!d->postgres && !names.isEmpty()) {
                // One value for all the names, as a JSON array SQLite reads itself: a
                // statement of hundreds of marks costs more to prepare and bind than the rows.
                QSqlQuery prune(d->db());
                return d->run(
                    prune,
                    pruneReplies(QStringLiteral("r.ace IN (SELECT value FROM json_each(?))")),
                    {QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names))
                                           .toJson(QJsonDocument::Compact))},
                    what);
            }
            for (qsizetype from = 0; from < names.size(); from += namesPerStatement) {
                const QStringList some = names.mid(from, namesPerStatement);
                QStringList marks(some.size(), QStringLiteral("?"));
                QSqlQuery prune(d->db());
                if (!d->run(prune,
                            pruneReplies(QStringLiteral("r.ace IN (%1)").arg(marks.join(u','))),
                            QVariantList(some.begin(), some.end()), what))
                    return false;
            }
            return true;
        },
        what);
}

std::optional<qint64> Store::lastRun(const QString& command) {
    QSqlQuery q(d->db());
    if (!d->run(q, QStringLiteral("SELECT MAX(id) FROM runs WHERE command = ?"), {command},
                QStringLiteral("cannot read the runs")))
        return std::nullopt;
    return q.next() ? q.value(0).toLongLong() : 0;
}

std::optional<QList<Record>> Store::runResults(qint64 runId) {
    QSqlQuery q(d->db());
    if (!d->run(q,
                QStringLiteral("SELECT %1 FROM results WHERE run_id = ? ORDER BY id")
                    .arg(QLatin1StringView(resultColumns)),
                {runId}, QStringLiteral("cannot read the results of the run")))
        return std::nullopt;
    QList<Record> records;
    QHash<QString, qsizetype> rowOf; // candidate -> its first row
    while (q.next()) {
        Record r = recordFrom(q);
        const auto seen = rowOf.constFind(r.candidate);
        if (seen != rowOf.constEnd()) {
            records[*seen] = std::move(r);
        } else {
            rowOf.insert(r.candidate, records.size());
            records << std::move(r);
        }
    }
    return records;
}

std::optional<std::pair<QString, QByteArray>> Store::reply(qint64 runId, const QString& candidate) {
    QSqlQuery q(d->db());
    if (!d->run(q,
                QStringLiteral("SELECT p.matched_line, p.body FROM results AS r JOIN replies AS p "
                               "ON p.result_id = r.id WHERE r.run_id = ? AND r.candidate = ? "
                               "ORDER BY r.id DESC LIMIT 1"),
                {runId, candidate}, QStringLiteral("cannot read the reply")) ||
        !q.next())
        return std::nullopt;
    return std::pair{q.value(0).toString(), q.value(1).toByteArray()};
}

std::optional<QList<Record>> Store::replies(const QString& ace, int most) {
    QSqlQuery q(d->db());
    if (!d->run(q,
                // No column name is in both tables.
                QStringLiteral("SELECT %1, matched_line, body FROM results AS r JOIN replies AS p "
                               "ON p.result_id = r.id WHERE r.ace = ? ORDER BY r.checked DESC, "
                               "r.id DESC LIMIT ?")
                    .arg(QLatin1StringView(resultColumns)),
                {ace, qMax(0, most)}, QStringLiteral("cannot read the replies")))
        return std::nullopt;
    QList<Record> records;
    while (q.next()) {
        Record r = recordFrom(q);
        r.matchedLine = q.value(16).toString();
        r.reply = q.value(17).toByteArray();
        records << std::move(r);
    }
    return records;
}

std::optional<qint64> Store::lastRecordingRun() {
    QSqlQuery q(d->db());
    if (!d->run(q, QStringLiteral("SELECT MAX(run_id) FROM results"), {},
                QStringLiteral("cannot read the runs")))
        return std::nullopt;
    return q.next() ? q.value(0).toLongLong() : 0;
}

std::optional<QStringList> Store::unknownNames(qint64 runId, const QDateTime& since) {
    const bool inRun = runId > 0;
    QSqlQuery q(d->db());
    if (!d->run(q,
                QStringLiteral("SELECT candidate FROM (SELECT candidate, verdict, id, ROW_NUMBER() "
                               "OVER (PARTITION BY ace ORDER BY checked DESC, id DESC) AS n FROM "
                               "results WHERE ace IN (SELECT ace FROM results WHERE ace <> '' AND "
                               "%1)) AS t WHERE n = 1 AND verdict = 'unknown' ORDER BY id")
                    .arg(inRun ? QStringLiteral("run_id = ?") : QStringLiteral("checked >= ?")),
                {inRun ? QVariant(runId) : QVariant(timeText(since))},
                QStringLiteral("cannot read the results")))
        return std::nullopt;
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

std::optional<QHash<QString, QString>> Store::verdictsBefore(const QStringList& aces,
                                                             qint64 runId) {
    // Some hundred names a statement: well inside every backend's limit of bound values.
    constexpr qsizetype chunk = 500;
    QHash<QString, QString> verdicts;
    for (qsizetype from = 0; from < aces.size(); from += chunk) {
        const QStringList names = aces.mid(from, chunk);
        QStringList marks(names.size(), QStringLiteral("?"));
        QVariantList values;
        values.reserve(names.size() + 1);
        for (const QString& ace : names)
            values << ace;
        values << runId;
        QSqlQuery q(d->db());
        // Oldest first: a name's later result takes the place of an earlier one.
        if (!d->run(q,
                    QStringLiteral("SELECT ace, verdict FROM results WHERE ace IN (%1) AND "
                                   "verdict <> 'unknown' AND run_id < ? ORDER BY checked, id")
                        .arg(marks.join(u',')),
                    values, QStringLiteral("cannot read the results")))
            return std::nullopt;
        while (q.next())
            verdicts.insert(q.value(0).toString(), q.value(1).toString());
    }
    return verdicts;
}

std::optional<QList<Record>> Store::history(const QString& ace) {
    QSqlQuery q(d->db());
    if (!d->run(q,
                QStringLiteral("SELECT %1 FROM results WHERE ace = ? ORDER BY checked, id")
                    .arg(QLatin1StringView(resultColumns)),
                {ace}, QStringLiteral("cannot read the history")))
        return std::nullopt;
    QList<Record> records;
    while (q.next())
        records << recordFrom(q);
    return records;
}

std::optional<Record> Store::lastDecided(const QString& ace, const QDateTime& since) {
    QSqlQuery q(d->db());
    if (!d->run(q,
                QStringLiteral("SELECT %1 FROM results WHERE ace = ? AND verdict <> 'unknown' AND "
                               "checked >= ? ORDER BY checked DESC, id DESC LIMIT 1")
                    .arg(QLatin1StringView(resultColumns)),
                {ace, timeText(since)}, QStringLiteral("cannot read the results")))
        return std::nullopt;
    if (!q.next()) return std::nullopt;
    return recordFrom(q);
}

std::optional<QDateTime> Store::runBeforeLast() {
    QSqlQuery q(d->db());
    // Runs that recorded nothing (a dry run, one stopped at once) are no runs to count.
    if (!d->run(q,
                QStringLiteral("SELECT started FROM runs AS r WHERE EXISTS (SELECT 1 FROM results "
                               "WHERE run_id = r.id) ORDER BY started DESC, id DESC LIMIT 1 "
                               "OFFSET 1"),
                {}, QStringLiteral("cannot read the runs")))
        return std::nullopt;
    if (!q.next()) return QDateTime();
    return QDateTime::fromString(q.value(0).toString(), Qt::ISODateWithMs);
}

std::optional<QList<Change>> Store::changes(const QDateTime& since, qint64 expiringWithinSecs) {
    const QString what = QStringLiteral("cannot read the changes");
    // The decided results of each name checked since then, and the last one before them:
    // a change is told as long as the result it happened in is inside the time, however
    // many equal answers came after it.
    const QString decided =
        QStringLiteral(
            "SELECT %1 FROM (SELECT %1, id, LEAD(checked) OVER (PARTITION BY ace ORDER BY "
            "checked, id) AS next_checked FROM results WHERE verdict <> 'unknown' AND ace IN "
            "(SELECT ace FROM results WHERE ace <> '' AND verdict <> 'unknown' AND checked >= ?)) "
            "AS t WHERE checked >= ? OR next_checked >= ? ORDER BY ace, checked, id")
            .arg(QLatin1StringView(resultColumns));
    const QString from = timeText(since);
    QSqlQuery q(d->db());
    if (!d->run(q, decided, {from, from, from}, what)) return std::nullopt;
    QList<Change> changes;
    std::optional<Record> before; // the name's decided result before this one
    while (q.next()) {
        Record r = recordFrom(q);
        if (before && before->ace != r.ace) before.reset();
        const bool held = r.verdict == u"on hold";
        // A first result is no change, unless it is on hold.
        const bool changed = before ? before->verdict != r.verdict : held;
        if (changed && r.checked >= since)
            changes << Change{held ? Change::OnHold : Change::Verdict, r.ace, before, r};
        before = std::move(r);
    }

    if (expiringWithinSecs >= 0) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto bound = [](const QDateTime& t) { return t.toString(u"yyyy-MM-ddTHH:mm:ss'Z'"); };
        QSqlQuery e(d->db());
        if (!d->run(e,
                    QStringLiteral(
                        "SELECT %1 FROM (SELECT %1, ROW_NUMBER() OVER (PARTITION BY ace ORDER BY "
                        "checked DESC, id DESC) AS n FROM results WHERE ace <> '' AND verdict <> "
                        "'unknown') AS t WHERE n = 1 AND expires <> '' AND expires >= ? AND "
                        "expires <= ? ORDER BY expires, ace")
                        .arg(QLatin1StringView(resultColumns)),
                    {bound(now), bound(now.addSecs(expiringWithinSecs))}, what))
            return std::nullopt;
        while (e.next()) {
            Record r = recordFrom(e);
            changes << Change{Change::Expiring, r.ace, std::nullopt, r};
        }
    }
    return changes;
}

namespace {

// Each name's latest decided result, of those matching condition.
QString latestDecided(const QString& condition) {
    return QStringLiteral("SELECT %1 FROM (SELECT %1, ROW_NUMBER() OVER (PARTITION BY ace ORDER "
                          "BY checked DESC, id DESC) AS n FROM results WHERE ace <> '' AND "
                          "verdict <> 'unknown') AS t WHERE n = 1 AND %2")
        .arg(QLatin1StringView(resultColumns), condition);
}

} // namespace

std::optional<QList<Change>> Store::releasing(qint64 withinSecs) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString today = now.date().toString(u"yyyy-MM-dd");
    const QString until =
        now.addSecs(qMax<qint64>(0, withinSecs)).toString(u"yyyy-MM-ddTHH:mm:ss'Z'");
    QSqlQuery q(d->db());
    // As text a day sorts before any time on it: "2027-01-05" <= "2027-01-05T..." and from
    // today's date on is every release of today or later.
    if (!d->run(q,
                latestDecided(QStringLiteral("releases >= ? AND releases <= ? ORDER BY releases, "
                                             "ace")),
                {today, until}, QStringLiteral("cannot read the release dates")))
        return std::nullopt;
    QList<Change> changes;
    while (q.next()) {
        Record r = recordFrom(q);
        // A release at a time of day already past today is no release to come.
        if (r.releases.size() > 10 && QDateTime::fromString(r.releases, Qt::ISODate) < now)
            continue;
        changes << Change{Change::Releasing, r.ace, std::nullopt, r};
    }
    return changes;
}

std::optional<QList<Change>> Store::inStage(const QString& stage) {
    QSqlQuery q(d->db());
    // An available name is released, in rows written before the stage was kept too.
    if (!d->run(q,
                latestDecided(QStringLiteral("(stage = ? OR (? = 'released' AND verdict = "
                                             "'available')) ORDER BY ace")),
                {stage, stage}, QStringLiteral("cannot read the stages")))
        return std::nullopt;
    QList<Change> changes;
    while (q.next()) {
        Record r = recordFrom(q);
        changes << Change{Change::InStage, r.ace, std::nullopt, r};
    }
    return changes;
}

std::optional<bool> Store::addWatch(const QString& ace) {
    QSqlQuery q(d->db());
    if (!d->run(q,
                QStringLiteral("INSERT INTO watch (ace, added) VALUES (?, ?) ON CONFLICT (ace) "
                               "DO NOTHING"),
                {ace, timeText(QDateTime::currentDateTimeUtc())},
                QStringLiteral("cannot change the watch list")))
        return std::nullopt;
    return q.numRowsAffected() > 0;
}

std::optional<bool> Store::removeWatch(const QString& ace) {
    QSqlQuery q(d->db());
    if (!d->run(q, QStringLiteral("DELETE FROM watch WHERE ace = ?"), {ace},
                QStringLiteral("cannot change the watch list")))
        return std::nullopt;
    return q.numRowsAffected() > 0;
}

std::optional<QList<Watched>> Store::watchList() {
    const QString what = QStringLiteral("cannot read the watch list");
    QSqlQuery q(d->db());
    if (!d->run(q,
                QStringLiteral(
                    "SELECT ace, added, notify, stage, releases, release_certainty FROM watch "
                    "ORDER BY ace"),
                {}, what))
        return std::nullopt;
    QList<Watched> list;
    while (q.next()) {
        Watched w;
        w.ace = q.value(0).toString();
        w.added = QDateTime::fromString(q.value(1).toString(), Qt::ISODateWithMs);
        w.notify = statusFrom(q.value(2).toString());
        w.stage = q.value(3).toString();
        w.releases = q.value(4).toString();
        w.releaseCertainty = q.value(5).toString();
        list << w;
    }
    for (Watched& w : list) {
        QSqlQuery last(d->db());
        if (!d->run(last,
                    QStringLiteral("SELECT %1 FROM results WHERE ace = ? ORDER BY checked DESC, "
                                   "id DESC LIMIT 1")
                        .arg(QLatin1StringView(resultColumns)),
                    {w.ace}, what))
            return std::nullopt;
        if (last.next()) w.last = recordFrom(last);
    }
    return list;
}

std::optional<QStringList> Store::dueWatched(const QDateTime& dueBefore) {
    QSqlQuery q(d->db());
    if (!d->run(q,
                QStringLiteral("SELECT ace FROM watch AS w WHERE NOT EXISTS (SELECT 1 FROM results "
                               "AS r WHERE r.ace = w.ace AND r.verdict <> 'unknown' AND r.checked "
                               ">= ?) ORDER BY ace"),
                {timeText(dueBefore)}, QStringLiteral("cannot read the watch list")))
        return std::nullopt;
    QStringList due;
    while (q.next())
        due << q.value(0).toString();
    return due;
}

bool Store::setWatchNotify(const QString& ace, const QStringList& targets) {
    bool tightened = false;
    if (!targets.isEmpty() && !makeOwnerOnly(&tightened)) return false;
    QSqlQuery q(d->db());
    return d->run(q, QStringLiteral("UPDATE watch SET notify = ? WHERE ace = ?"),
                  {statusText(targets), ace}, QStringLiteral("cannot change the watch list"));
}

bool Store::setWatchSeen(const QHash<QString, WatchSeen>& seen) {
    if (seen.isEmpty()) return true;
    const QString what = QStringLiteral("cannot change the watch list");
    return d->transaction(
        [&] {
            for (auto it = seen.begin(); it != seen.end(); ++it) {
                QSqlQuery q(d->db());
                if (!d->run(
                        q,
                        QStringLiteral("UPDATE watch SET stage = ?, releases = ?, "
                                       "release_certainty = ? WHERE ace = ?"),
                        {text(it->stage), text(it->releases), text(it->releaseCertainty), it.key()},
                        what))
                    return false;
            }
            return true;
        },
        what);
}

namespace {

const char* const alertColumns = "id, created, ace, target, body, attempts, delivered, failure";

Alert alertFrom(const QSqlQuery& q) {
    Alert a;
    a.id = q.value(0).toLongLong();
    a.created = QDateTime::fromString(q.value(1).toString(), Qt::ISODateWithMs);
    a.ace = q.value(2).toString();
    a.target = q.value(3).toString();
    a.body = q.value(4).toString();
    a.attempts = q.value(5).toInt();
    const QString delivered = q.value(6).toString();
    if (!delivered.isEmpty()) a.delivered = QDateTime::fromString(delivered, Qt::ISODateWithMs);
    a.failure = q.value(7).toString();
    return a;
}

} // namespace

bool Store::addAlerts(const QList<Alert>& alerts) {
    if (alerts.isEmpty()) return true;
    const QString what = QStringLiteral("cannot keep the alerts");
    return d->transaction(
        [&] {
            for (const Alert& a : alerts) {
                QSqlQuery q(d->db());
                if (!d->run(q,
                            QStringLiteral("INSERT INTO alerts (created, ace, target, body, "
                                           "attempts, delivered, failure) VALUES (?, ?, ?, ?, 0, "
                                           "?, '')"),
                            {timeText(a.created), text(a.ace), text(a.target), text(a.body),
                             a.delivered.isValid() ? timeText(a.delivered) : QStringLiteral("")},
                            what))
                    return false;
            }
            QSqlQuery prune(d->db());
            return d->run(prune,
                          QStringLiteral("DELETE FROM alerts WHERE delivered <> '' AND id NOT IN "
                                         "(SELECT id FROM alerts WHERE delivered <> '' ORDER BY "
                                         "id DESC LIMIT ?)"),
                          {deliveredAlertsKept}, what);
        },
        what);
}

std::optional<QList<Alert>> Store::pendingAlerts() {
    QSqlQuery q(d->db());
    if (!d->run(q,
                QStringLiteral("SELECT %1 FROM alerts WHERE delivered = '' AND target <> '' ORDER "
                               "BY id")
                    .arg(QLatin1StringView(alertColumns)),
                {}, QStringLiteral("cannot read the alerts")))
        return std::nullopt;
    QList<Alert> alerts;
    while (q.next())
        alerts << alertFrom(q);
    return alerts;
}

bool Store::alertTried(qint64 id, const QDateTime& delivered, const QString& failure) {
    QSqlQuery q(d->db());
    return d->run(
        q,
        QStringLiteral("UPDATE alerts SET attempts = attempts + 1, delivered = ?, "
                       "failure = ? WHERE id = ?"),
        {delivered.isValid() ? timeText(delivered) : QStringLiteral(""), text(failure), id},
        QStringLiteral("cannot mark the alert"));
}

std::optional<QList<Alert>> Store::recentAlerts(int most) {
    QSqlQuery q(d->db());
    if (!d->run(q,
                QStringLiteral("SELECT %1 FROM alerts ORDER BY id DESC LIMIT ?")
                    .arg(QLatin1StringView(alertColumns)),
                {qMax(0, most)}, QStringLiteral("cannot read the alerts")))
        return std::nullopt;
    QList<Alert> alerts;
    while (q.next())
        alerts << alertFrom(q);
    return alerts;
}

bool Store::makeOwnerOnly(bool* tightened) {
    *tightened = false;
    if (d->postgres) return true;
    constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        QFile file(d->location + suffix);
        if (!file.exists()) continue;
        const QFileDevice::Permissions now = file.permissions();
        constexpr QFileDevice::Permissions others =
            QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        if (!(now & others)) continue;
        if (!file.setPermissions(ownerOnly)) {
            d->error = QStringLiteral("%1: cannot make the store readable by its owner alone: %2")
                           .arg(d->name, file.errorString());
            return false;
        }
        *tightened = true;
    }
    return true;
}

} // namespace store
