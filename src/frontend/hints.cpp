// SPDX-License-Identifier: MIT
#include "hints.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

QString bare(const QString& candidate) {
    QString name = candidate.trimmed();
    if (name.endsWith(u'.')) name.chop(1);
    return name;
}

// The host of a web address pasted as a name ("https://user@foo.com:8080/path?q" gives
// foo.com), or empty for anything without a slash: no domain name has one.
QString hostOfAddress(const QString& name) {
    if (!name.contains(u'/')) return {};
    QStringView host(name);
    if (const qsizetype scheme = host.indexOf(u"://"); scheme >= 0) host = host.mid(scheme + 3);
    host = host.left(host.indexOf(u'/'));
    if (const qsizetype user = host.lastIndexOf(u'@'); user >= 0) host = host.mid(user + 1);
    // A port, but not the colons of an IPv6 address in brackets.
    if (const qsizetype port = host.lastIndexOf(u':'); port >= 0 && !host.endsWith(u']'))
        host = host.left(port);
    return host.toString();
}

} // namespace

QString candidateHint(const QString& candidate) {
    const QString name = bare(candidate);
    if (const QString host = hostOfAddress(name); !host.isEmpty()) {
        // An address of an IP, say, gets the hint of its host.
        const QString hint = candidateHint(host);
        return hint.isEmpty()
                   ? QStringLiteral("a web address, not a domain name: check %1").arg(host)
                   : hint;
    }
    static const QRegularExpression dotted(QStringLiteral("^\\d+(\\.\\d+){3}$"));
    // Only a name that starts with a digit can be dotted: the others skip the match.
    const bool dottedQuad = !name.isEmpty() && name.front() >= u'0' && name.front() <= u'9' &&
                            dotted.match(name).hasMatch();
    const bool looksLikeIp = dottedQuad || name.contains(u':');
    const QString address =
        name.startsWith(u'[') && name.endsWith(u']') ? name.mid(1).chopped(1) : name;
    if (looksLikeIp && !QHostAddress(address).isNull())
        return QStringLiteral("an IP address, not a domain name");
    if (!name.isEmpty() && !name.contains(u'.'))
        return QStringLiteral("no TLD: add a TLD or --suffix/--tld");
    return {};
}

bool hasTld(const QString& name) {
    const QString b = bare(name);
    const qsizetype dot = b.lastIndexOf(u'.');
    return dot > 0 && dot < b.size() - 1;
}

QString suffixWarning(const QStringList& suffixFields, bool tldGiven) {
    if (tldGiven) return {};
    for (const QString& field : suffixFields) {
        if (field.isEmpty() || field.contains(u'.')) continue;
        return QStringLiteral("--suffix \"%1\" has no dot, so \"name\" becomes \"name%1\"; "
                              "write --suffix .%1 or --tld %1")
            .arg(field);
    }
    return {};
}

QString nameWithTldWarning(const QString& name, const QString& added) {
    return QStringLiteral("\"%1\" already has a TLD, and \"%2\" goes behind it (\"%1%2\")")
        .arg(bare(name), added);
}
