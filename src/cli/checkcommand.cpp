// SPDX-License-Identifier: MIT
#include "checkcommand.h"

#include "candidatesources.h"
#include "checker.h"
#include "commandoptions.h"
#include "interruptwatcher.h"
#include "resultformat.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kExitUnknown = 3;
constexpr qint64 kProgressEveryMs = 100;
constexpr int kBarWidth = 24;

const char* const kDescription =
    "Checks domain names with the automatic lookup: each domain's own registry is asked\n"
    "(RDAP where the registry has it, else its WHOIS server), many at once, and every\n"
    "candidate gets one verdict: available, on hold, reserved or unknown.\n"
    "\n"
    "Without DOMAIN arguments the names come one per line from --list FILE, or from stdin.\n"
    "Results go to stdout in input order as they are decided; progress goes to stderr.\n"
    "Exit status: 0 every candidate got available, on hold or reserved; 3 some are\n"
    "unknown; 2 usage error; 1 any other failure; 130 interrupted by Ctrl+C, 143 by\n"
    "SIGTERM (the lines printed so far are complete).";

// The one line of progress on stderr, redrawn in place.
QByteArray progressLine(const registries::Progress& p) {
    QString bar;
    if (p.total > 0) {
        const int filled = int(kBarWidth * qMin(p.done, p.total) / p.total);
        bar =
            u'[' + QString(filled, u'#') + QString(kBarWidth - filled, u'-') + QStringLiteral("] ");
    }
    return "\r\033[K" + (bar + progressText(p)).toUtf8();
}

struct CheckSetup {
    registries::Options options;
    registries::DataSources sources;
    ResultFormat format = ResultFormat::Text;
    QString listFile;
    QString outputFile;
    QStringList domains;
    QString prefixes;
    QString suffixes;
    quint64 shard = 0;
    quint64 shards = 1;
    bool progress = false;
};

// The options into a setup; a usage error gives the message instead.
std::optional<CheckSetup> parseCheck(const QStringList& arguments, QString& error) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    parser.addPositionalArgument(QStringLiteral("DOMAIN"), QStringLiteral("names to check"),
                                 QStringLiteral("[DOMAIN...]"));
    const QCommandLineOption list(QStringLiteral("list"),
                                  QStringLiteral("Read the names from FILE, one per line."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption prefix(QStringLiteral("prefix"),
                                    QStringLiteral("Put each of these comma-separated texts in "
                                                   "front of every name."),
                                    QStringLiteral("LIST"));
    const QCommandLineOption suffix(QStringLiteral("suffix"),
                                    QStringLiteral("Put each of these comma-separated texts "
                                                   "behind every name (for example .com,.net)."),
                                    QStringLiteral("LIST"));
    const QCommandLineOption format(QStringLiteral("format"), resultFormatHelp() + u'.',
                                    QStringLiteral("FORMAT"),
                                    QLatin1String(resultFormats().front().name));
    const QCommandLineOption output(QStringLiteral("output"),
                                    QStringLiteral("Write the results to FILE (replaced when "
                                                   "the run ends) instead of stdout."),
                                    QStringLiteral("FILE"));
    const registries::Options defaults;
    const QCommandLineOption jobs(
        QStringLiteral("jobs"),
        QStringLiteral("Lookups in flight at once (default %1).").arg(defaults.jobs),
        QStringLiteral("N"));
    const QCommandLineOption perServer(
        QStringLiteral("per-server"),
        QStringLiteral("Lookups in flight at once on one server (default %1).")
            .arg(defaults.perServer),
        QStringLiteral("N"));
    const QCommandLineOption timeout(
        QStringLiteral("timeout"),
        QStringLiteral("Time-out of one attempt (default %1).").arg(defaults.timeoutMs / 1000),
        QStringLiteral("SECONDS"));
    const QCommandLineOption method(QStringLiteral("method"),
                                    QStringLiteral("auto (RDAP where the registry has it, else "
                                                   "WHOIS; the default), rdap or whois."),
                                    QStringLiteral("METHOD"), QStringLiteral("auto"));
    const QCommandLineOption shard(QStringLiteral("shard"),
                                   QStringLiteral("Check only the candidates of shard K of N, "
                                                  "to split one list over N machines."),
                                   QStringLiteral("K/N"));
    const QCommandLineOption progress(QStringLiteral("progress"),
                                      QStringLiteral("Show a progress bar on stderr (the "
                                                     "default when stderr is a terminal)."));
    const QCommandLineOption noProgress(QStringLiteral("no-progress"),
                                        QStringLiteral("Show no progress bar."));
    addDataOptions(parser);
    const QCommandLineOption caCert = caCertOption();
    parser.addOptions({list, prefix, suffix, format, output, jobs, perServer, timeout, method,
                       shard, progress, noProgress, caCert});
    if (!parseArguments(parser, arguments, QStringLiteral("check"))) {
        error = parser.errorText();
        return std::nullopt;
    }

    CheckSetup s;
    s.sources = dataSources(parser);
    s.domains = parser.positionalArguments();
    s.listFile = parser.value(list);
    s.outputFile = parser.value(output);
    s.prefixes = parser.value(prefix);
    s.suffixes = parser.value(suffix);
    s.options.caCertFile = parser.value(caCert);
    if (!s.domains.isEmpty() && parser.isSet(list)) {
        error = QStringLiteral("give DOMAIN arguments or --list, not both");
        return std::nullopt;
    }
    if (const auto f = resultFormatNamed(parser.value(format)))
        s.format = *f;
    else {
        error = QStringLiteral("unknown format \"%1\" (%2)")
                    .arg(parser.value(format), resultFormatNames());
        return std::nullopt;
    }
    const QString m = parser.value(method);
    if (m == u"auto")
        s.options.method = registries::Method::Auto;
    else if (m == u"rdap")
        s.options.method = registries::Method::Rdap;
    else if (m == u"whois")
        s.options.method = registries::Method::Whois;
    else {
        error = QStringLiteral("unknown method \"%1\" (auto, rdap or whois)").arg(m);
        return std::nullopt;
    }
    const auto count = [&](const QCommandLineOption& option, int& into) {
        if (!parser.isSet(option)) return true;
        bool ok = false;
        const int n = parser.value(option).toInt(&ok);
        if (ok && n >= 1) {
            into = n;
            return true;
        }
        error = QStringLiteral("--%1 needs a whole number of 1 or more, not \"%2\"")
                    .arg(option.names().constFirst(), parser.value(option));
        return false;
    };
    if (!count(jobs, s.options.jobs) || !count(perServer, s.options.perServer)) return std::nullopt;
    if (parser.isSet(timeout)) {
        bool ok = false;
        const double seconds = parser.value(timeout).toDouble(&ok);
        if (!ok || !(seconds > 0) || seconds > 86400) {
            error = QStringLiteral("--timeout needs a number of seconds above 0, not \"%1\"")
                        .arg(parser.value(timeout));
            return std::nullopt;
        }
        s.options.timeoutMs = qMax(1, int(seconds * 1000));
    }
    if (parser.isSet(shard)) {
        const QStringList parts = parser.value(shard).split(u'/');
        bool okK = false, okN = false;
        const quint64 k = parts.size() == 2 ? parts[0].toULongLong(&okK) : 0;
        const quint64 n = parts.size() == 2 ? parts[1].toULongLong(&okN) : 0;
        if (!okK || !okN || k < 1 || k > n) {
            error = QStringLiteral("--shard needs K/N with 1 <= K <= N, not \"%1\"")
                        .arg(parser.value(shard));
            return std::nullopt;
        }
        s.shard = k - 1;
        s.shards = n;
    }
    s.progress = parser.isSet(progress) || (!parser.isSet(noProgress) && ::isatty(STDERR_FILENO));
    if (parser.isSet(progress) && parser.isSet(noProgress)) {
        error = QStringLiteral("give --progress or --no-progress, not both");
        return std::nullopt;
    }
    return s;
}

// One run: the results as they come, the progress bar, the end.
class CheckRun : public QObject {
  public:
    CheckRun(const CheckSetup& checkSetup, QIODevice& output)
        : setup(checkSetup), out(output),
          resultsOnTerminal(setup.outputFile.isEmpty() && ::isatty(STDOUT_FILENO)) {}

    // Writes one line; a failed write ends the run.
    void write(const QByteArray& line) {
        if (failed) return;
        if (barShown && resultsOnTerminal) { // the result would run into the bar's line
            std::fputs("\r\033[K", stderr);
            barShown = false;
        }
        if (out.write(line) != line.size() || !flush()) {
            failed = true;
            // A reader that has seen enough (| head) is no error worth a message.
            if (errno != EPIPE)
                std::fprintf(stderr, "namewick: error: cannot write the results: %s\n",
                             qPrintable(out.errorString()));
            if (checker) checker->cancel();
        }
    }

    bool flush() {
        // Streamed to stdout line by line, so a reader sees each result as it is decided.
        auto* file = qobject_cast<QFile*>(&out);
        return !file || file->flush();
    }

    int exec(registries::RegistryData data, std::unique_ptr<registries::CandidateSource> source) {
        registries::registerMetaTypes();
        checker = new registries::Checker(std::move(data), setup.options, this);
        InterruptWatcher interrupt;
        connect(&interrupt, &InterruptWatcher::interrupted, checker, [this] { checker->cancel(); });
        connect(checker, &registries::Checker::resultReady, this,
                [this](const registries::Result& r) {
                    if (r.verdict == registries::Verdict::Unknown) ++unknown;
                    write(formatResult(setup.format, r));
                });
        connect(checker, &registries::Checker::progressChanged, this,
                [this](const registries::Progress& p) {
                    if (!setup.progress || (shown.isValid() && shown.elapsed() < kProgressEveryMs))
                        return;
                    shown.start();
                    const QByteArray line = progressLine(p);
                    std::fwrite(line.data(), 1, std::size_t(line.size()), stderr);
                    barShown = true;
                });
        connect(checker, &registries::Checker::finished, this, [] { QCoreApplication::quit(); });
        write(resultHeader(setup.format));
        checker->start(std::move(source));
        if (checker->isRunning()) QCoreApplication::exec();
        if (barShown) std::fputs("\r\033[K", stderr);
        if (const int signal = interrupt.signalTaken()) return 128 + signal;
        if (failed) return 1;
        return unknown > 0 ? kExitUnknown : 0;
    }

  private:
    const CheckSetup& setup;
    QIODevice& out;
    const bool resultsOnTerminal;
    registries::Checker* checker = nullptr;
    QElapsedTimer shown;
    quint64 unknown = 0;
    bool barShown = false;
    bool failed = false;
};

} // namespace

int runCheckCommand(const QStringList& arguments) {
    QString error;
    const auto setup = parseCheck(arguments, error);
    if (!setup) return usageError(QStringLiteral("check"), error);

    if (const QString problem = registries::Checker::optionsError(setup->options);
        !problem.isEmpty()) {
        std::fprintf(stderr, "namewick: error: %s\n", qPrintable(problem));
        return 1;
    }
    auto data = loadRegistryData(setup->sources);
    if (!data) return 1;

    // Names x prefixes x suffixes, then the shard.
    const auto candidates = [&setup](std::unique_ptr<registries::CandidateSource> names) {
        std::unique_ptr<registries::CandidateSource> source =
            std::make_unique<ExpandedSource>(std::move(names), setup->prefixes, setup->suffixes);
        if (setup->shards > 1)
            source = std::make_unique<ShardSource>(std::move(source), setup->shard, setup->shards);
        return source;
    };
    QFile input;
    std::unique_ptr<registries::CandidateSource> source;
    if (!setup->domains.isEmpty()) {
        source = candidates(std::make_unique<registries::ListSource>(setup->domains));
    } else {
        const bool fromFile = !setup->listFile.isEmpty();
        const bool opened = fromFile ? (input.setFileName(setup->listFile),
                                        input.open(QIODevice::ReadOnly | QIODevice::Text))
                                     : input.open(stdin, QIODevice::ReadOnly | QIODevice::Text);
        if (!opened) {
            std::fprintf(stderr, "namewick: error: cannot read %s: %s\n",
                         fromFile ? qPrintable(setup->listFile) : "stdin",
                         qPrintable(input.errorString()));
            return 1;
        }
        source = candidates(std::make_unique<registries::DeviceSource>(&input));
        // A bar needs the total: a file is read once more to count its candidates.
        if (fromFile && setup->progress) {
            QFile again(setup->listFile);
            if (again.open(QIODevice::ReadOnly | QIODevice::Text)) {
                quint64 total = 0;
                auto counting = candidates(std::make_unique<registries::DeviceSource>(&again));
                for (QString candidate; counting->next(candidate);)
                    ++total;
                source = std::make_unique<CountedSource>(std::move(source), total);
            }
        }
    }

    QFile console;
    QSaveFile saved;
    QIODevice* out = &console;
    if (setup->outputFile.isEmpty()) {
        console.open(stdout, QIODevice::WriteOnly);
    } else {
        saved.setFileName(setup->outputFile);
        if (!saved.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "namewick: error: cannot write %s: %s\n",
                         qPrintable(setup->outputFile), qPrintable(saved.errorString()));
            return 1;
        }
        out = &saved;
    }
    CheckRun run(*setup, *out);
    int status = run.exec(std::move(*data), std::move(source));
    // An interrupted run keeps the complete lines it has, in the file as on stdout.
    if (!setup->outputFile.isEmpty() && status != 1 && !saved.commit()) {
        std::fprintf(stderr, "namewick: error: cannot write %s: %s\n",
                     qPrintable(setup->outputFile), qPrintable(saved.errorString()));
        status = 1;
    }
    return status;
}
