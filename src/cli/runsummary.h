// SPDX-License-Identifier: MIT
#pragma once

// The end of a `namewick check` run: what it decided, counted over every candidate (also
// those --only leaves out), and the one line of it on stderr.

#include "registries.h"

#include <QSet>
#include <QString>

#include <optional>

struct Tally {
    quint64 available = 0;
    quint64 onHold = 0;
    quint64 reserved = 0;
    quint64 unknown = 0;
    quint64 interrupted = 0; // cut short by the cancel: not checked
    void add(registries::Verdict verdict);
    void add(const registries::Result& result);
    quint64 checked() const { return available + onHold + reserved + unknown; }
};

// "3 min 12 s", "12 s", "1 h 05 min".
QString durationText(qint64 ms);

// "600 checked in 3 min 12 s: 248 available, 28 on hold, 324 reserved, 0 unknown", with
// " (interrupted)" after the time when the run was cut short, and "; 2 interrupted" at
// the end for the candidates it left without an answer.
QString summaryText(const Tally& tally, qint64 ms, bool interrupted);

// --only: the verdicts to print, from "available,on hold" (also "on-hold"); nothing and
// *error for a word that is no verdict.
std::optional<QSet<registries::Verdict>> verdictsNamed(const QString& list, QString* error);
