// SPDX-License-Identifier: MIT
#include "namevariants.h"

#include "jsonfile.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

namespace {

// Turns each name into the spellings worth checking beside it. loadVariantLists fills one
// VariantLists from the bundled JSON and then the user's file, both through readLists, and passes
// the first failure back in *error. nameVariants combines a name with those lists, and
// VariedSource runs it on one name at a time as candidates are asked for. Variants go through
// expand, while hacks are whole domains and skip it.
const QString kBundled = QStringLiteral(":/variants.json");

// Accepts only lower-case ASCII, so the caller lowers the text first, as readLists does. "get-my"
// passes; "my-", "é" and the empty text do not.
bool isNamePart(const QString& text) {
    if (text.isEmpty() || text.startsWith(u'-') || text.endsWith(u'-')) return false;
    for (QChar c : text)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-')) return false;
    return true;
}

bool readLists(const QJsonObject& object, const QString& origin, VariantLists& into,
               QString* error) {
    for (const auto& [key, list] : {std::pair{QStringLiteral("prefixes"), &into.prefixes},
                                    std::pair{QStringLiteral("suffixes"), &into.suffixes}}) {
        const QJsonValue value = object.value(key);
        // A missing list is fine: a user file may give only suffixes.
        if (value.isUndefined()) continue;
        if (!value.isArray()) {
            *error = QStringLiteral("%1: \"variants\": \"%2\" is not an array").arg(origin, key);
            return false;
        }
        for (const QJsonValue& item : value.toArray()) {
            // toString() makes an empty string of an item that is no string, and isNamePart
            // refuses that, so a number in the array is an error and not skipped. " Get " is
            // stored as "get".
            const QString text = item.toString().trimmed().toLower();
            if (!isNamePart(text)) {
                *error = QStringLiteral("%1: \"variants\": \"%2\": \"%3\" is not a part of a "
                                        "name (letters, digits, inner hyphens)")
                             .arg(origin, key, item.toString());
                return false;
            }
            // The list may already hold the bundled entries, so a user's repeat of one is dropped
            // and the earlier place kept.
            if (!list->contains(text)) *list << text;
        }
    }
    return true;
}

// newsletter: newsletters; box: boxes; city: cities; a word ending in s (news, delicious)
// mostly has none.
QString pluralOf(const QString& word) {
    if (word.endsWith(u's')) return {};
    static const QRegularExpression es(QStringLiteral("(x|z|ch|sh)$"));
    static const QRegularExpression ies(QStringLiteral("[^aeiou]y$"));
    if (es.match(word).hasMatch()) return word + QStringLiteral("es");
    // Only a y after a non-vowel changes: city gives cities, but day falls through to days.
    if (ies.match(word).hasMatch()) return word.chopped(1) + QStringLiteral("ies");
    return word + u's';
}

} // namespace

std::optional<VariantLists> loadVariantLists(const registries::DataSources& sources,
                                             QString* error) {
    VariantLists lists;
    // The bundled file has prefixes and suffixes at its top level; a user file has them one level
    // down, under "variants".
    const auto bundled = registries::readJsonObject(kBundled, error);
    if (!bundled || !readLists(*bundled, kBundled, lists, error)) return std::nullopt;
    QString userFile = sources.registriesFile;
    // The default path is optional and read only if it exists. A file named in sources is read
    // without that check.
    if (userFile.isEmpty() && QFile::exists(registries::RegistryData::userRegistriesPath()))
        userFile = registries::RegistryData::userRegistriesPath();
    if (userFile.isEmpty()) return lists;
    const auto user = registries::readJsonObject(userFile, error);
    if (!user) return std::nullopt;
    const QJsonValue variants = user->value(QStringLiteral("variants"));
    if (variants.isUndefined()) return lists;
    if (!variants.isObject()) {
        *error = QStringLiteral("%1: \"variants\": not an object of prefixes and suffixes")
                     .arg(userFile);
        return std::nullopt;
    }
    if (!readLists(variants.toObject(), userFile, lists, error)) return std::nullopt;
    return lists;
}

NameVariants nameVariants(const QString& name, const VariantLists& lists,
                          const QStringList& hackTlds) {
    NameVariants v;
    // Split at the first dot: "my app.co.uk" gives base "my app" and rest ".co.uk", which add()
    // puts back behind every form.
    const qsizetype dot = name.indexOf(u'.');
    const QString base = (dot < 0 ? name : name.left(dot)).trimmed();
    const QString rest = dot < 0 ? QString() : name.mid(dot);
    static const QRegularExpression between(QStringLiteral("[\\s-]+"));
    const QStringList words = base.split(between, Qt::SkipEmptyParts);
    // A base of nothing but spaces and hyphens has no words to combine; the name goes on
    // unchanged.
    if (words.isEmpty()) {
        v.names << name;
        return v;
    }
    const QString joined = words.join(QString());
    const auto add = [&](const QString& form) {
        if (!v.names.contains(form + rest)) v.names << form + rest;
    };
    add(joined);
    if (words.size() > 1) add(words.join(u'-'));
    if (const QString plural = pluralOf(joined); !plural.isEmpty()) add(plural);
    for (const QString& prefix : lists.prefixes)
        add(prefix + joined);
    for (const QString& suffix : lists.suffixes)
        add(joined + suffix);
    const QString lower = joined.toLower();
    for (const QString& tld : hackTlds) {
        // The name must be longer than the TLD, or nothing would stand before the dot. "delicious"
        // with "us" gives "delicio.us"; rest is not added, as the hack brings its own TLD.
        if (lower.size() <= tld.size() || !lower.endsWith(tld)) continue;
        const QString left = joined.chopped(tld.size());
        if (!left.endsWith(u'-')) v.hacks << left + u'.' + tld;
    }
    return v;
}

VariedSource::VariedSource(std::unique_ptr<registries::CandidateSource> names,
                           VariantLists variantLists, QStringList tlds, Expand expandNames)
    : StackedSource(std::move(names)), lists(std::move(variantLists)), hackTlds(std::move(tlds)),
      expand(std::move(expandNames)) {}

// Empties the current expansion, then the hacks, and only then pulls the next name. The loop also
// passes over names that yield nothing. An exhausted current is asked again before each hack, so
// it must keep returning false.
bool VariedSource::next(QString& candidate) {
    for (;;) {
        if (current && current->next(candidate)) return true;
        if (hack < hacks.size()) {
            candidate = hacks[hack++];
            return true;
        }
        QString name;
        if (!inner->next(name)) return false;
        NameVariants v = nameVariants(name, lists, hackTlds);
        current = expand(std::move(v.names));
        hacks = std::move(v.hacks);
        hack = 0;
    }
}
