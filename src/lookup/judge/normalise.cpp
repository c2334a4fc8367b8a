// SPDX-License-Identifier: MIT
#include "normalise.h"

#include <idn2.h>
#include <libpsl.h>

#include <QVarLengthArray>

#include <arpa/inet.h>

#include <algorithm>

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

bool isIcannSuffix(const char* suffix) {
    return psl_is_public_suffix2(suffixList(), suffix, PSL_TYPE_ICANN | PSL_TYPE_NO_STAR_RULE) != 0;
}

// What libidn2 lets through that is still not a host name: empty labels, characters
// outside letters, digits and hyphen, overlong labels and names.
bool isLdhName(const QByteArray& ace) {
    if (ace.isEmpty() || ace.size() > maxNameLength) return false;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= ace.size(); ++i) {
        if (i < ace.size() && ace[i] != '.') {
            const char c = ace[i];
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
            continue;
        }
        const qsizetype length = i - start;
        if (length == 0 || length > maxLabelLength || ace[start] == '-' || ace[i - 1] == '-')
            return false;
        start = i + 1;
    }
    return true;
}

// Letters, digits, hyphens and dots, no A-label ("xn--"), which the conversion checks. Any
// other "ab--" label is a host name all the same: that no registry registers it is for the
// registry rules to say (registrable.h), with their source.
bool isPlainAscii(QStringView name) {
    qsizetype start = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == u'.') {
            if (i - start >= 4 && name[start + 2] == u'-' && name[start + 3] == u'-' &&
                (name[start] == u'x' || name[start] == u'X') &&
                (name[start + 1] == u'n' || name[start + 1] == u'N'))
                return false;
            start = i + 1;
            continue;
        }
        const char16_t c = name[i].unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
              c == u'-'))
            return false;
    }
    return true;
}

QByteArray toAce(const QString& name) {
    if (isPlainAscii(name)) {
        QByteArray ace(name.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < name.size(); ++i) {
            const char c = char(name[i].unicode());
            ace[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        }
        return ace;
    }
    char* out = nullptr;
    // Lower-case before the conversion: the A-label of an upper-case form is another name.
    const int rc =
        idn2_to_ascii_8z(name.toLower().toUtf8().constData(), &out, IDN2_NONTRANSITIONAL);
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
    const QByteArray ace = toAce(name);
    if (!isLdhName(ace)) return {{}, {}, QStringLiteral("not a valid domain name")};

    // Where each label starts: every suffix is tried in place, as the text is NUL-terminated
    // from any of them.
    QVarLengthArray<qsizetype, 8> starts{0};
    for (qsizetype dot = ace.indexOf('.'); dot >= 0; dot = ace.indexOf('.', dot + 1))
        starts.append(dot + 1);
    // The longest public suffix decides: one label more is the registrable domain.
    qsizetype suffixStart = starts.size() - 1; // an unlisted TLD still counts as a suffix
    for (qsizetype i = 0; i < starts.size(); ++i) {
        if (isIcannSuffix(ace.constData() + starts[i])) {
            suffixStart = i;
            break;
        }
    }
    // No TLD is all digits: such a name is an IPv4 address or nothing.
    const QByteArrayView last = QByteArrayView(ace).sliced(starts.last());
    if (std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        in_addr address{};
        return {{},
                {},
                ::inet_pton(AF_INET, ace.constData(), &address) == 1
                    ? QStringLiteral("an IP address, not a domain name")
                    : QStringLiteral("not a valid domain name")};
    }
    const QString aceText = QString::fromLatin1(ace);
    const QString tld = aceText.mid(starts.last());
    if (suffixStart == 0) {
        if (starts.size() == 1 && !isIcannSuffix(ace.constData()))
            return {aceText, tld, QStringLiteral("not a valid domain name")};
        return {aceText, tld,
                QStringLiteral("%1 is a public suffix: check a name below it").arg(aceText)};
    }
    if (suffixStart > 1) {
        const QString registrable = aceText.mid(starts[suffixStart - 1]);
        return {aceText, tld,
                QStringLiteral("a host name, not a registrable domain: check %1").arg(registrable)};
    }
    return {aceText, tld, {}};
}

} // namespace registries
