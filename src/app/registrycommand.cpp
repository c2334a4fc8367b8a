// SPDX-License-Identifier: MIT
#include "registrycommand.h"

#include "bootstrapupdater.h"
#include "commandline.h"
#include "normalise.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QUrl>

#include <cstdio>

// Runs two console commands, each taking its own argument list and returning a status: 0 on
// success, 1 when the work fails, or whatever usageError() gives for bad arguments. The first
// normalises a name, loads the registry data and prints a description in one straight pass. The
// second is asynchronous: it starts an updater and blocks in the event loop until the updater's
// finished signal has set the status. The two share no state.
int runRegistryCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows how the automatic lookup would ask about a domain: its RDAP base, "
                       "WHOIS server and query form, politeness, the texts that decide the "
                       "verdict, and where each came from (bootstrap, bundled table, user "
                       "file)."));
    parser.addPositionalArgument(QStringLiteral("TLD-or-DOMAIN"),
                                 QStringLiteral("a top-level domain (de, .de) or a domain name"));
    // The data options must be registered before parsing, because dataSources() later reads them
    // back from this same parser.
    addDataOptions(parser);
    const QString command = QStringLiteral("registry");
    if (!parseArguments(parser, arguments, command)) return usageError(command, parser.errorText());
    if (parser.positionalArguments().size() != 1)
        return usageError(command, QStringLiteral("give one TLD or domain name"));
    // Described in A-label form, as the lookup would route it; a TLD is checked as a name
    // below it.
    QString name = parser.positionalArguments().constFirst().trimmed();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    // Tested only after the leading dots are gone; otherwise ".de" would count as a full domain
    // name instead of a TLD.
    const bool tldOnly = !name.contains(u'.');
    const registries::NormalisedName normalised =
        registries::normalise(tldOnly ? QStringLiteral("example.") + name : name);
    // The test on name is needed as well: an input of "." is stripped to nothing, yet "example."
    // is what gets normalised.
    if (name.isEmpty() || normalised.ace.isEmpty())
        return usageError(command, QStringLiteral("'%1' is not a valid domain name or TLD")
                                       .arg(parser.positionalArguments().constFirst()));
    const auto data = loadRegistryData(dataSources(parser));
    if (!data) return 1;
    // For a TLD the ace form would still carry the added "example" label, so only the tld part is
    // described: "de" rather than "example.de".
    std::fputs(qPrintable(data->describe(tldOnly ? normalised.tld : normalised.ace)), stdout);
    return 0;
}

int runUpdateRegistriesCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Fetches IANA's RDAP bootstrap over HTTPS only (giving up after 2 "
                       "minutes or 8 MiB), checks it and, when it is newer than the copy in "
                       "use, replaces the cached copy in ~/.cache/namewick/ atomically and "
                       "prints every TLD whose servers changed. A copy dated more than a day "
                       "ahead, or older than the one in use, is refused."));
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
    // Stays a failure unless finished reports success, so an event loop that ends for another
    // reason returns 1.
    int status = 1;
    // Connected before start() so that no signal is missed. The lambda holds a reference to the
    // local status, which stays valid because exec() below runs inside this same call.
    QObject::connect(&updater, &registries::BootstrapUpdater::finished, &updater,
                     [&status](bool ok, const QString& message) {
                         std::fprintf(ok ? stdout : stderr, "%s%s\n",
                                      ok ? "" : "namewick: ", qPrintable(message));
                         status = ok ? 0 : 1;
                         // Ends the exec() below. It works only from within the running loop,
                         // since a quit before exec() has no effect.
                         QCoreApplication::quit();
                     });
    updater.start(QUrl(parser.value(url)), parser.value(caCert));
    QCoreApplication::exec();
    return status;
}
