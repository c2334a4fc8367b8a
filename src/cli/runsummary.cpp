// SPDX-License-Identifier: MIT
#include "runsummary.h"

#include <QStringList>

#include <algorithm>

// Counts what a run decided and what it cannot decide, and words both for the user. Undecided
// sorts domains into groups by the reason their suffix cannot be decided, remembering each
// suffix's group; lines and forTlds turn the groups into sentences. Tally counts results by
// verdict, and summaryText sets the counts beside the time from durationText. verdictsNamed reads
// a list of verdict names back into a set. Undecided keeps a reference to the registry data, which
// must outlive it.
Undecided::Undecided(const registries::RegistryData& registryData, registries::Method runMethod)
    : data(registryData), method(runMethod) {}

// Gives the index into groups, or -1 for a decidable suffix; both are remembered, so a suffix is
// routed once.
int Undecided::groupOf(const QString& aceDomain) {
    const qsizetype dot = aceDomain.indexOf(u'.');
    // All after the first label: "foo.co.za" gives "co.za". The view points into aceDomain, so the
    // map gets its own copy below.
    const QStringView suffix = QStringView(aceDomain).sliced(dot + 1);
    if (const auto it = bySuffix.find(suffix); it != bySuffix.end()) return it->second;
    const registries::Route route = data.route(aceDomain, method);
    const registries::Decidability told = registries::RegistryData::decidability(route);
    int group = -1;
    if (told.kind != registries::Decidability::Decidable) {
        const auto same = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
            return g.told.kind == told.kind && g.told.reason == told.reason;
        });
        // When no group matches, this is groups.size(), the index the group appended next will
        // have. An index also stays right when append moves the list, as an iterator would not.
        group = int(same - groups.begin());
        if (same == groups.end()) groups.append(Group{told, {}, 0});
        // The key that decides: a registry below its TLD (co.za) is named as such.
        if (!groups[group].suffixes.contains(route.key)) groups[group].suffixes << route.key;
    }
    bySuffix.emplace(suffix.toString(), group);
    return group;
}

void Undecided::add(const QString& aceDomain) {
    // Without a dot there is no suffix to look up, so such a name is not counted. A repeated
    // domain counts each time.
    if (aceDomain.isEmpty() || !aceDomain.contains(u'.')) return;
    if (const int group = groupOf(aceDomain); group >= 0) ++groups[group].count;
}

namespace {

// Takes a copy, since it sorts and edits the list: {ro, by} becomes ".by and .ro". The list must
// not be empty, because takeLast needs an element; groupOf gives each new group a suffix at once.
QString suffixList(QStringList suffixes) {
    suffixes.sort();
    for (QString& suffix : suffixes)
        suffix.prepend(u'.');
    if (suffixes.size() == 1) return suffixes.first();
    const QString last = suffixes.takeLast();
    return suffixes.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// What becomes of them: never available, and not even asked where no answer tells.
QString outcome(registries::Decidability::Kind kind, bool ahead, bool one) {
    QString text;
    switch (kind) {
    case registries::Decidability::TellsNeither:
        text = ahead ? QStringLiteral("they are not asked and will be unknown, unless DNS shows "
                                      "them delegated")
                     : QStringLiteral("they were not asked");
        break;
    case registries::Decidability::FreeUntold:
        text = ahead ? QStringLiteral("they will be unknown unless a record shows them taken")
                     : QStringLiteral("no answer could tell them free");
        break;
    case registries::Decidability::NoService:
    // Listed to complete the switch: groupOf makes no group for a decidable suffix.
    case registries::Decidability::Decidable:
        text = ahead ? QStringLiteral("they will be unknown") : QStringLiteral("they were unknown");
        break;
    }
    // The longer phrases go first; replacing the bare "they" before them would leave "it are".
    // "they will be unknown unless a record shows them taken" becomes "it will be unknown unless a
    // record shows it taken".
    if (one)
        text.replace(QStringLiteral("they are"), QStringLiteral("it is"))
            .replace(QStringLiteral("they were"), QStringLiteral("it was"))
            .replace(QStringLiteral("they"), QStringLiteral("it"))
            .replace(QStringLiteral("them"), QStringLiteral("it"));
    return text;
}

} // namespace

QStringList Undecided::lines(bool ahead) const {
    QStringList lines;
    for (const Group& g : groups) {
        if (g.count == 0) continue;
        // The texts go into one arg() call, which fills its places in a single pass, so a "%1"
        // within a reason stays as it is.
        lines << QStringLiteral("%1 candidate%2 under %3 cannot be decided: %4; %5")
                     .arg(g.count)
                     .arg(g.count == 1 ? "" : "s", suffixList(g.suffixes), g.told.reason,
                          outcome(g.told.kind, ahead, g.count == 1));
    }
    return lines;
}

// Puts each TLD through add() as a made-up domain below it, to get the same grouping as a real
// run. The counts mean nothing here, so they are left out and the wording stays plural.
QStringList Undecided::forTlds(const registries::RegistryData& data, registries::Method method,
                               const QStringList& tlds) {
    Undecided undecided(data, method);
    for (const QString& tld : tlds)
        undecided.add(QStringLiteral("example.") + tld);
    QStringList lines;
    for (const Group& g : std::as_const(undecided.groups))
        lines << QStringLiteral("candidates under %1 cannot be decided: %2; %3")
                     .arg(suffixList(g.suffixes), g.told.reason, outcome(g.told.kind, true, false));
    return lines;
}

void Tally::add(const registries::Result& result) {
    // An interrupted result's verdict is not counted, which keeps it out of checked().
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
    // Rounds to the nearest second and takes a negative time as 0: 1499 ms is 1 s, 1500 ms is 2 s,
    // and 59500 ms is already "1 min 0 s".
    const qint64 s = (qMax<qint64>(ms, 0) + 500) / 1000;
    if (s < 60) return QStringLiteral("%1 s").arg(s);
    if (s < 3600) return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    // From an hour on the seconds are cut off and the minutes padded: 3900 s gives "1 h 05 min".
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
    // Separate from the interrupted flag, which marks the run as a whole: a run can be cut short
    // with no candidate left in this count.
    if (t.interrupted > 0) text += QStringLiteral("; %1 interrupted").arg(t.interrupted);
    return text;
}

std::optional<QSet<registries::Verdict>> verdictsNamed(const QString& list, QString* error) {
    using registries::Verdict;
    QSet<Verdict> verdicts;
    for (const QString& raw : list.split(u',')) {
        // " On-Hold" becomes "on hold" before comparing. An empty part, as after the comma in
        // "available,", matches no verdict and is an error.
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
