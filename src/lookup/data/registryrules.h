// SPDX-License-Identifier: MIT
#pragma once

// What a registry registers at all: label lengths, digits, the characters of its IDN
// labels, the suffixes it sells names under and the labels it withholds. A name that breaks
// one of these is not registrable, and no registry needs to be asked about it. Bundled as
// resources/rules.json; the member "rules" of the user's registries file overrides it field
// by field.

#include <QChar>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace registries {

// The rules of one key (a TLD, or a suffix below one such as "co.za"). A field not given
// takes the "*" entry's; an entry with none given rules nothing out.
struct LabelRules {
    std::optional<int> minLength; // characters of the label (of its U-label for an IDN)
    std::optional<int> maxLength;
    std::optional<bool> allNumeric;   // a label of digits only
    std::optional<bool> leadingDigit; // a label that starts with a digit
    // "ab--" labels other than A-labels ("xn--"): never registered (RFC 5891, 4.2.3.1).
    std::optional<bool> reservedHyphens;
    // IDN labels: nullopt takes the "*" entry's (none: any); false: none are registered;
    // true: those whose characters beyond a-z, 0-9 and '-' are all of idnScripts or in
    // idnRanges (either may be empty).
    std::optional<bool> idn;
    QList<QChar::Script> idnScripts;
    QStringList idnScriptNames; // as the table wrote them, for the reasons
    QList<std::pair<char32_t, char32_t>> idnRanges;
    // Only names below these second-level suffixes are sold ("co" for co.za): a name right
    // below the key is not. Empty: names right below it are sold.
    QStringList onlyBelow;
    QSet<QString> reserved; // labels withheld by the registry's published policy
    QString source;         // "_source": where the entry's facts come from
    QString origin;         // "bundled" or the user file's path

    // The rules in words, for `namewick registry`: one text per rule given.
    QStringList describe() const;
};

// Applies the "rules" table (key -> fields) onto rules, field by field; false and *error
// naming the key and field when one is not what it should be.
bool applyRules(const QJsonObject& table, const QString& fileName, const QString& origin,
                QHash<QString, LabelRules>& rules, QString* error);

// The rules that hold for a key: its own fields, the rest from the "*" entry.
LabelRules effectiveRules(const LabelRules& own, const LabelRules& generic);

} // namespace registries
