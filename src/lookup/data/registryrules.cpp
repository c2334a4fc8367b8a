// SPDX-License-Identifier: MIT
#include "registryrules.h"

#include <QJsonArray>

namespace registries {

namespace {

// The scripts an IDN table may name, by their Unicode names.
const QHash<QString, QChar::Script>& scriptsByName() {
    // Built once, on the first call, then shared by every later one. The lookup is case-sensitive,
    // so "latin" is refused, and the keys are also what the error text for an unknown script
    // lists.
    static const QHash<QString, QChar::Script> scripts = {
        {QStringLiteral("Latin"), QChar::Script_Latin},
        {QStringLiteral("Greek"), QChar::Script_Greek},
        {QStringLiteral("Cyrillic"), QChar::Script_Cyrillic},
        {QStringLiteral("Armenian"), QChar::Script_Armenian},
        {QStringLiteral("Hebrew"), QChar::Script_Hebrew},
        {QStringLiteral("Arabic"), QChar::Script_Arabic},
        {QStringLiteral("Devanagari"), QChar::Script_Devanagari},
        {QStringLiteral("Bengali"), QChar::Script_Bengali},
        {QStringLiteral("Tamil"), QChar::Script_Tamil},
        {QStringLiteral("Thai"), QChar::Script_Thai},
        {QStringLiteral("Lao"), QChar::Script_Lao},
        {QStringLiteral("Georgian"), QChar::Script_Georgian},
        {QStringLiteral("Hangul"), QChar::Script_Hangul},
        {QStringLiteral("Ethiopic"), QChar::Script_Ethiopic},
        {QStringLiteral("Sinhala"), QChar::Script_Sinhala},
        {QStringLiteral("Mongolian"), QChar::Script_Mongolian},
        {QStringLiteral("Hiragana"), QChar::Script_Hiragana},
        {QStringLiteral("Katakana"), QChar::Script_Katakana},
        {QStringLiteral("Han"), QChar::Script_Han},
    };
    return scripts;
}

// Reads one hexadecimal code point or a range with both ends included: "00e0-00f6" gives {0xe0,
// 0xf6}, and "00df" gives {0xdf, 0xdf}. Anything else, a reversed range included, gives nullopt.
std::optional<std::pair<char32_t, char32_t>> rangeNamed(const QString& text) {
    // Splitting an empty text still yields one empty part, so first() below has something to read.
    const QStringList ends = text.split(u'-');
    if (ends.size() > 2) return std::nullopt;
    bool ok = true;
    const uint from = ends.first().toUInt(&ok, 16);
    if (!ok || ends.first().isEmpty()) return std::nullopt;
    // A lone code point is its own upper end. With "00e0-" the second part is empty, toUInt()
    // clears ok and the text is refused.
    const uint to = ends.size() == 2 ? ends.last().toUInt(&ok, 16) : from;
    // Checking the upper end against the last Unicode code point is enough, since from is not
    // above it.
    if (!ok || to < from || to > 0x10ffff) return std::nullopt;
    return std::pair{char32_t(from), char32_t(to)};
}

// Writes each field into rules as soon as it has passed its check, so on failure the fields
// visited before the bad one are already changed. Fields not named in this table keep the values
// an earlier table gave them.
bool applyRule(const QJsonObject& fields, const QString& origin, LabelRules& rules,
               QString* error) {
    // Used after the loop to extend the source: "policy" with idn and minLength set by a table of
    // origin "my.json" becomes "policy; my.json for idn, minLength".
    QStringList given; // the rule fields this table sets
    bool sourced = false;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const QString& field = it.key();
        const QJsonValue value = it.value();
        // Returns false so that a caller can set the error and leave in one statement; the lambdas
        // below pass that false on.
        const auto fail = [&](const QString& what) {
            *error = QStringLiteral("field \"%1\": %2").arg(field, what);
            return false;
        };
        // toInt(0) yields 0 for a value that is no whole number, so 2.5 is refused as 0 is. 63 is
        // the longest label DNS allows. JSON null is refused too, so a table cannot unset a
        // length.
        const auto wholeNumber = [&](std::optional<int>& target) {
            if (!value.isDouble() || value.toInt(0) < 1 || value.toInt(0) > 63 ||
                value.toDouble() != value.toInt(0))
                return fail(QStringLiteral("not a whole number from 1 to 63"));
            target = value.toInt();
            return true;
        };
        const auto flag = [&](std::optional<bool>& target) {
            if (!value.isBool()) return fail(QStringLiteral("not true or false"));
            target = value.toBool();
            return true;
        };
        // Collects into a list of its own, so target stays as it was when one entry is bad, and
        // then replaces target instead of adding to it. An empty array is accepted and clears what
        // an earlier table set. Entries are single labels: "co" passes, "co.za" does not.
        const auto labels = [&](QStringList& target) {
            if (!value.isArray()) return fail(QStringLiteral("not an array of labels"));
            QStringList list;
            for (const QJsonValue& label : value.toArray()) {
                const QString text = label.toString();
                if (!label.isString() || text.isEmpty() || text.contains(u'.') ||
                    text != text.toLower())
                    return fail(QStringLiteral("not an array of lower-case labels"));
                list << text;
            }
            target = list;
            return true;
        };
        // Must come before the test for a leading underscore, which would skip it as a comment. It
        // is not added to given, as it states no rule itself.
        if (field == u"_source") {
            if (value.isString()) {
                rules.source = value.toString();
            } else if (value.isArray()) {
                QStringList parts;
                for (const QJsonValue& part : value.toArray())
                    parts << part.toString();
                rules.source = parts.join(QStringLiteral("; "));
            } else {
                return fail(QStringLiteral("not a text or an array of texts"));
            }
            sourced = true;
            continue;
        }
        if (field.startsWith(u'_')) continue; // a comment
        given << field;
        if (field == u"minLength") {
            if (!wholeNumber(rules.minLength)) return false;
        } else if (field == u"maxLength") {
            if (!wholeNumber(rules.maxLength)) return false;
        } else if (field == u"allNumeric") {
            if (!flag(rules.allNumeric)) return false;
        } else if (field == u"leadingDigit") {
            if (!flag(rules.leadingDigit)) return false;
        } else if (field == u"reservedHyphens") {
            if (!flag(rules.reservedHyphens)) return false;
        } else if (field == u"idn") {
            // false, or {"scripts": [...], "ranges": ["00e0-00f6", "00df"]}
            if (value.isBool()) {
                if (value.toBool())
                    return fail(QStringLiteral("false, or an object of scripts and ranges"));
                // The lists go as well, or scripts and ranges from an earlier table would stay
                // beside a rule that allows no IDN labels.
                rules.idn = false;
                rules.idnScripts.clear();
                rules.idnScriptNames.clear();
                rules.idnRanges.clear();
                continue;
            }
            if (!value.isObject())
                return fail(QStringLiteral("false, or an object of scripts and ranges"));
            const QJsonObject idn = value.toObject();
            // Gathered apart and assigned together once every item has passed. The new rule
            // replaces the earlier one whole: a table that gives only scripts drops the ranges set
            // before it.
            QList<QChar::Script> scripts;
            QStringList names;
            QList<std::pair<char32_t, char32_t>> ranges;
            for (auto part = idn.begin(); part != idn.end(); ++part) {
                if (part.key().startsWith(u'_')) continue;
                if (part.key() != u"scripts" && part.key() != u"ranges")
                    return fail(QStringLiteral("\"%1\" is neither \"scripts\" nor \"ranges\"")
                                    .arg(part.key()));
                if (!part.value().isArray())
                    return fail(QStringLiteral("\"%1\" is not an array").arg(part.key()));
                for (const QJsonValue& item : part.value().toArray()) {
                    // An item that is no string becomes an empty text, which is neither a known
                    // script nor a range, so it is refused below.
                    const QString text = item.toString();
                    if (part.key() == u"scripts") {
                        const auto script = scriptsByName().constFind(text);
                        if (script == scriptsByName().constEnd())
                            return fail(QStringLiteral("\"%1\" is not a script this table knows "
                                                       "(%2)")
                                            .arg(text, scriptsByName().keys().join(u", ")));
                        // Both lists grow together, so the name at an index belongs to the script
                        // at the same index.
                        scripts << *script;
                        names << text;
                    } else if (const auto range = rangeNamed(text)) {
                        ranges << *range;
                    } else {
                        return fail(QStringLiteral("\"%1\" is not a code point range such as "
                                                   "\"00e0-00f6\"")
                                        .arg(text));
                    }
                }
            }
            // Reached with {} or with empty arrays; accepting them would set idn to true with no
            // character allowed beyond the plain ones.
            if (scripts.isEmpty() && ranges.isEmpty())
                return fail(QStringLiteral("an IDN rule without scripts or ranges: write false"));
            rules.idn = true;
            rules.idnScripts = scripts;
            rules.idnScriptNames = names;
            rules.idnRanges = ranges;
        } else if (field == u"onlyBelow") {
            if (!labels(rules.onlyBelow)) return false;
        } else if (field == u"reserved") {
            // Read as a list first because the target is a set; duplicates in the table collapse
            // here without an error.
            QStringList list;
            if (!labels(list)) return false;
            rules.reserved = QSet<QString>(list.begin(), list.end());
        } else {
            return fail(QStringLiteral("not a known field"));
        }
    }
    // A file that changes fields without saying where its own facts come from is named as
    // their source, beside the one of the fields it leaves.
    if (!sourced && !given.isEmpty() && !rules.source.isEmpty())
        rules.source += QStringLiteral("; %1 for %2").arg(origin, given.join(QStringLiteral(", ")));
    // Set even when the table held only comments or a source, so it names the last table applied
    // to this entry.
    rules.origin = origin;
    return true;
}

// Accepts "*" or dot-separated labels of a-z, 0-9 and inner hyphens, such as "co.za". An empty
// key, "co..za", "-a" and "ZA" all fail.
bool isKey(const QString& key) {
    if (key == u"*") return true;
    for (const QString& label : key.split(u'.')) {
        if (label.isEmpty() || label.startsWith(u'-') || label.endsWith(u'-')) return false;
        for (QChar c : label)
            if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-')) return false;
    }
    return true;
}

} // namespace

// Can be run for several tables on the same hash, the later one winning where both set a field. It
// stops at the first bad entry; entries applied before it stay in rules, and the failing key may
// have been created there.
bool applyRules(const QJsonObject& table, const QString& fileName, const QString& origin,
                QHash<QString, LabelRules>& rules, QString* error) {
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (it.key().startsWith(u'_')) continue;
        // Filled by whichever check fails first; only a successful applyRule() skips the error
        // below.
        QString what;
        if (!isKey(it.key()))
            what = QStringLiteral("not a TLD or suffix in lower-case A-labels");
        else if (!it.value().isObject())
            what = QStringLiteral("not an object");
        else if (applyRule(it.value().toObject(), origin, rules[it.key()], &what))
            continue;
        *error = QStringLiteral("%1: rules: \"%2\": %3").arg(fileName, it.key(), what);
        return false;
    }
    return true;
}

LabelRules effectiveRules(const LabelRules& own, const LabelRules& generic) {
    LabelRules rules = own;
    // Tests whether the optional holds a value, not the value itself: an own false stays false
    // even when the generic entry says true.
    const auto take = [](auto& field, const auto& from) {
        if (!field) field = from;
    };
    take(rules.minLength, generic.minLength);
    take(rules.maxLength, generic.maxLength);
    take(rules.allNumeric, generic.allNumeric);
    take(rules.leadingDigit, generic.leadingDigit);
    take(rules.reservedHyphens, generic.reservedHyphens);
    // The four IDN members move as one, so a key's own scripts are never mixed with generic
    // ranges, and an own false keeps its empty lists.
    if (!rules.idn) {
        rules.idn = generic.idn;
        rules.idnScripts = generic.idnScripts;
        rules.idnScriptNames = generic.idnScriptNames;
        rules.idnRanges = generic.idnRanges;
    }
    // Unlike the other fields, the two sets add up: a key with "gov" under a generic "www"
    // withholds both, and its own list cannot release a generic label. onlyBelow, source and
    // origin stay those of the key.
    rules.reserved.unite(generic.reserved);
    return rules;
}

QStringList LabelRules::describe() const {
    QStringList rules;
    // One text covers both lengths, with 1 or 63 standing in for the one not given: a minimum of 3
    // alone reads "labels of 3 to 63 characters".
    if (minLength || maxLength)
        rules << QStringLiteral("labels of %1 to %2 characters")
                     .arg(minLength.value_or(1))
                     .arg(maxLength.value_or(63));
    // An unset optional does not equal false, so a rule that is unset or true adds no text here or
    // in the tests like it below.
    if (allNumeric == false) rules << QStringLiteral("no labels of digits only");
    if (leadingDigit == false) rules << QStringLiteral("no label that starts with a digit");
    if (reservedHyphens == false)
        rules << QStringLiteral("no \"--\" in the third and fourth place but in A-labels");
    if (idn == false) rules << QStringLiteral("no IDN labels");
    if (idn == true) {
        QStringList what = idnScriptNames;
        // Padded to at least four hex digits and upper-cased: 0xdf prints as U+00DF, and 0xe0 to
        // 0xf6 as U+00E0-U+00F6.
        for (const auto& [from, to] : idnRanges)
            what << (from == to ? QStringLiteral("U+%1").arg(uint(from), 4, 16, QChar(u'0'))
                                : QStringLiteral("U+%1-%2")
                                      .arg(uint(from), 4, 16, QChar(u'0'))
                                      .arg(uint(to), 4, 16, QChar(u'0')))
                        .toUpper();
        rules << QStringLiteral("IDN labels of %1").arg(what.join(QStringLiteral(", ")));
    }
    if (!onlyBelow.isEmpty())
        rules << QStringLiteral("names only below %1").arg(onlyBelow.join(QStringLiteral(", ")));
    if (!reserved.isEmpty()) {
        // A QSet has no dependable order, so the labels are sorted to give the same text on every
        // run.
        QStringList labels(reserved.begin(), reserved.end());
        labels.sort();
        rules << QStringLiteral("withheld: %1").arg(labels.join(QStringLiteral(", ")));
    }
    return rules;
}

} // namespace registries
