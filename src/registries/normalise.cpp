// SPDX-License-Identifier: MIT
#include "normalise.h"

#include <idn2.h>
#include <libpsl.h>

#include <QList>

namespace registries {

namespace {

constexpr qsizetype maxNameLength = 253;
constexpr qsizetype maxLabelLength = 63;

const psl_ctx_t* suffixList() {
    // The newest of the library's built-in list and the system's publicsuffix data.
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return list;
}

bool isIcannSuffix(const QByteArray& suffix) {
    return psl_is_public_suffix2(suffixList(), suffix.constData(),
                                 PSL_TYPE_ICANN | PSL_TYPE_NO_STAR_RULE) != 0;
}

// What libidn2 lets through that is still not a host name: empty labels, characters
// outside letters, digits and hyphen, overlong labels and names.
bool isLdhName(const QByteArray& ace) {
    if (ace.isEmpty() || ace.size() > maxNameLength) return false;
    for (const QByteArray& label : ace.split('.')) {
        if (label.isEmpty() || label.size() > maxLabelLength || label.startsWith('-') ||
            label.endsWith('-'))
            return false;
        for (char c : label)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

QByteArray toAce(const QString& name) {
    char* out = nullptr;
    const int rc = idn2_to_ascii_8z(name.toUtf8().constData(), &out, IDN2_NONTRANSITIONAL);
    QByteArray ace = rc == IDN2_OK ? QByteArray(out) : QByteArray();
    idn2_free(out);
    return ace;
}

} // namespace

NormalisedName normalise(const QString& candidate) {
    QString name = candidate.trimmed();
    // A control character is never part of a name, and a NUL would end the text the
    // conversion sees: "foo.com\0.de" must not be asked as foo.com.
    for (QChar c : std::as_const(name))
        if (c.category() == QChar::Other_Control)
            return {{}, {}, QStringLiteral("not a valid domain name")};
    if (name.endsWith(u'.')) name.chop(1);
    // Lower-case before the conversion: the A-label of an upper-case form is another name.
    const QByteArray ace = toAce(name.toLower());
    if (!isLdhName(ace)) return {{}, {}, QStringLiteral("not a valid domain name")};

    const QList<QByteArray> labels = ace.split('.');
    // The longest public suffix decides: one label more is the registrable domain.
    qsizetype suffixStart = labels.size() - 1; // an unlisted TLD still counts as a suffix
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (isIcannSuffix(labels.mid(i).join('.'))) {
            suffixStart = i;
            break;
        }
    }
    const QString aceText = QString::fromLatin1(ace);
    const QString tld = QString::fromLatin1(labels.last());
    if (suffixStart == 0) {
        if (labels.size() == 1 && !isIcannSuffix(ace))
            return {aceText, tld, QStringLiteral("not a valid domain name")};
        return {aceText, tld,
                QStringLiteral("%1 is a public suffix: check a name below it").arg(aceText)};
    }
    if (suffixStart > 1) {
        const QString registrable = QString::fromLatin1(labels.mid(suffixStart - 1).join('.'));
        return {aceText, tld,
                QStringLiteral("a host name, not a registrable domain: check %1").arg(registrable)};
    }
    return {aceText, tld, {}};
}

} // namespace registries
