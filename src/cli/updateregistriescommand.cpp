// SPDX-License-Identifier: MIT
#include "updateregistriescommand.h"

#include "bootstrapupdater.h"
#include "commandoptions.h"
#include "ianareferral.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QUrl>

#include <cstdio>

// Runs two network jobs in turn on one event loop: the bootstrap download, and when it reports, a
// refresh of the WHOIS referrals. The end of the first starts the second, and the end of the
// second quits the loop, so both signals must be connected before the download starts. Both report
// through one lambda that prints the message and records a failure in the shared exit status.
int runUpdateRegistriesCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Fetches IANA's RDAP bootstrap over HTTPS only (giving up after 2 "
                       "minutes or 8 MiB), checks it and, when it is newer than the copy in "
                       "use, replaces the cached copy in ~/.cache/namewick/ atomically and "
                       "prints every TLD whose servers changed. A copy dated more than a day "
                       "ahead, or older than the one in use, is refused. Then asks IANA's "
                       "WHOIS server again about every TLD whose server it gave before."));
    QString url;
    QString caCert;
    const CommandOptions options = {
        {"url",
         QStringLiteral("Fetch from URL (default %1).")
             .arg(QString::fromLatin1(registries::BootstrapUpdater::defaultUrl)),
         "URL", reader::text(url)},
        caCertOption(caCert),
    };
    const QString command = QStringLiteral("update-registries");
    if (const QString error = parseCommand(parser, command, options, arguments); !error.isEmpty())
        return usageError(command, error);
    if (!parser.positionalArguments().isEmpty())
        return usageError(command, QStringLiteral("takes no arguments"));

    registries::BootstrapUpdater updater;
    registries::IanaReferral referral;
    int status = 0;
    const auto report = [&status](bool ok, const QString& message) {
        // The message may quote what a server sent.
        if (ok)
            printLine(stdout, message);
        else
            printError(message);
        // Only ever set to 1, so a refresh that succeeds does not hide a download that failed.
        if (!ok) status = 1;
    };
    QObject::connect(&updater, &registries::BootstrapUpdater::finished, &updater,
                     [&](bool ok, const QString& message) {
                         report(ok, message);
                         // Called whatever ok says: the refresh does not depend on the new
                         // bootstrap, and without this call nothing would quit the loop.
                         referral.refreshCache();
                     });
    QObject::connect(&referral, &registries::IanaReferral::refreshed, &referral,
                     [&](bool ok, const QString& message) {
                         report(ok, message);
                         QCoreApplication::quit();
                     });
    // The objects above live on this stack frame, which stays in place until exec returns.
    updater.start(QUrl(url), caCert);
    QCoreApplication::exec();
    return status;
}
