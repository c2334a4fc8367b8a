// SPDX-License-Identifier: MIT
#include "registrable.h"

#include <QUrl>

#include <algorithm>

namespace registries {

namespace {

// ASCII digits only: QChar::isDigit() would also accept the digits of other scripts.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Lower case is enough, as names arrive as lower-case A-labels.
bool isLdh(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'-';
}

// A code point an IDN rule lets through: of one of its scripts (marks and signs that every
// script shares go with them), or in one of its ranges.
bool idnAllows(const LabelRules& rules, char32_t c) {
    // Letters, digits and hyphen pass before any table is read, so a rule that lists one non-Latin
    // script still admits a label mixing it with "a" or "1".
    if (isLdh(c)) return true;
    for (const auto& [from, to] : rules.idnRanges)
        if (c >= from && c <= to) return true;
    // Must come before the test for shared scripts: an entry with ranges alone would otherwise let
    // through every Common or Inherited character outside them.
    if (rules.idnScripts.isEmpty()) return false;
    const QChar::Script script = QChar::script(c);
    return script == QChar::Script_Common || script == QChar::Script_Inherited ||
           rules.idnScripts.contains(script);
}

// For example, U+E9 reads "é" (U+00E9): the hex is padded to four digits, and longer values keep
// all of theirs.
QString codePointText(char32_t c) {
    return QStringLiteral("\"%1\" (U+%2)")
        .arg(QString::fromUcs4(&c, 1),
             QString::number(uint(c), 16).toUpper().rightJustified(4, u'0'));
}

} // namespace

// Checks run in a fixed order and the first broken rule is the one reported. For "foo.co.uk" the
// label is "foo" and the suffix "co.uk".
QString notRegistrable(const RegistryData& data, QStringView aceDomain) {
    const qsizetype dot = aceDomain.indexOf(u'.');
    // Past this line the label has at least one character, which label.front() and the digits-only
    // test below rely on.
    if (dot <= 0) return {};
    const QStringView label = aceDomain.first(dot);
    const QStringView suffix = aceDomain.sliced(dot + 1);
    const RegistryData::RulesFor found = data.rulesFor(aceDomain);
    const LabelRules* own = found.own;
    // Dereferenced unchecked, so rulesFor() has to supply a generic entry even when own is null.
    const LabelRules& generic = *found.generic;
    // A field's value and the source of the entry that gave it: the key's own, else "*".
    const auto pick = [&](auto member) -> std::pair<decltype(own->*member), const LabelRules*> {
        // The test is whether the field is set, not what it holds: an own value of false still
        // overrides the "*" entry.
        if (own && (own->*member)) return {own->*member, own};
        return {generic.*member, &generic};
    };
    const auto broken = [&](const QString& rule, const LabelRules* from) {
        const QString source = !from->source.isEmpty()      ? from->source
                               : from->origin == u"bundled" ? QStringLiteral("the bundled rules")
                                                            : from->origin;
        return QStringLiteral("not registrable: %1 (%2)").arg(rule, source);
    };
    // Made only for a reason: a name no rule touches costs no allocation.
    const auto under = [&] { return QStringLiteral(".") + suffix.toString(); };

    const bool aLabel = label.startsWith(u"xn--");
    // Comparing with false keeps an unset rule silent. The size test guards the two index reads:
    // "ab--c" is refused, "ab-c" is not.
    if (const auto [hyphens, from] = pick(&LabelRules::reservedHyphens);
        hyphens == false && !aLabel && label.size() >= 4 && label[2] == u'-' && label[3] == u'-')
        return broken(QStringLiteral("\"--\" in the third and fourth place is kept for IDN "
                                     "A-labels (\"xn--\")"),
                      from);
    // Only a name directly below the key is refused: with "co" listed for key "uk", "foo.uk"
    // breaks the rule, while "foo.co.uk" has the suffix "co.uk" and passes.
    if (own && !own->onlyBelow.isEmpty() && suffix == found.key) {
        QStringList below;
        for (const QString& second : own->onlyBelow)
            below << second + u'.' + suffix.toString();
        return broken(QStringLiteral("names under .%1 are registered only below its second-level "
                                     "suffixes (%2)")
                          .arg(suffix.toString(), below.join(QStringLiteral(", "))),
                      own);
    }
    // Reserved lists add up, unlike the fields read through pick(): an own list does not replace
    // the generic one tested next.
    if (own && !own->reserved.isEmpty() && own->reserved.contains(label.toString()))
        return broken(QStringLiteral("\"%1\" is withheld from registration under %2")
                          .arg(label.toString(), under()),
                      own);
    if (!generic.reserved.isEmpty() && generic.reserved.contains(label.toString()))
        return broken(QStringLiteral("\"%1\" is withheld from registration").arg(label.toString()),
                      &generic);

    // The label as the registry counts it: an IDN by the characters of its U-label.
    QList<uint> codePoints;
    qsizetype length = label.size();
    if (aLabel) {
        // Qt shows only some TLDs in Unicode; a label alone is always decoded here.
        const QString unicode = QUrl::fromAce(label.toLatin1(), QUrl::IgnoreIDNWhitelist);
        // Counted in code points, so a character outside the BMP is one, not two UTF-16 units.
        // "xn--mller-kva" has 13 characters as sent but counts as 6 ("müller").
        codePoints = unicode.toUcs4();
        length = codePoints.size();
    }
    if (const auto [least, from] = pick(&LabelRules::minLength); least && length < *least)
        return broken(
            QStringLiteral("a label under %1 has at least %2 characters").arg(under()).arg(*least),
            from);
    if (const auto [most, from] = pick(&LabelRules::maxLength); most && length > *most)
        return broken(
            QStringLiteral("a label under %1 has at most %2 characters").arg(under()).arg(*most),
            from);
    if (const auto [digits, from] = pick(&LabelRules::allNumeric);
        digits == false && std::all_of(label.begin(), label.end(), isDigit))
        return broken(
            QStringLiteral("a label of digits only is not registered under %1").arg(under()), from);
    if (const auto [leading, from] = pick(&LabelRules::leadingDigit);
        leading == false && isDigit(label.front()))
        return broken(QStringLiteral("a label under %1 does not start with a digit").arg(under()),
                      from);
    if (aLabel) {
        // The whole entry is chosen by its idn field, not field by field, so that the scripts,
        // ranges and source belong to the entry that permits IDNs.
        const LabelRules* from = own && own->idn ? own : &generic;
        if (from->idn == false)
            return broken(QStringLiteral("IDN labels are not registered under %1").arg(under()),
                          from);
        // An unset idn refuses nothing; only a rule that says true has its table applied, and the
        // first character outside it is named.
        if (from->idn == true) {
            for (const uint c : std::as_const(codePoints)) {
                if (idnAllows(*from, char32_t(c))) continue;
                QStringList allowed = from->idnScriptNames;
                if (!from->idnRanges.isEmpty()) allowed << QStringLiteral("the table's ranges");
                return broken(QStringLiteral("%1 is not a character of the IDN table of %2 (%3)")
                                  .arg(codePointText(char32_t(c)), under(),
                                       allowed.join(QStringLiteral(", "))),
                              from);
            }
        }
    }
    // Empty means that no known rule is broken, not that the name is free.
    return {};
}

} // namespace registries
