// SPDX-License-Identifier: MIT
#include "tldsets.h"

#include "commandoptions.h"
#include "jsonfile.h"
#include "normalise.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QSet>

namespace {

// Reads named TLD sets from JSON and expands a --tld value into dotted suffixes. Loading first
// works out which TLDs can be decided, for the rule sets to draw on, then reads the bundled sets
// and after them the user's, so that a later set can replace an earlier one of the same name. The
// list keeps the order and the index maps each name to its place there, so the two must change
// together. Expansion looks a field up as a set before it takes it as a TLD.
const QString kBundled = QStringLiteral(":/tldsets.json");

// Expects lower case already: "xn--p1ai" passes, while "COM", "co.uk" and the native spelling of
// an IDN TLD do not. The empty string is refused here, which also catches JSON values that are not
// strings.
bool isTld(const QString& text) {
    if (text.isEmpty() || text.startsWith(u'-') || text.endsWith(u'-')) return false;
    for (QChar c : text)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-')) return false;
    return true;
}

// One set from its JSON: an array of TLDs, or an object with "description" and "tlds" or
// "rule". Empty *error when it is fine.
TldSet readSet(const QString& name, const QJsonValue& value, const QStringList& decidable,
               QString* error) {
    TldSet set;
    set.name = name;
    // An array converts to an empty object, so a set written as a plain array has no description
    // and no rule and goes on to the list branches below.
    const QJsonObject object = value.toObject();
    const QJsonValue tlds = value.isArray() ? value : object.value(QStringLiteral("tlds"));
    set.description = object.value(QStringLiteral("description")).toString();
    const QString rule = object.value(QStringLiteral("rule")).toString();
    if (!value.isArray() && !value.isObject()) {
        *error = QStringLiteral("not an array of TLDs or an object");
    } else if (!rule.isEmpty()) {
        // A rule is looked at before "tlds", so an object that has both takes its TLDs from the
        // rule.
        if (rule == u"all")
            set.tlds = decidable;
        else if (rule == u"two-letter")
            for (const QString& tld : decidable) {
                if (tld.size() == 2) set.tlds << tld;
            }
        else
            *error = QStringLiteral("unknown rule \"%1\" (all or two-letter)").arg(rule);
    } else if (!tlds.isArray() || tlds.toArray().isEmpty()) {
        *error = QStringLiteral("\"tlds\" is not an array of TLDs");
    } else {
        for (const QJsonValue& tld : tlds.toArray()) {
            // " .COM" becomes "com": the spaces go first, or the dot would not be at the start
            // when it is looked for.
            QString text = tld.toString().trimmed().toLower();
            if (text.startsWith(u'.')) text.remove(0, 1);
            if (!isTld(text)) {
                *error = QStringLiteral("\"%1\" is not a TLD in A-label form").arg(tld.toString());
                // The set is left half filled here; the caller must look at *error before using
                // it.
                break;
            }
            set.tlds << text;
        }
    }
    return set;
}

// A set of a name already read is replaced in its place. index: where each name is.
bool readSets(const QJsonObject& sets, const QString& origin, const QStringList& decidable,
              QList<TldSet>& into, QHash<QString, qsizetype>& index, QString* error) {
    for (auto it = sets.begin(); it != sets.end(); ++it) {
        // Keys that start with an underscore are passed over, so no set can have such a name.
        if (it.key().startsWith(u'_')) continue;
        QString what;
        TldSet set = readSet(it.key(), it.value(), decidable, &what);
        if (!what.isEmpty()) {
            *error = QStringLiteral("%1: set \"%2\": %3").arg(origin, it.key(), what);
            return false;
        }
        set.origin = origin == kBundled ? QStringLiteral("bundled") : origin;
        // Replacing in place keeps every stored position valid. With three sets read, a new name
        // gets position 3, the size before the append, while a known name keeps its old one.
        if (const auto at = index.constFind(set.name); at != index.cend()) {
            into[*at] = std::move(set);
        } else {
            index.insert(set.name, into.size());
            into << std::move(set);
        }
    }
    return true;
}

} // namespace

// Judges by the route that the data gives for a sample name under the TLD. route.entry is read
// only when the route is WHOIS.
bool canDecide(const registries::RegistryData& data, const QString& tld) {
    // A WHOIS server without a not-found text can tell reserved names only.
    const registries::Route route =
        data.route(QStringLiteral("example.") + tld, registries::Method::Auto);
    return route.via == registries::Via::Rdap ||
           (route.via == registries::Via::Whois && !route.entry->notFound.isEmpty());
}

std::optional<TldSets> TldSets::load(const registries::DataSources& sources,
                                     const registries::RegistryData& data, QString* error) {
    // Worked out once, as the bundled and the user's rule sets both draw on it.
    QStringList decidable;
    for (const QString& tld : data.tlds())
        if (canDecide(data, tld)) decidable << tld;

    TldSets result;
    result.data = data;
    const auto bundled = registries::readJsonObject(kBundled, error);
    if (!bundled || !readSets(*bundled, kBundled, decidable, result.list, result.index, error))
        return std::nullopt;
    // A file named in sources wins over the default path. The default is used only if it exists,
    // so a user without one gets the bundled sets alone.
    QString userFile = sources.registriesFile;
    if (userFile.isEmpty() && QFile::exists(registries::RegistryData::userRegistriesPath()))
        userFile = registries::RegistryData::userRegistriesPath();
    if (!userFile.isEmpty()) {
        const auto user = registries::readJsonObject(userFile, error);
        if (!user) return std::nullopt;
        // A file without "sets" is fine: the undefined value becomes an empty object, and readSets
        // then has nothing to add.
        const QJsonValue sets = user->value(QStringLiteral("sets"));
        if (!sets.isUndefined() && !sets.isObject()) {
            *error = QStringLiteral("%1: \"sets\": not an object of named sets").arg(userFile);
            return std::nullopt;
        }
        if (!readSets(sets.toObject(), userFile, decidable, result.list, result.index, error))
            return std::nullopt;
    }
    return result;
}

// The pointer goes into list, so it holds only while this object lives and its list is unchanged.
// Names match exactly, case included.
const TldSet* TldSets::find(const QString& name) const {
    const auto at = index.constFind(name);
    return at == index.cend() ? nullptr : &list[*at];
}

std::optional<QStringList> TldSets::suffixes(const QString& value, QString* error) const {
    QStringList out;
    QSet<QString> seen;
    // Shared by sets and single TLDs, so a TLD named both ways comes out once, where it was first
    // met. If "mine" holds com and io, "mine,.com,org" gives .com, .io, .org.
    const auto add = [&](const QString& tld) {
        if (!seen.contains(tld)) {
            seen.insert(tld);
            out << u'.' + tld;
        }
    };
    for (const QString& raw : value.split(u',')) {
        const QString field = raw.trimmed();
        if (field.isEmpty()) continue;
        if (const TldSet* set = find(field)) {
            for (const QString& tld : set->tlds)
                add(tld);
            continue;
        }
        const bool dotted = field.startsWith(u'.');
        // normalise takes a whole name, so the TLD is tried under a placeholder label and read
        // back from n.tld.
        QString tld = dotted ? field.mid(1) : field;
        // An IDN TLD in its A-label form, as the lookup asks it.
        const registries::NormalisedName n = registries::normalise(QStringLiteral("x.") + tld);
        QStringList names;
        for (const TldSet& set : list)
            names << set.name;
        if (tld.isEmpty() || tld.contains(u'.') || n.ace.isEmpty()) {
            *error = QStringLiteral("--tld: \"%1\" is neither a TLD nor a set (%2)")
                         .arg(field, names.join(QStringLiteral(", ")));
            return std::nullopt;
        }
        // A TLD written with its dot is meant as one, whatever it looks like.
        if (!dotted && !data.knowsTld(n.tld)) {
            // A TLD the data does not know is still accepted when no set name is near it.
            if (const QString set = nearestWord(field, names); !set.isEmpty()) {
                *error = QStringLiteral("--tld: \"%1\" is neither a TLD nor a set; did you mean "
                                        "the set \"%2\"?")
                             .arg(field, set);
                return std::nullopt;
            }
        }
        add(n.tld);
    }
    if (out.isEmpty()) {
        *error = QStringLiteral("--tld needs at least one TLD or set");
        return std::nullopt;
    }
    return out;
}

QString TldSets::listing() const {
    QString text;
    // The short lists first, the rules' long ones after them.
    QList<TldSet> ordered = list;
    // Sorts a copy, so the positions in index stay right; sets of equal size keep their order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const TldSet& a, const TldSet& b) {
        return a.tlds.size() < b.tlds.size();
    });
    for (const TldSet& set : ordered) {
        text += QStringLiteral("%1 (%2 TLDs, %3): %4\n")
                    .arg(set.name)
                    .arg(set.tlds.size())
                    .arg(set.origin, set.description.isEmpty() ? QStringLiteral("no description")
                                                               : set.description);
        // Wrapped at 78 columns below the name.
        QString line = QStringLiteral("   ");
        for (const QString& tld : set.tlds) {
            // The 1 is the space before each TLD. Three-letter TLDs take 4 columns after the
            // indent of 3, so 18 fit (75 columns) and the 19th starts a new line.
            if (line.size() + tld.size() + 1 > 78) {
                text += line + u'\n';
                line = QStringLiteral("   ");
            }
            line += u' ' + tld;
        }
        // A line of 3 characters is the bare indent, left when the set has no TLDs.
        if (line.size() > 3) text += line + u'\n';
    }
    return text;
}
