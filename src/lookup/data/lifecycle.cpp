// SPDX-License-Identifier: MIT
#include "lifecycle.h"

#include "jsonfile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace registries {

namespace {

// Reads the lifecycle rules of registry families from JSON and finds the one that fits a domain.
// parse() fills two tables, family name to rule and suffix to family name, and refuses the whole
// text on the first bad family. ruleFor() goes from suffix to family name to rule, with the
// default family as a fallback for some TLDs. bundled() does this once for the built-in file and
// shares the result.
const QString bundledRules = QStringLiteral(":/registries/lifecycle.json");

} // namespace

// The static is filled on the first call, and later calls return the same object, so rule pointers
// taken from it stay valid.
const LifecycleRules& LifecycleRules::bundled() {
    static const LifecycleRules rules = [] {
        QFile file(bundledRules);
        QString error;
        // The bundled file is tested; a broken build gives no rules rather than a crash.
        const std::optional<LifecycleRules> parsed =
            file.open(QIODevice::ReadOnly) ? parse(file.readAll(), bundledRules, &error)
                                           : std::nullopt;
        if (!parsed) qWarning("namewick: %s", qPrintable(error));
        return parsed.value_or(LifecycleRules());
    }();
    return rules;
}

std::optional<LifecycleRules> LifecycleRules::parse(const QByteArray& json, const QString& fileName,
                                                    QString* error) {
    const std::optional<QJsonObject> root = parseJsonObject(json, fileName, error);
    if (!root) return std::nullopt;
    LifecycleRules rules;
    rules.defaultFamily = root->value(u"default").toString();
    const QJsonObject families = root->value(u"families").toObject();
    for (auto it = families.begin(); it != families.end(); ++it) {
        if (it.key().startsWith(u'_')) continue;
        const QJsonObject f = it.value().toObject();
        // An absent field succeeds and leaves *into as it was, so the value set beforehand is its
        // default. A value of 1.5 fails because int(1.5) is 1.
        const auto days = [&](QStringView key, int* into) {
            const QJsonValue v = f.value(key);
            if (v.isUndefined()) return true;
            if (!v.isDouble() || v.toDouble() < 0 || v.toDouble() != int(v.toDouble())) {
                *error = QStringLiteral("%1: family \"%2\": %3 is not a whole number of days")
                             .arg(fileName, it.key(), key.toString());
                return false;
            }
            *into = v.toInt();
            return true;
        };
        LifecycleRule rule;
        rule.family = it.key();
        if (!days(u"graceDays", &rule.graceDays) ||
            !days(u"redemptionDays", &rule.redemptionDays) ||
            !days(u"pendingDeleteDays", &rule.pendingDeleteDays))
            return std::nullopt;
        // This must come before graceMaxDays is read: a family that gives only graceDays 30 gets
        // 30 to 30 days, not 30 to 0.
        rule.graceMaxDays = rule.graceDays;
        if (!days(u"graceMaxDays", &rule.graceMaxDays)) return std::nullopt;
        rule.fromExpiry = f.value(u"fromExpiry").toBool();
        rule.releaseAtTime = f.value(u"releaseAtTime").toBool();
        rule.source = f.value(u"_source").toString();
        if (rule.source.isEmpty()) {
            *error = QStringLiteral("%1: family \"%2\" names no _source").arg(fileName, it.key());
            return std::nullopt;
        }
        // Suffixes are stored in lower case. One listed under two families goes to the family read
        // last.
        for (const QJsonValue& tld : f.value(u"tlds").toArray())
            rules.suffixes.insert(tld.toString().toLower(), rule.family);
        rules.families.insert(rule.family, rule);
    }
    // Checked after the loop, when each family is known. No default at all is accepted: family()
    // then finds nothing for the empty name.
    if (!rules.defaultFamily.isEmpty() && !rules.families.contains(rules.defaultFamily)) {
        *error = QStringLiteral("%1: the default family \"%2\" is not defined")
                     .arg(fileName, rules.defaultFamily);
        return std::nullopt;
    }
    return rules;
}

// The pointer leads into this object's table and is valid only while that is alive and unchanged.
const LifecycleRule* LifecycleRules::family(const QString& name) const {
    const auto it = families.constFind(name);
    return it == families.constEnd() ? nullptr : &*it;
}

// The text is compared as given, so it must already be in lower case.
const LifecycleRule* LifecycleRules::ruleFor(QStringView domain) const {
    if (domain.endsWith(u'.')) domain.chop(1);
    // Longest suffix first: "co.uk" before "uk".
    for (qsizetype dot = -1;;) {
        // With dot at -1 the first try is the whole text, so a bare suffix matches too: "a.co.uk",
        // then "co.uk", then "uk".
        const QStringView suffix = domain.sliced(dot + 1);
        if (const auto it = suffixes.constFind(suffix.toString()); it != suffixes.constEnd())
            return family(*it);
        dot = domain.indexOf(u'.', dot + 1);
        if (dot < 0) break;
    }
    const QStringView tld = domain.sliced(domain.lastIndexOf(u'.') + 1);
    // Two letters are a country's; an IDN TLD may be a country's too.
    if (tld.size() <= 2 || tld.startsWith(u"xn--")) return nullptr;
    return family(defaultFamily);
}

} // namespace registries
