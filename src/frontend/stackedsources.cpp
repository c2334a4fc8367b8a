// SPDX-License-Identifier: MIT
#include "stackedsources.h"

#include "candidates.h"
#include "hints.h"

namespace {

// The fields of a comma list, split and trimmed by the window's own field rule.
QStringList fieldsOf(const QString& list) {
    const std::string text = list.toStdString();
    const int count = AffixFieldCount(text);
    // One empty field, not none: total() multiplies by the number of fields, and next() needs at
    // least one to build a candidate.
    if (count == 0) return {QString()};
    QStringList fields;
    // AffixField counts its fields from 1, so the loop includes count itself.
    for (int k = 1; k <= count; ++k)
        fields << QString::fromStdString(AffixField(text, k));
    return fields;
}

} // namespace

ExpandedSource::ExpandedSource(std::unique_ptr<registries::CandidateSource> source,
                               const QString& prefixList, const QString& suffixList)
    : StackedSource(std::move(source)), prefixes(fieldsOf(prefixList)),
      suffixes(fieldsOf(suffixList)) {}

ExpandedSource::ExpandedSource(std::unique_ptr<registries::CandidateSource> source,
                               QStringList prefixList, QStringList suffixList)
    : StackedSource(std::move(source)), prefixes(std::move(prefixList)),
      suffixes(std::move(suffixList)) {
    // next() reads at(0) of both lists for a new name, which an empty list could not serve.
    if (prefixes.isEmpty()) prefixes << QString();
    if (suffixes.isEmpty()) suffixes << QString();
}

// Works like a counter whose fastest digit is the suffix, then the prefix, then the name. Names a
// and b with prefixes "" and "x" and suffixes "1" and "2" give a1, a2, xa1, xa2, then b1.
bool ExpandedSource::next(QString& candidate) {
    if (!haveName || suffix == suffixes.size()) {
        suffix = 0;
        if (haveName) ++prefix;
        if (!haveName || prefix == prefixes.size()) {
            if (!inner->next(name)) {
                haveName = false; // asked again from the start when more names come
                return false;
            }
            haveName = true;
            prefix = 0;
        }
    }
    // After the last suffix the increment leaves suffix equal to the list's size, which tells the
    // next call to move to another prefix or name.
    candidate = prefixes.at(prefix) + name + suffixes.at(suffix++);
    return true;
}

std::optional<quint64> ExpandedSource::total() const {
    const auto names = inner->total();
    // An unknown number of names stays unknown; otherwise 3 names with 2 prefixes and 2 suffixes
    // make 12.
    if (!names) return std::nullopt;
    return *names * quint64(prefixes.size()) * quint64(suffixes.size());
}

quint64 shardOf(const QString& candidate, quint64 count) {
    // FNV-1a, 64 bits: fixed, unlike qHash, which is seeded per process.
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char byte : candidate.toUtf8()) {
        // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, which
        // would give other hashes on such machines.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    // count must not be 0. The result lies in 0..count-1, so a ShardSource with an index outside
    // that range passes nothing on.
    return hash % count;
}

ShardSource::ShardSource(std::unique_ptr<registries::CandidateSource> source, quint64 shard,
                         quint64 shards)
    : StackedSource(std::move(source)), index(shard), count(shards) {}

bool ShardSource::next(QString& candidate) {
    while (inner->next(candidate))
        if (shardOf(candidate, count) == index) return true;
    return false;
}

CountedSource::CountedSource(std::unique_ptr<registries::CandidateSource> source, quint64 total)
    : StackedSource(std::move(source)), count(total) {}

LengthSource::LengthSource(std::unique_ptr<registries::CandidateSource> source, int least, int most)
    : StackedSource(std::move(source)), min(least), max(most) {}

bool LengthSource::next(QString& candidate) {
    while (inner->next(candidate)) {
        const QString trimmed = candidate.trimmed();
        const qsizetype dot = trimmed.indexOf(u'.');
        // "abc.com" has length 3, a name without a dot counts whole, and ".com" has length 0. Only
        // the measuring uses the trimmed text; the candidate goes on as it came.
        const qsizetype length = dot < 0 ? trimmed.size() : dot;
        if (length >= min && length <= max) return true;
    }
    return false;
}

TldWatchSource::TldWatchSource(std::unique_ptr<registries::CandidateSource> source,
                               std::function<void(const QString&)> onFirst)
    : StackedSource(std::move(source)), warn(std::move(onFirst)) {}

bool TldWatchSource::next(QString& candidate) {
    if (!inner->next(candidate)) return false;
    if (warn && hasTld(candidate)) {
        warn(candidate);
        // Clearing the function limits the warning to one call and also spares later names the
        // hasTld test.
        warn = nullptr;
    }
    return true;
}
