// SPDX-License-Identifier: MIT
#pragma once

// Results that last: every answer of the automatic lookup as a row, a row per run, and
// the watch list, in SQLite (a file, the default) or PostgreSQL (postgresql://...). One
// Store is one connection and must be used on the thread that opened it.

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace store {

// The schema version this program writes; a store of a newer one is refused.
inline constexpr int schemaVersion = 5;

// Replies are kept for looking back, not as an archive: a name's newest few, each cut to a
// size that holds any whole WHOIS answer a registry sends for one name.
inline constexpr int repliesPerName = 5;
inline constexpr qsizetype maxReplyBytes = 64 * 1024;

struct Record {
    qint64 runId = 0;
    QDateTime checked; // UTC
    QString candidate;
    QString ace;     // empty for a name that could not be looked up
    QString verdict; // "available", "on hold", "reserved", "unknown"
    QString via;
    QString server;
    QString reason;
    int httpStatus = 0;
    QString expires; // ISO 8601 as the lookup normalised it; empty when not known
    QString registrar;
    QMap<QString, QString> events; // action -> ISO 8601 date
    QStringList status;
    // The life stage and the earliest release as the lookup read them (registries::Result);
    // empty in rows written before they were kept.
    QString stage;
    QString releases;         // "yyyy-MM-dd" or "yyyy-MM-ddTHH:mm:ssZ"
    QString releaseCertainty; // "exact", "estimated"
    // The reply and the line the verdict rests on, kept when given (the window and check
    // --store give them; at most maxReplyBytes each, the newest repliesPerName of a name);
    // history and the other queries leave them out, reply() and replies() read them.
    QString matchedLine;
    QByteArray reply;

    bool decided() const { return !verdict.isEmpty() && verdict != u"unknown"; }
};

struct Run {
    QDateTime started; // UTC
    QString host;
    QString command; // the command line, or "window"
    QString shard;   // "K/N", or empty
};

struct Change {
    enum Kind { Verdict, OnHold, Expiring, Releasing, InStage };
    Kind kind = Verdict;
    QString ace;
    std::optional<Record> before; // the decided result before (Verdict, OnHold)
    // The result with the new verdict (Verdict, OnHold); the latest (Expiring, Releasing,
    // InStage).
    Record after;
};

struct Watched {
    QString ace;
    QDateTime added;
    // Where the name's alerts go, as watch add was given them: "desktop", "mail:ADDRESS" or
    // an https URL, whose path and query may be a secret (the store holds it; nothing shows
    // it back).
    QStringList notify;
    // The life stage and earliest release its watch last saw; empty: none known.
    QString stage;
    QString releases;
    QString releaseCertainty;
    std::optional<Record> last; // the latest result, any verdict
};

struct WatchSeen {
    QString stage;
    QString releases;
    QString releaseCertainty;
};

// One alert for one target, kept until it is delivered (a failed one is tried again on the
// next run) and a while after, for the window to show.
struct Alert {
    qint64 id = 0;
    QDateTime created; // UTC
    QString ace;
    QString target;      // as in Watched::notify; empty: told by the run's own output alone
    QString body;        // the alert's fields as a JSON object (src/alerts writes and reads it)
    int attempts = 0;    // deliveries tried
    QDateTime delivered; // invalid until delivered
    QString failure;     // why the last attempt failed; empty when none did
};

// Delivered alerts kept for looking back, newest first; pending ones are never dropped.
inline constexpr int deliveredAlertsKept = 200;

class Store {
  public:
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens location (empty: the default SQLite file; "postgresql://user:password@host:port/
    // database?host=/socket/dir" for PostgreSQL; anything else is a file path), creates or
    // migrates the schema forward. Nothing on failure, with *error a message that names
    // the store.
    static std::unique_ptr<Store> open(const QString& location, QString* error);

    // ${XDG_DATA_HOME:-~/.local/share}/namewick/results.sqlite
    static QString defaultLocation();
    // The store as a message names it: the path, or the URL without its password.
    static QString displayName(const QString& location);

    QString name() const;
    QString location() const;

    // The last error, naming the store.
    QString errorString() const;

    // A run row; its id, or 0 on failure.
    qint64 beginRun(const Run& run);
    bool endRun(qint64 runId, const QDateTime& ended);
    // All records in one transaction: either every one is committed or none. The replies of
    // their names beyond the newest repliesPerName go in the same transaction.
    bool write(const QList<Record>& records);

    // The latest run whose command is command, or 0 when there is none.
    std::optional<qint64> lastRun(const QString& command);
    // Every result of a run in the order written; a name checked again in the run (a
    // retry) has its later result in place of the earlier one.
    std::optional<QList<Record>> runResults(qint64 runId);
    // The matching line and the reply kept with a candidate's latest result in a run.
    std::optional<std::pair<QString, QByteArray>> reply(qint64 runId, const QString& candidate);
    // A name's (A-label's) results that kept a reply, newest first, at most most of them,
    // with their matching lines and replies.
    std::optional<QList<Record>> replies(const QString& ace, int most);
    // The latest run that recorded a result, or 0 when there is none.
    std::optional<qint64> lastRecordingRun();
    // The names to ask again: those with a result in run runId (when above 0), else with one
    // checked at or after since, whose latest result of all is unknown; each as it was last
    // given, in the order last checked. Names that could not be asked (no A-label) are left
    // out.
    std::optional<QStringList> unknownNames(qint64 runId, const QDateTime& since);
    // Each name's (A-label's) verdict of its latest decided result in a run before runId;
    // a name without one is left out.
    std::optional<QHash<QString, QString>> verdictsBefore(const QStringList& aces, qint64 runId);

    // Every result of a name (A-label), oldest first.
    std::optional<QList<Record>> history(const QString& ace);
    // The latest decided result of a name checked at or after since.
    std::optional<Record> lastDecided(const QString& ace, const QDateTime& since);
    // Every change of a name's decided verdict in a result checked at or after since (each
    // against the decided result before it, which may be older), names that entered on
    // hold, by name and then in the order they happened; and (when expiringWithinSecs >= 0)
    // names whose latest result expires between now and now + that many seconds.
    std::optional<QList<Change>> changes(const QDateTime& since, qint64 expiringWithinSecs);
    // The names whose latest decided result says they can be registered again between now
    // and now + withinSecs (Releasing; a release on a day counts for the whole day), by
    // release date and name; or whose latest decided result is in stage (InStage), by name.
    std::optional<QList<Change>> releasing(qint64 withinSecs);
    std::optional<QList<Change>> inStage(const QString& stage);
    // When the run before the latest one started, counting runs that recorded results; an
    // invalid time when there are fewer than two.
    std::optional<QDateTime> runBeforeLast();

    // The watch list: true when the list changed.
    std::optional<bool> addWatch(const QString& ace);
    std::optional<bool> removeWatch(const QString& ace);
    std::optional<QList<Watched>> watchList();
    // Replaces where a watched name's alerts go; false (and the error) when it fails. A file
    // store is made readable by its owner alone first: targets may hold secrets.
    bool setWatchNotify(const QString& ace, const QStringList& targets);
    // The life stage and release each watched name was last seen with (ace -> them).
    bool setWatchSeen(const QHash<QString, WatchSeen>& seen);

    // Keeps new alerts (their id and attempts are ignored); delivered ones beyond the newest
    // deliveredAlertsKept go in the same transaction.
    bool addAlerts(const QList<Alert>& alerts);
    // The alerts with a target not delivered yet, oldest first.
    std::optional<QList<Alert>> pendingAlerts();
    // One delivery tried: delivered at that time (valid), or failed with failure.
    bool alertTried(qint64 id, const QDateTime& delivered, const QString& failure);
    // The newest alerts, delivered or not, newest first.
    std::optional<QList<Alert>> recentAlerts(int most);
    // A file store and its write-ahead files made readable and writable by the owner alone;
    // true when nothing was wider or it is not a file. *tightened: whether anything changed.
    bool makeOwnerOnly(bool* tightened);
    // Watched names without a decided result checked at or after dueBefore.
    std::optional<QStringList> dueWatched(const QDateTime& dueBefore);

    // The schema version the store holds.
    int version() const;

    struct Private;

  private:
    explicit Store(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

// UTC time as the store keeps it: "yyyy-MM-ddTHH:mm:ss.zzzZ", which sorts as text.
QString timeText(const QDateTime& time);

} // namespace store
