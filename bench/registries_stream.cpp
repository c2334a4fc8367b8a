// SPDX-License-Identifier: MIT
// The automatic lookup over a long generated input against registry_mesh --plain:
// throughput and peak memory, to show that the input is streamed and the results leave
// as they come.
//
//   registries_stream PORT COUNT [JOBS]
//
// Names alternate between "free<n>.test" and "used<n>.test"; the responder answers the
// first with its no-match reply. Prints one line: candidates, seconds, candidates per
// second, peak resident set in MiB, and the verdict counts (checked: half available).

#include "checker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

#include <cstdio>

using namespace registries;

namespace {

class GeneratedSource : public CandidateSource {
  public:
    explicit GeneratedSource(quint64 wanted) : count(wanted) {}
    bool next(QString& candidate) override {
        if (made == count) return false;
        candidate = QStringLiteral("%1%2.test").arg(made % 2 ? "used" : "free").arg(made);
        ++made;
        return true;
    }
    std::optional<quint64> total() const override { return count; }

  private:
    quint64 count;
    quint64 made = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs("usage: registries_stream PORT COUNT [JOBS]\n", stderr);
        return 2;
    }
    const quint64 count = args.at(2).toULongLong();
    Options options;
    options.method = Method::Whois;
    options.jobs = args.size() > 3 ? args.at(3).toInt() : 32;
    options.perServer = options.jobs;

    QTemporaryDir dir;
    const QString table = dir.filePath(QStringLiteral("registries.json"));
    QFile file(table);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(
            QStringLiteral(R"({"test": {"whois": "127.0.0.1:%1", "notFound": ["No match for"]}})")
                .arg(args.at(1))
                .toUtf8()) < 0)
        return 1;
    file.close();
    QString error;
    const std::optional<RegistryData> data = RegistryData::load({table, {}}, &error);
    if (!data) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    Checker checker(*data, options);
    Progress last;
    QObject::connect(&checker, &Checker::progressChanged, [&](const Progress& p) { last = p; });
    QObject::connect(&checker, &Checker::finished, &app, &QCoreApplication::quit);
    QElapsedTimer clock;
    clock.start();
    checker.start(std::make_unique<GeneratedSource>(count));
    app.exec();
    const double seconds = clock.elapsed() / 1000.0;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%llu candidates, %.2f s, %.0f per second, peak %.1f MiB; %llu available, %llu "
                "reserved, %llu unknown\n",
                static_cast<unsigned long long>(last.done), seconds, last.done / seconds,
                usage.ru_maxrss / 1024.0, static_cast<unsigned long long>(last.available),
                static_cast<unsigned long long>(last.reserved),
                static_cast<unsigned long long>(last.unknown));
    return last.done == count && last.available == (count + 1) / 2 && last.unknown == 0 ? 0 : 1;
}
