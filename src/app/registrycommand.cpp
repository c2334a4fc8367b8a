// SPDX-License-Identifier: MIT
#include "registrycommand.h"

#include "bootstrapupdater.h"
#include "commandline.h"
#include "ianareferral.h"
#include "normalise.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QUrl>

#include <cstdio>

int runRegistryCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows how the automatic lookup would ask about a domain: its RDAP base, "
                       "WHOIS server and query form, politeness, the texts that decide the "
                       "verdict, and where each came from (bootstrap, bundled table, user "
                       "file)."));
    parser.addPositionalArgument(QStringLiteral("TLD-or-DOMAIN"),
                                 QStringLiteral("a top-level domain (de, .de) or a domain name"));
    const QCommandLineOption all(
        QStringLiteral("all"),
        QStringLiteral("List every TLD known from any source instead, one tab-separated line "
                       "each: RDAP base, WHOIS server, where each came from, and whether a "
                       "not-found text is known."));
    parser.addOption(all);
    addDataOptions(parser);
    const QString command = QStringLiteral("registry");
    if (!parseArguments(parser, arguments, command)) return usageError(command, parser.errorText());
    if (parser.isSet(all)) {
        if (!parser.positionalArguments().isEmpty())
            return usageError(command, QStringLiteral("--all takes no TLD or domain name"));
        const auto data = loadRegistryData(dataSources(parser));
        if (!data) return 1;
        std::fputs(qPrintable(data->describeAll()), stdout);
        return 0;
    }
    if (parser.positionalArguments().size() != 1)
        return usageError(command, QStringLiteral("give one TLD or domain name"));
    // Described in A-label form, as the lookup would route it; a TLD is checked as a name
    // below it.
    QString name = parser.positionalArguments().constFirst().trimmed();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    const bool tldOnly = !name.contains(u'.');
    const registries::NormalisedName normalised =
        registries::normalise(tldOnly ? QStringLiteral("example.") + name : name);
    if (name.isEmpty() || normalised.ace.isEmpty())
        return usageError(command, QStringLiteral("'%1' is not a valid domain name or TLD")
                                       .arg(parser.positionalArguments().constFirst()));
    const auto data = loadRegistryData(dataSources(parser));
    if (!data) return 1;
    std::fputs(qPrintable(data->describe(tldOnly ? normalised.tld : normalised.ace)), stdout);
    return 0;
}

int runUpdateRegistriesCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Fetches IANA's RDAP bootstrap over HTTPS, checks it and, when it is "
                       "newer than the copy in use, replaces the cached copy in "
                       "~/.cache/namewick/ atomically; then asks IANA's WHOIS server again "
                       "about every TLD whose server it gave before."));
    const QCommandLineOption url(
        QStringLiteral("url"),
        QStringLiteral("Fetch from URL (default %1).")
            .arg(QString::fromLatin1(registries::BootstrapUpdater::defaultUrl)),
        QStringLiteral("URL"));
    const QCommandLineOption caCert = caCertOption();
    parser.addOptions({url, caCert});
    const QString command = QStringLiteral("update-registries");
    if (!parseArguments(parser, arguments, command)) return usageError(command, parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(command, QStringLiteral("takes no arguments"));

    registries::BootstrapUpdater updater;
    registries::IanaReferral referral;
    int status = 0;
    const auto report = [&status](bool ok, const QString& message) {
        std::fprintf(ok ? stdout : stderr, "%s%s\n", ok ? "" : "namewick: ", qPrintable(message));
        if (!ok) status = 1;
    };
    QObject::connect(&updater, &registries::BootstrapUpdater::finished, &updater,
                     [&](bool ok, const QString& message) {
                         report(ok, message);
                         referral.refreshCache();
                     });
    QObject::connect(&referral, &registries::IanaReferral::refreshed, &referral,
                     [&](bool ok, const QString& message) {
                         report(ok, message);
                         QCoreApplication::quit();
                     });
    updater.start(QUrl(parser.value(url)), parser.value(caCert));
    QCoreApplication::exec();
    return status;
}
