// SPDX-License-Identifier: MIT
// The DNS stage alone, for the benchmark's comparison with dns_floor: the same NS queries
// of every candidate of a file (one per line) to one server, with up to IN_FLIGHT names
// asked at once, through the stage the checker uses.
//
//   dns_stage ADDRESS:PORT CANDIDATES_FILE [IN_FLIGHT]
//
// Prints "N answers, D delegated" on stdout, as dns_floor does.

#include "dnsstage.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace registries;

int main(int argc, char** argv) {
    // The event loop namewick check runs the stage on.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs("usage: dns_stage ADDRESS:PORT CANDIDATES_FILE [IN_FLIGHT]\n", stderr);
        return 2;
    }
    QFile list(args.at(2));
    if (!list.open(QIODevice::ReadOnly)) return 1;
    // Read whole and split, as dns_floor reads its list: not a buffer per line.
    QStringList names;
    const QString text = QString::fromLatin1(list.readAll());
    for (const QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts))
        if (const QStringView name = line.trimmed(); !name.isEmpty()) names << name.toString();
    const int maxInFlight = args.size() > 3 ? args.at(3).toInt() : 256;

    // Every TLD of the list is served by the one server given.
    QTemporaryDir dir;
    QStringList entries;
    QStringList tlds;
    // The few TLDs of the list, found without a string per name: the harness's own work is
    // no part of the stage's.
    for (const QString& name : names)
        if (const QStringView tld = QStringView(name).sliced(name.lastIndexOf(u'.') + 1);
            tlds.isEmpty() || tlds.constLast() != tld) {
            if (!tlds.contains(tld)) tlds << tld.toString();
        }
    for (const QString& tld : tlds)
        entries << QStringLiteral(R"("%1": {"dns": ["%2"]})").arg(tld, args.at(1));
    const QString table = dir.filePath(QStringLiteral("registries.json"));
    QFile file(table);
    if (!file.open(QIODevice::WriteOnly) || file.write('{' + entries.join(u',').toUtf8() + '}') < 0)
        return 1;
    file.close();
    QString error;
    const std::optional<RegistryData> data = RegistryData::load({table, {}}, &error);
    if (!data) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    Options options;
    options.dns = true;
    options.dnsRate = 1e6;
    DnsStage stage(*data, options);

    qsizetype next = 0;
    int inFlight = 0;
    long answers = 0;
    long delegated = 0;
    std::function<void()> fill = [&] {
        while (next < names.size() && inFlight < maxInFlight) {
            ++inFlight;
            stage.ask(names.at(next++), [&](const DnsVerdict& verdict) {
                --inFlight;
                ++answers;
                if (verdict.delegated) ++delegated;
                if (next == names.size() && inFlight == 0) app.quit();
                fill();
            });
        }
    };
    fill();
    if (!names.isEmpty()) app.exec();
    std::printf("%ld answers, %ld delegated\n", answers, delegated);
    return 0;
}
