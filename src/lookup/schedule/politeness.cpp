// SPDX-License-Identifier: MIT
#include "politeness.h"

#include <QtGlobal>

#include <algorithm>

namespace registries {

Politeness::Politeness(int limit, qint64 spacingMs)
    : baseLimit(qMax(1, limit)), allowed(baseLimit), spacing(double(qMax<qint64>(0, spacingMs))),
      pace(spacing) {}

void Politeness::tighten(int limit, qint64 spacingMs) {
    baseLimit = qMin(baseLimit, qMax(1, limit));
    allowed = qMin(allowed, baseLimit);
    spacing = qMax(spacing, double(spacingMs));
    pace = qMax(pace, spacing);
}

qint64 Politeness::nextStart(qint64 now) const {
    if (gaveUp || running >= allowed) return never;
    return qMax(now, qMax(nextStartMs, heldUntilMs));
}

void Politeness::onStart(qint64 now) {
    ++running;
    nextStartMs = now + qint64(pace);
}

void Politeness::onAnswer() {
    running = qMax(0, running - 1);
    attemptEnded(true);
    if (pace > spacing) {
        pace *= recoveryFactor;
        if (pace < spacing + 1) pace = spacing;
        return; // one at a time until the spacing is back
    }
    // Additive increase: a slot back after a while of ordinary answers.
    if (++answersInRow >= answersNeeded && allowed < baseLimit) {
        ++allowed;
        answersInRow = 0;
    }
}

bool Politeness::onSlowDown(qint64 retryAfterMs, qint64 now) {
    running = qMax(0, running - 1);
    attemptEnded(true);
    answersInRow = 0;
    answersNeeded = qMin(answersNeeded * 2, maxAnswersPerSlot);
    if (retryAfterMs > 0) heldUntilMs = qMax(heldUntilMs, now + retryAfterMs);
    // Multiplicative decrease, in slots first: a server that allows fewer at once than we
    // guessed loses one; one that limits a single lookup at a time gets it slower.
    if (allowed > 1) {
        --allowed;
        return true;
    }
    slowDown(now);
    return false;
}

void Politeness::onFailure(qint64 now) {
    running = qMax(0, running - 1);
    attemptEnded(false);
    answersInRow = 0;
    allowed = 1;
    slowDown(now);
}

void Politeness::slowDown(qint64 now) {
    pace = qBound(double(limitedPaceMs), pace * 2, double(maxPaceMs));
    nextStartMs = qMax(nextStartMs, now + qint64(pace));
}

void Politeness::attemptEnded(bool replied) {
    lastAttempts.push_back(replied);
    if (lastAttempts.size() > attemptWindow) lastAttempts.pop_front();
}

void Politeness::onLookupEnd(bool answered, int unanswered) {
    const auto silent = std::count(lastAttempts.begin(), lastAttempts.end(), false);
    const bool mostlySilent = 2 * silent > qsizetype(lastAttempts.size());
    const bool failed = !answered || (unanswered > 0 && mostlySilent);
    lastLookups.push_back(failed);
    if (lastLookups.size() > lookupWindow) lastLookups.pop_front();
    if (std::count(lastLookups.begin(), lastLookups.end(), true) >= giveUpFailures) gaveUp = true;
}

} // namespace registries
