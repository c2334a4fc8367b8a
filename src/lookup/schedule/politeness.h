// SPDX-License-Identifier: MIT
#pragma once

// How hard one server is asked: how many lookups at once, how far apart, and when to stop
// asking it at all. Nothing here knows a protocol; the clock is passed in (milliseconds of
// any steady clock), so the rules run without waiting.

#include <QString>

#include <deque>
#include <limits>

namespace registries {

// The servers that share one set of limits: the same service on the same address.
struct ServerKey {
    QString service; // e.g. "whois", "rdap", "dns"
    QString address; // host, host:port or an URL authority
    bool operator<(const ServerKey& other) const {
        return service != other.service ? service < other.service : address < other.address;
    }
    bool operator==(const ServerKey& other) const = default;
};

class Politeness {
  public:
    static constexpr qint64 never = std::numeric_limits<qint64>::max();
    static constexpr qint64 limitedPaceMs = 1000; // least spacing after a failure
    static constexpr qint64 maxPaceMs = 60000;
    static constexpr double recoveryFactor = 0.9; // each answer shortens the spacing a little
    // Answers in a row, without a slow-down, that earn a slot back; each slow-down doubles
    // it (up to maxAnswersPerSlot), so a server that limits at a fixed number at once is
    // soon probed rarely.
    static constexpr int answersPerSlot = 20;
    static constexpr int maxAnswersPerSlot = 1280;
    // A server is given up when this many of its last lookupWindow lookups went without an
    // answer (see onLookupEnd): a dead, refusing or stalling server must not hold the run
    // up for hours, nor be hammered, and one answer now and then does not keep it in.
    static constexpr int giveUpFailures = 3;
    static constexpr int lookupWindow = 5;
    // The server's last attempts, of any lookup, that tell whether it leaves most of them
    // without a reply.
    static constexpr int attemptWindow = 5;

    // limit: lookups at once; spacingMs: least time between two starts.
    Politeness(int limit, qint64 spacingMs);
    // Another route shares this server: the strictest of their rules applies.
    void tighten(int limit, qint64 spacingMs);

    // When the next lookup may start: at or before now, at once; never while every slot is
    // taken or the server is given up.
    qint64 nextStart(qint64 now) const;
    void onStart(qint64 now);
    // Each start ends in one of these three.
    void onAnswer(); // a reply came (usable or not)
    // A limit text, 429; retryAfterMs -1: no wait given. True when it cost only a slot: the
    // lookup may go again as soon as a slot is free.
    bool onSlowDown(qint64 retryAfterMs, qint64 now);
    void onFailure(qint64 now); // no reply: time-out, refusal, reset
    // A lookup (one candidate), all its attempts, ended. answered: its last attempt got a
    // reply other than a limit; unanswered: how many of its attempts got no reply at all.
    // It counts once as a lookup without an answer when it ended without one (a limit that
    // never passed too), or when it was answered only after a silence while the server
    // leaves most of its attempts without a reply: a server that hangs on most lookups is
    // not kept in by the reply it gives now and then, while one silence of a server that
    // answers is a hiccup. Any reply, an error page or a text no table knows, is an answer.
    void onLookupEnd(bool answered, int unanswered);
    // A start given back without an attempt (a run cut short): its slot only.
    void onAbandon() { running = qMax(0, running - 1); }

    bool givenUp() const { return gaveUp; }
    int limit() const { return allowed; }
    int inFlight() const { return running; }
    qint64 paceMs() const { return qint64(pace); }

  private:
    void slowDown(qint64 now); // doubles the spacing, from the least one, and waits it out
    void attemptEnded(bool replied);
    int baseLimit;
    int allowed;
    double spacing;
    double pace; // the spacing in use: longer after failures
    int running = 0;
    qint64 nextStartMs = 0;
    qint64 heldUntilMs = 0;
    int answersInRow = 0;
    int answersNeeded = answersPerSlot;
    std::deque<bool> lastLookups;  // without an answer or not, newest last
    std::deque<bool> lastAttempts; // replied or not, newest last
    bool gaveUp = false;
};

} // namespace registries
