// SPDX-License-Identifier: MIT
#pragma once

// What one alert says: a watched name's verdict and life stage before and now, and its
// earliest release where known, as the texts every notifier sends and as the JSON object
// the store keeps.

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace alerts {

struct Seen {
    QString verdict; // "available", "on hold", "reserved"; empty: never decided
    QString stage;   // empty: not known
};

// "reserved (redemption)", "none": the verdict, and the stage where it says more.
QString stateText(const Seen& seen);

struct AlertText {
    QString ace;
    Seen before;
    Seen now;
    QString releases;         // the earliest release date; empty: not known
    QString releaseCertainty; // "exact" or "estimated"
    QDateTime checked;        // UTC

    // "a.net: available -> reserved (registered)": one line, for a title or a subject.
    QString summary() const;
    // The summary and a line each for the verdict, the stage, the release and the time.
    QString text() const;

    QJsonObject toJson() const;
    static AlertText fromJson(const QJsonObject& object);
};

// Whether a new decided result is news to tell: its verdict differs from the one before
// (a first result too), or its stage differs from a stage known before.
bool worthTelling(const Seen& before, const Seen& now);

} // namespace alerts
