// SPDX-License-Identifier: MIT
#include "alert.h"

namespace alerts {

namespace {

// The quoted Z is plain text in the format, so it is true only because toUTC() runs first: 14:30
// at +02:00 comes out as 12:30:00Z. Fractions of a second are dropped.
QString timeOf(const QDateTime& time) {
    return time.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss'Z'");
}

} // namespace

// The stage goes in brackets only where it adds something: "registered" with stage "redemption"
// gives "registered (redemption)", while two empty fields give "none".
QString stateText(const Seen& seen) {
    const QString verdict = seen.verdict.isEmpty() ? QStringLiteral("none") : seen.verdict;
    // A free name is always "released": saying it adds nothing.
    if (seen.stage.isEmpty() || seen.stage == verdict ||
        (seen.stage == u"released" && verdict == u"available"))
        return verdict;
    // Both values go into one arg() call, so a "%2" inside the verdict is not replaced in turn.
    return QStringLiteral("%1 (%2)").arg(verdict, seen.stage);
}

QString AlertText::summary() const {
    return QStringLiteral("%1: %2 -> %3").arg(ace, stateText(before), stateText(now));
}

QString AlertText::text() const {
    QString out = summary() + u'\n';
    out +=
        QStringLiteral("verdict: %1 -> %2\n")
            .arg(before.verdict.isEmpty() ? QStringLiteral("none") : before.verdict, now.verdict);
    // One known stage is enough for the line; the other side then reads "not known".
    if (!before.stage.isEmpty() || !now.stage.isEmpty())
        out += QStringLiteral("stage: %1 -> %2\n")
                   .arg(before.stage.isEmpty() ? QStringLiteral("not known") : before.stage,
                        now.stage.isEmpty() ? QStringLiteral("not known") : now.stage);
    if (!releases.isEmpty())
        out += QStringLiteral("earliest release: %1%2\n")
                   .arg(releases, releaseCertainty.isEmpty()
                                      ? QString()
                                      : QStringLiteral(" (%1)").arg(releaseCertainty));
    if (checked.isValid()) out += QStringLiteral("checked: %1\n").arg(timeOf(checked));
    return out;
}

// Empty fields are written as they are, without the "none" or "not known" of text(), so that
// fromJson() gets the same values back.
QJsonObject AlertText::toJson() const {
    QJsonObject o{{"name", ace},
                  {"verdictBefore", before.verdict},
                  {"verdict", now.verdict},
                  {"stageBefore", before.stage},
                  {"stage", now.stage},
                  {"releases", releases},
                  {"releaseCertainty", releaseCertainty}};
    if (checked.isValid()) o.insert(QStringLiteral("checked"), timeOf(checked));
    return o;
}

// Nothing is reported as an error: a missing or non-text key becomes an empty string, and an
// absent "checked" an invalid time, which text() and toJson() leave out.
AlertText AlertText::fromJson(const QJsonObject& o) {
    AlertText a;
    a.ace = o.value(u"name").toString();
    a.before = {o.value(u"verdictBefore").toString(), o.value(u"stageBefore").toString()};
    a.now = {o.value(u"verdict").toString(), o.value(u"stage").toString()};
    a.releases = o.value(u"releases").toString();
    a.releaseCertainty = o.value(u"releaseCertainty").toString();
    a.checked = QDateTime::fromString(o.value(u"checked").toString(), Qt::ISODate);
    return a;
}

bool worthTelling(const Seen& before, const Seen& now) {
    // An empty new verdict is never told, even when the earlier one was known.
    if (now.verdict.isEmpty()) return false;
    // An empty earlier verdict counts as different, so "" to "registered" is told whatever the
    // stages are.
    if (before.verdict != now.verdict) return true;
    // A stage first known now is no news: a name in the same state as before.
    return !before.stage.isEmpty() && !now.stage.isEmpty() && before.stage != now.stage;
}

} // namespace alerts
