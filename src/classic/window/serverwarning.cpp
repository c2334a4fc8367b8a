// SPDX-License-Identifier: MIT
#include "serverwarning.h"

#include "normalise.h"

#include <QSet>

namespace {

// "host" or "host:port" as lower-case host and port, 43 when none is given.
std::pair<QString, int> hostAndPort(const QString& text) {
    QString host = text.trimmed().toLower();
    int port = 43;
    // The last colon splits off the port, so "Host:4343" gives "host" and 4343. A leading colon,
    // or text after the colon that is no number, leaves the host whole and the port at 43.
    if (const qsizetype colon = host.lastIndexOf(u':'); colon > 0) {
        bool ok = false;
        const int given = host.mid(colon + 1).toInt(&ok);
        if (ok) {
            port = given;
            host.truncate(colon);
        }
    }
    // A final dot only marks a full domain name, so "host." must equal "host". Cutting it after
    // the port also covers "host.:43".
    if (host.endsWith(u'.')) host.chop(1);
    return {host, port};
}

constexpr int kTldsNamed = 5;

} // namespace

std::string OneServerWarning(const std::vector<std::string>& candidates,
                             const std::string& serverText, const registries::RegistryData& data) {
    const auto server = hostAndPort(QString::fromLocal8Bit(serverText));
    if (server.first.isEmpty()) return {};
    bool known = false;
    // Table entries pass through the same parsing as the user's text, so case or an omitted port
    // 43 cannot hide a match.
    for (const registries::TldRoutes& routes : data.allTlds())
        if (!routes.whois.isEmpty() && hostAndPort(routes.whois) == server) {
            known = true;
            break;
        }
    if (!known) return {};

    std::size_t count = 0;
    QStringList tlds;
    QSet<QString> seen;
    for (const std::string& candidate : candidates) {
        const registries::NormalisedName name = registries::normalise(
            QString::fromLocal8Bit(candidate.data(), qsizetype(candidate.size())));
        if (name.ace.isEmpty()) continue;
        const registries::Route route = data.route(name.ace, registries::Method::Whois);
        // Only names the table routes to a WHOIS server can be held against this one; the others
        // are not counted.
        if (route.via != registries::Via::Whois || route.server.isEmpty()) continue;
        if (std::pair(route.server.toLower(), int(route.port)) == server) continue;
        ++count;
        // The count is of candidates, while this set holds distinct TLDs and grows past the five
        // named: seven candidates in six TLDs give 7, five names and ", ...".
        if (!seen.contains(route.key)) {
            seen.insert(route.key);
            if (tlds.size() < kTldsNamed) tlds << u'.' + route.key;
        }
    }
    if (count == 0) return {};
    QString listed = tlds.join(QStringLiteral(", "));
    if (seen.size() > kTldsNamed) listed += QStringLiteral(", ...");
    // The second arg call fills %2 to %5 in one pass, so a percent sign in the server text is not
    // taken for a placeholder.
    return QStringLiteral(
               "%1 %2 (%3) %4 TLDs that %5 does not serve, so its answers say "
               "nothing about them; tick the automatic lookup on the Registries page to ask "
               "each TLD's own registry")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("candidate") : QStringLiteral("candidates"), listed,
             count == 1 ? QStringLiteral("is of") : QStringLiteral("are of"),
             QString::fromLocal8Bit(serverText).trimmed())
        .toLocal8Bit()
        .toStdString();
}
