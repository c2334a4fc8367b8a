// SPDX-License-Identifier: MIT
// The retry rule beside a server's politeness, on a clock the test moves: no lookup and no
// waiting.
#include "politeness.h"
#include "retrypolicy.h"

#include <QtTest>

#include <algorithm>
#include <optional>

using namespace registries;

namespace {

struct Rules {
    int limit = 1; // the server's lookups at once
    int spacingMs = 0;
    int retries = 3;
    int backoffMs = 1000;
    int deadlineMs = 60000;
};

const QString server = QStringLiteral("whois.example.invalid");

// Plays one candidate's lookup on a server as the checker does. It enters the server's
// queue at 0 (or at Q), and each attempt starts as soon as its own wait and the server's
// pace allow, before any later event; a retry whose time is up by then ends instead.
// Events, separated by spaces, each at the time after its '@' (default: the time of the
// one before, or for the candidate's attempt the time it started):
//   the candidate:         Q enters the queue    A an answer    L a limit
//                          LN a limit with a wait of N ms
//                          T no answer in time   C the connection failed
//   another lookup there:  s starts   a a reply   l a limit   f no reply
// Returns what happened: "s@T" an attempt starts, "r@T" a retry is decided for T, "end@T"
// the lookup ends, with its reason in reason; "waits@T" the candidate's event at T came
// while its attempt had not started. The play stops at the end or the wait.
QString play(const Rules& rules, const QString& script, QString& reason) {
    const RetryPolicy policy(rules.retries, rules.backoffMs, rules.deadlineMs);
    Politeness pace(rules.limit, rules.spacingMs);
    QStringList trace;
    const auto log = [&](const char* what, qint64 at) {
        trace << QStringLiteral("%1@%2").arg(QLatin1StringView(what)).arg(at);
    };
    qint64 now = 0;
    const QStringList tokens = script.split(u' ', Qt::SkipEmptyParts);
    std::optional<qint64> waitsFrom;
    if (std::none_of(tokens.begin(), tokens.end(),
                     [](const QString& token) { return token.section(u'@', 0, 0) == u"Q"; }))
        waitsFrom = 0;
    int attempt = 0;
    qint64 firstStart = -1;
    QString lastReason;
    bool running = false;
    bool ended = false;
    // The checker's dispatch: the waiting attempt starts (or ends) when it may, by until.
    const auto dispatch = [&](qint64 until) {
        if (!waitsFrom) return;
        const qint64 when = pace.nextStart(qMax(now, *waitsFrom));
        if (when == Politeness::never || when > until) return;
        now = when;
        waitsFrom.reset();
        if (const std::optional<QString> end =
                policy.waitEnds(attempt, firstStart, lastReason, now)) {
            log("end", now);
            reason = *end;
            ended = true;
            return;
        }
        if (firstStart < 0) firstStart = now;
        pace.onStart(now);
        log("s", now);
        running = true;
    };
    for (const QString& token : tokens) {
        const QString event = token.section(u'@', 0, 0);
        const bool timed = token.contains(u'@');
        const bool own = event.front().isUpper();
        const qint64 time = token.section(u'@', 1).toLongLong();
        dispatch(timed ? time : own ? Politeness::never : now);
        if (ended) break;
        if (timed && time < now) qFatal("time goes back at %s", qPrintable(token));
        if (timed) now = time;
        if (!own) {
            if (event == u"s")
                pace.onStart(now);
            else if (event == u"a")
                pace.onAnswer();
            else if (event == u"l")
                pace.onSlowDown(-1, now);
            else if (event == u"f")
                pace.onFailure(now);
            else
                qFatal("unknown event %s", qPrintable(token));
            continue;
        }
        if (event == u"Q") {
            waitsFrom = now;
            continue;
        }
        if (!running) {
            log("waits", now);
            break;
        }
        running = false;
        EndedAttempt end;
        end.attempt = attempt;
        end.firstStartMs = firstStart;
        switch (event.front().unicode()) {
        case u'A':
            end.how = AttemptEnd::Answered;
            end.reason = QStringLiteral("not found");
            pace.onAnswer();
            break;
        case u'L':
            end.how = AttemptEnd::RateLimited;
            end.retryAfterMs = event.size() > 1 ? event.mid(1).toLongLong() : -1;
            end.slotLost = pace.onSlowDown(end.retryAfterMs, now);
            break;
        case u'T':
            end.how = AttemptEnd::TimedOut;
            pace.onFailure(now);
            break;
        case u'C':
            end.how = AttemptEnd::ConnectionFailed;
            end.reason = QStringLiteral("connection refused");
            pace.onFailure(now);
            break;
        default:
            qFatal("unknown event %s", qPrintable(token));
        }
        end.pacedStartMs = pace.nextStart(now);
        const RetryDecision decision = policy.decide(std::move(end), server, now);
        if (decision.retry) {
            ++attempt;
            lastReason = decision.reason;
            waitsFrom = decision.retryAtMs;
            log("r", decision.retryAtMs);
        } else {
            log("end", now);
            reason = decision.endReason;
            ended = true;
        }
    }
    if (!ended) dispatch(Politeness::never);
    return trace.join(u' ');
}

} // namespace

Q_DECLARE_METATYPE(Rules)

namespace {

void row(const char* name, Rules rules, const char* script, const char* trace,
         const QString& reason) {
    QTest::newRow(name) << rules << QString::fromLatin1(script) << QString::fromLatin1(trace)
                        << reason;
}

} // namespace

class TestRetryPolicy : public QObject {
    Q_OBJECT
  private slots:
    void lookups_data();
    void lookups();
};

void TestRetryPolicy::lookups_data() {
    QTest::addColumn<Rules>("rules");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QString>("reason");
    const QString limited = QStringLiteral("rate limited by whois.example.invalid");
    const QString timedOut = QStringLiteral("no answer in time from whois.example.invalid");

    row("an answer ends it", Rules{}, "A@300", "s@0 end@300", "not found");
    row("a time-out, then an answer", Rules{}, "T@2000 A", "s@0 r@3000 s@3000 end@3000",
        "not found (2 attempts)");
    // The wait doubles with each attempt; the server's own spacing is shorter here.
    row("limits: the backoff doubles", Rules{.backoffMs = 5000}, "L L A",
        "s@0 r@5000 s@5000 r@15000 s@15000 end@15000", "not found (3 attempts)");
    row("the server's own wait", Rules{}, "L30000 A", "s@0 r@30000 s@30000 end@30000",
        "not found (2 attempts)");
    row("the server's wait up to the cap", Rules{.deadlineMs = 300000}, "L120000 A",
        "s@0 r@120000 s@120000 end@120000", "not found (2 attempts)");
    row("a longer wait than the cap: not asked again", Rules{.deadlineMs = 300000}, "L120001",
        "s@0 end@0", limited);
    row("retries exhausted", Rules{.retries = 2}, "L L L",
        "s@0 r@1000 s@1000 r@3000 s@3000 end@3000", limited + " (3 attempts)");
    row("no retries", Rules{.retries = 0}, "T@500", "s@0 end@500", timedOut);
    row("a failed connection keeps its reason", Rules{.retries = 1}, "C@10 C",
        "s@0 r@1010 s@1010 end@1010", "connection refused (2 attempts)");
    // The retry must be able to start before the deadline: 4000 + 8000 is not before 12000.
    row("a retry that could not start before the deadline ends now",
        Rules{.backoffMs = 4000, .deadlineMs = 12000}, "L L", "s@0 r@4000 s@4000 end@4000",
        limited + " (2 attempts)");
    row("a retry that starts just before the deadline",
        Rules{.backoffMs = 4000, .deadlineMs = 12001}, "L L A",
        "s@0 r@4000 s@4000 r@12000 s@12000 end@12000", "not found (3 attempts)");
    // A limit that only cost a slot: the retry needs a free one, not a wait.
    row("slot lost: no wait", Rules{.limit = 2}, "L@500 A", "s@0 r@500 s@500 end@500",
        "not found (2 attempts)");
    row("slot lost: it waits for a slot", Rules{.limit = 2}, "s L@500 a@800 A",
        "s@0 r@500 s@800 end@800", "not found (2 attempts)");
    row("slot lost: the server's own wait kept", Rules{.limit = 2}, "L3000@500 A",
        "s@0 r@3500 s@3500 end@3500", "not found (2 attempts)");
    // The table's spacing of 20 s, doubled by the limit: the next start is at 40100.
    row("the paced start beyond the deadline", Rules{.spacingMs = 20000, .deadlineMs = 30000},
        "L@100", "s@0 end@100", limited);
    row("the paced start before the deadline", Rules{.spacingMs = 20000, .deadlineMs = 50000},
        "L@100 A", "s@0 r@1100 s@40100 end@40100", "not found (2 attempts)");
    // Another lookup's failure moves the server's pace past the deadline while the retry
    // waits for a slot: it ends when it would have started.
    row("a waiting retry held past the deadline", Rules{.limit = 2, .deadlineMs = 5000},
        "s T@1000 f@4000", "s@0 r@2000 end@6000", timedOut);
    row("a waiting retry held, within the deadline", Rules{.limit = 2, .deadlineMs = 7000},
        "s T@1000 f@4000", "s@0 r@2000 s@6000", "");
    // The deadline counts from the first start, however long the first attempt waited.
    row("a first attempt that waited long", Rules{}, "s Q a@70000 T@71000 A",
        "s@70000 r@72000 s@72000 end@72000", "not found (2 attempts)");
}

void TestRetryPolicy::lookups() {
    QFETCH(Rules, rules);
    QFETCH(QString, script);
    QFETCH(QString, trace);
    QFETCH(QString, reason);
    QString ended;
    QCOMPARE(play(rules, script, ended), trace);
    QCOMPARE(ended, reason);
}

QTEST_GUILESS_MAIN(TestRetryPolicy)
#include "tst_retrypolicy.moc"
