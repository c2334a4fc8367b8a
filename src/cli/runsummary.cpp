// SPDX-License-Identifier: MIT
#include "runsummary.h"

#include <QStringList>

void Tally::add(const registries::Result& result) {
    if (result.interrupted)
        ++interrupted;
    else
        add(result.verdict);
}

void Tally::add(registries::Verdict verdict) {
    switch (verdict) {
    case registries::Verdict::Available:
        ++available;
        break;
    case registries::Verdict::OnHold:
        ++onHold;
        break;
    case registries::Verdict::Reserved:
        ++reserved;
        break;
    case registries::Verdict::Unknown:
        ++unknown;
        break;
    }
}

QString durationText(qint64 ms) {
    const qint64 s = (qMax<qint64>(ms, 0) + 500) / 1000;
    if (s < 60) return QStringLiteral("%1 s").arg(s);
    if (s < 3600) return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s % 3600 / 60, 2, 10, QChar(u'0'));
}

QString summaryText(const Tally& t, qint64 ms, bool interrupted) {
    QString text =
        QStringLiteral("%1 checked in %2%3: %4 available, %5 on hold, %6 reserved, %7 unknown")
            .arg(t.checked())
            .arg(durationText(ms), interrupted ? QStringLiteral(" (interrupted)") : QString())
            .arg(t.available)
            .arg(t.onHold)
            .arg(t.reserved)
            .arg(t.unknown);
    if (t.interrupted > 0) text += QStringLiteral("; %1 interrupted").arg(t.interrupted);
    return text;
}

std::optional<QSet<registries::Verdict>> verdictsNamed(const QString& list, QString* error) {
    using registries::Verdict;
    QSet<Verdict> verdicts;
    for (const QString& raw : list.split(u',')) {
        const QString word = raw.trimmed().toLower().replace(u'-', u' ');
        if (word == u"available")
            verdicts << Verdict::Available;
        else if (word == u"on hold")
            verdicts << Verdict::OnHold;
        else if (word == u"reserved")
            verdicts << Verdict::Reserved;
        else if (word == u"unknown")
            verdicts << Verdict::Unknown;
        else {
            *error = QStringLiteral("--only: \"%1\" is no verdict (available, on hold, reserved, "
                                    "unknown)")
                         .arg(raw.trimmed());
            return std::nullopt;
        }
    }
    return verdicts;
}
