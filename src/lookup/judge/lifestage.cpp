// SPDX-License-Identifier: MIT
#include "lifestage.h"

#include <QVarLengthArray>

namespace registries {

namespace {

// What the registry's status words say, however it spells them: "redemption period",
// "redemptionPeriod", "REDEMPTION", "in quarantaine".
struct Signals {
    bool redemption = false;
    bool pendingDelete = false;
    bool autoRenew = false;
    bool expired = false;
    bool reserved = false;
};

Signals signalsOf(const QStringList& status) {
    Signals s;
    QVarLengthArray<char16_t, 64> letters; // on the stack: most answers are registered
    for (const QString& value : status) {
        letters.clear();
        for (const QChar c : value)
            if (c.isLetter()) letters.append(c.toLower().unicode());
        const QStringView key(letters.constData(), letters.size());
        s.redemption |= key.contains(u"redemption") || key.contains(u"quarant") ||
                        key.contains(u"pendingrestore");
        s.pendingDelete |= key.contains(u"pendingdelete") || key.contains(u"pendingpurge");
        s.autoRenew |= key.contains(u"autorenewperiod");
        s.expired |= key == u"expired" || key.contains(u"renewalrequired");
        s.reserved |= key.contains(u"reserved") || key.contains(u"unassignable");
    }
    return s;
}

QDateTime timeOf(const QString& text) {
    return text.isEmpty() ? QDateTime() : QDateTime::fromString(text, Qt::ISODate);
}

LifeStage released(const QString& stage, const QDateTime& at, bool exact, bool atTime) {
    LifeStage s{stage, {}, {}};
    if (!at.isValid()) return s;
    s.releases = atTime ? at.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss'Z'")
                        : at.toUTC().date().toString(u"yyyy-MM-dd");
    s.certainty = exact ? QStringLiteral("exact") : QStringLiteral("estimated");
    return s;
}

} // namespace

LifeStage lifeStage(const LifeFacts& f, const LifecycleRules& rules, const QDateTime& now) {
    if (f.verdict == Verdict::Available) return {QStringLiteral("released"), {}, {}};
    if (f.verdict == Verdict::Unknown) return {};
    const Signals s = signalsOf(f.status);
    const QDateTime expiry = timeOf(f.expires);
    const bool lapsed = expiry.isValid() && expiry <= now;
    QString stage;
    if (s.redemption)
        stage = QStringLiteral("redemption");
    else if (s.pendingDelete)
        stage = QStringLiteral("pending delete");
    else if (s.autoRenew || s.expired || lapsed)
        stage = QStringLiteral("expired");
    else if (s.reserved)
        return {QStringLiteral("reserved"), {}, {}};
    else if (!f.status.isEmpty() || expiry.isValid())
        return {QStringLiteral("registered"), {}, {}};
    else
        return {};

    // The registry's own date of the purge, when it gives one that is still to come.
    const QDateTime deletion = timeOf(f.events.value(QStringLiteral("deletion")));
    if (deletion.isValid() && deletion > now && stage != u"expired")
        return released(stage, deletion, true, true);
    const LifecycleRule* rule = rules.ruleFor(f.domain);
    if (!rule) return {stage, {}, {}};

    const int afterDeletion = rule->redemptionDays + rule->pendingDeleteDays;
    if (rule->fromExpiry && lapsed) {
        // The registry's clock runs from the expiry alone: the stage is where it stands.
        const QDateTime deleted = expiry.addDays(rule->graceDays);
        const QDateTime locked = deleted.addDays(rule->redemptionDays);
        const QDateTime free = locked.addDays(rule->pendingDeleteDays);
        if (now >= free) return {stage, {}, {}}; // past its release yet taken: renewed late
        stage = now < deleted  ? QStringLiteral("expired")
                : now < locked ? QStringLiteral("redemption")
                               : QStringLiteral("pending delete");
        // Once locked nothing can stop the release at the time the registry publishes.
        const bool exact = rule->releaseAtTime && now >= locked;
        return released(stage, free, exact, rule->releaseAtTime);
    }
    const QDateTime lastChanged = timeOf(f.events.value(QStringLiteral("last changed")));
    if (stage == u"expired") {
        // Deleted at the earliest when the grace allows, and not before now.
        QDateTime deleted = lapsed ? expiry.addDays(rule->graceDays) : now;
        if (deleted < now) deleted = now;
        return released(stage, deleted.addDays(afterDeletion), false, rule->releaseAtTime);
    }
    if (stage == u"pending delete" && lastChanged.isValid())
        return released(stage, lastChanged.addDays(rule->pendingDeleteDays), false,
                        rule->releaseAtTime);
    // Redemption: it began when the name was deleted, the status's last change; else at the
    // earliest the grace allows after the expiry.
    QDateTime deleted = lastChanged;
    if (!deleted.isValid() && lapsed) deleted = expiry.addDays(rule->graceDays);
    if (!deleted.isValid()) return {stage, {}, {}};
    return released(stage, deleted.addDays(afterDeletion), false, rule->releaseAtTime);
}

void setLifeStage(Result& r, const QStringList& whoisStatus, const QDateTime& now) {
    if (r.verdict == Verdict::Available) {
        r.stage = QStringLiteral("released");
        return;
    }
    if (r.verdict == Verdict::Unknown) return;
    const bool heldLine = r.verdict == Verdict::OnHold && !r.matchedLine.isEmpty();
    if (r.rdapStatus.isEmpty() && whoisStatus.isEmpty() && r.expires.isEmpty() && !heldLine) return;
    LifeFacts facts{r.ace, r.verdict, r.rdapStatus + whoisStatus, r.expires, r.events};
    if (heldLine) facts.status << r.matchedLine;
    const LifeStage s = lifeStage(facts, LifecycleRules::bundled(), now);
    r.stage = s.stage;
    r.releases = s.releases;
    r.releaseCertainty = s.certainty;
}

} // namespace registries
