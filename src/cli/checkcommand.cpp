// SPDX-License-Identifier: MIT
#include "checkcommand.h"

#include "commandoptions.h"
#include "dnsstage.h"
#include "exploreoptions.h"
#include "recordedrun.h"
#include "regularfile.h"
#include "resultformat.h"
#include "runsummary.h"
#include "stackedsources.h"
#include "storeaccess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kExitUnknown = 3;
constexpr qint64 kProgressEveryMs = 100;
// Results that do not go to a terminal leave in batches at most this far apart: one write
// for many lines, and a pipe's reader still sees each result moments after it is decided.
constexpr int kFlushEveryMs = 50;
// Written out at once from this many waiting bytes, at a line's end: QFile's own buffer
// (16 KiB) would write out in the middle of a line.
constexpr qint64 kFlushBytes = 8192;
constexpr int kBarWidth = 24;

const char* const kDescription =
    "Checks domain names with the automatic lookup: each domain's own registry is asked\n"
    "(RDAP where the registry has it, else its WHOIS server), many at once, and every\n"
    "candidate gets one verdict: available, on hold, reserved or unknown.\n"
    "\n"
    "Without DOMAIN arguments the names come one per line from --list FILE, or from stdin.\n"
    "Results go to stdout in input order as they are decided (--order decided: each as\n"
    "soon as it is known); progress goes to stderr.\n"
    "\n"
    "Servers are spared: a limit text or 429 costs a server one lookup at a time (a while\n"
    "of normal answers gives it back); a time-out, refused or reset connection is asked\n"
    "again after a growing wait, one at a time and at least a second apart. A candidate's\n"
    "attempts take at most 4 x --timeout in all. A server is not asked again in the run\n"
    "once 3 of its last 5 candidates got no answer: no reply in time, a refused or reset\n"
    "connection, a limit on every attempt (one answered only after such a failure counts\n"
    "too while the server leaves most of its attempts without a reply); each candidate\n"
    "counts once. A server that answers, even with an error page or a reply the table\n"
    "does not know, is asked on.\n"
    "\n"
    "Exit status: 0 every candidate got available, on hold or reserved; 3 some are\n"
    "unknown; 2 usage error; 1 any other failure; 130 interrupted by Ctrl+C, 143 by\n"
    "SIGTERM (the lines printed so far are complete).\n"
    "\n"
    "With --store every result is recorded in the store as well (a bare --store: the\n"
    "default SQLite file); a store that fails during the run is reported once, the\n"
    "results still go to stdout, and the exit status is 1.";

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
    ExploreSetup explore;
    bool record = false;    // --store
    QString storeLocation;  // empty: the default
    qint64 skipWithin = -1; // --skip-checked-within, seconds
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
                                                   "the run ends; a device or FIFO is written "
                                                   "as it goes) instead of stdout."),
                                    QStringLiteral("FILE"));
    const registries::Options defaults;
    const QCommandLineOption jobs(QStringLiteral("jobs"),
                                  QStringLiteral("Lookups in flight at once (default: as many "
                                                 "as the open-file limit allows, %1 here, so "
                                                 "every registry gets its --per-server share).")
                                      .arg(defaults.jobs),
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
    const QCommandLineOption retries(QStringLiteral("retries"),
                                     QStringLiteral("Further attempts after a limit, a time-out "
                                                    "or a failed connection (default %1).")
                                         .arg(defaults.retries),
                                     QStringLiteral("N"));
    const QCommandLineOption order(QStringLiteral("order"),
                                   QStringLiteral("input (the default) or decided: print each "
                                                  "result as soon as it is known."),
                                   QStringLiteral("ORDER"), QStringLiteral("input"));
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
    const QCommandLineOption store = storeOption();
    const QCommandLineOption skip(QStringLiteral("skip-checked-within"),
                                  QStringLiteral("Do not ask again about candidates with a "
                                                 "decided result in the store this recent (e.g. "
                                                 "24h, 7d); print the stored result instead."),
                                  QStringLiteral("TIME"));
    const QCommandLineOption noDns(QStringLiteral("no-dns"),
                                   QStringLiteral("Ask the registries about every name, without "
                                                  "asking the TLD's DNS servers first."));
    const QCommandLineOption dnsServer(QStringLiteral("dns-server"),
                                       QStringLiteral("Send every DNS query to this recursive "
                                                      "resolver instead of the TLD's servers."),
                                       QStringLiteral("ADDR[:PORT]"));
    const QCommandLineOption dnsRate(QStringLiteral("dns-rate"),
                                     QStringLiteral("DNS queries a second to one server "
                                                    "(default: the table's, else 50)."),
                                     QStringLiteral("N"));
    addDataOptions(parser);
    const ExploreOptions exploring;
    exploring.addTo(parser);
    const QCommandLineOption caCert = caCertOption();
    parser.addOptions({list,    prefix,  suffix,    format,  output, jobs,     perServer,
                       timeout, retries, method,    order,   shard,  progress, noProgress,
                       caCert,  noDns,   dnsServer, dnsRate, store,  skip});
    if (!parseArguments(parser, withStoreValue(arguments), QStringLiteral("check"))) {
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
    s.record = parser.isSet(store);
    s.storeLocation = parser.value(store);
    if (parser.isSet(skip)) {
        const std::optional<qint64> seconds = durationSeconds(parser.value(skip));
        if (!seconds) {
            error = QStringLiteral("--skip-checked-within needs a time such as 24h or 7d, not "
                                   "\"%1\"")
                        .arg(parser.value(skip));
            return std::nullopt;
        }
        s.skipWithin = *seconds;
    }
    if (!s.domains.isEmpty() && parser.isSet(list)) {
        error = QStringLiteral("give DOMAIN arguments or --list, not both");
        return std::nullopt;
    }
    if (auto explore = exploring.read(parser, error))
        s.explore = std::move(*explore);
    else
        return std::nullopt;
    if (s.explore.pattern && (!s.domains.isEmpty() || parser.isSet(list))) {
        error = QStringLiteral("give --pattern, DOMAIN arguments or --list, one of them");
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
    if (parser.isSet(retries)) {
        bool ok = false;
        const int n = parser.value(retries).toInt(&ok);
        if (!ok || n < 0 || n > 100) {
            error = QStringLiteral("--retries needs a whole number from 0 to 100, not \"%1\"")
                        .arg(parser.value(retries));
            return std::nullopt;
        }
        s.options.retries = n;
    }
    if (parser.value(order) == u"decided")
        s.options.order = registries::Order::Decided;
    else if (parser.value(order) != u"input") {
        error = QStringLiteral("--order is input or decided, not \"%1\"").arg(parser.value(order));
        return std::nullopt;
    }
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
    s.options.dns = !parser.isSet(noDns);
    s.options.dnsServer = parser.value(dnsServer);
    if (parser.isSet(dnsServer)) {
        error = registries::DnsStage::serverError(s.options.dnsServer);
        if (!error.isEmpty()) return std::nullopt;
    }
    if (parser.isSet(dnsRate)) {
        bool ok = false;
        const double rate = parser.value(dnsRate).toDouble(&ok);
        if (!ok || !(rate > 0) || rate > 1e6) {
            error = QStringLiteral("--dns-rate needs a number of queries a second above 0, not "
                                   "\"%1\"")
                        .arg(parser.value(dnsRate));
            return std::nullopt;
        }
        s.options.dnsRate = rate;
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
          resultsOnTerminal(setup.outputFile.isEmpty() && ::isatty(STDOUT_FILENO)) {
        flushTimer.setSingleShot(true);
        flushTimer.setInterval(kFlushEveryMs);
        connect(&flushTimer, &QTimer::timeout, this, [this] {
            if (!failed && !flush()) writeFailed();
        });
    }

    // Writes one line; a failed write ends the run.
    void write(const QByteArray& line) {
        if (failed) return;
        if (barShown && resultsOnTerminal) { // the result would run into the bar's line
            std::fputs("\r\033[K", stderr);
            barShown = false;
        }
        if (out.write(line) != line.size()) return writeFailed();
        // A terminal shows each result as it is decided.
        if (resultsOnTerminal || out.bytesToWrite() >= kFlushBytes) {
            if (!flush()) writeFailed();
        } else if (!flushTimer.isActive()) {
            flushTimer.start();
        }
    }

    void writeFailed() {
        failed = true;
        // A reader that has seen enough (| head) is no error worth a message.
        if (errno != EPIPE)
            printError(QStringLiteral("cannot write the results: ") + out.errorString());
        if (run) run->cancel();
    }

    bool flush() {
        auto* file = qobject_cast<QFile*>(&out);
        return !file || file->flush();
    }

    int exec(RecordedRun& recorded, registries::RegistryData data,
             std::unique_ptr<registries::CandidateSource> source) {
        run = &recorded;
        connect(run, &RecordedRun::resultReady, this, &CheckRun::print);
        connect(run, &RecordedRun::storeFailed, this, &CheckRun::warnOfStore);
        connect(run, &RecordedRun::progressChanged, this, [this](const registries::Progress& p) {
            if (!setup.progress || (shown.isValid() && shown.elapsed() < kProgressEveryMs)) return;
            shown.start();
            const QByteArray line = progressLine(p);
            std::fwrite(line.data(), 1, std::size_t(line.size()), stderr);
            barShown = true;
        });
        connect(run, &RecordedRun::finished, this, [] { QCoreApplication::quit(); });
        write(resultHeader(setup.format));
        QElapsedTimer clock;
        clock.start();
        run->start(std::move(data), std::move(source));
        if (run->isRunning()) QCoreApplication::exec();
        const int signal = run->signalTaken();
        flushTimer.stop();
        if (!failed && !flush()) writeFailed();
        if (barShown) std::fputs("\r\033[K", stderr);
        if (!run->recordedWhole()) storeFailed = true;
        if (!setup.explore.quiet)
            std::fprintf(stderr, "%s\n",
                         qPrintable(summaryText(tally, clock.elapsed(), signal != 0)));
        if (signal) return 128 + signal;
        if (failed || storeFailed) return 1;
        return tally.unknown > 0 ? kExitUnknown : 0;
    }

    // Each line's result, counted whether --only prints it or not.
    void print(const RunResult& line) {
        const registries::Result& r = line.result;
        tally.add(r.verdict);
        if (!setup.explore.printed(r.verdict)) return;
        if (line.stored.isValid())
            return write(
                formatResult(setup.format, r, line.stored.toString(u"yyyy-MM-ddTHH:mm:ss'Z'")));
        // One buffer for every line: its room is kept from line to line.
        resultLine.resize(0);
        appendResult(resultLine, setup.format, r);
        write(resultLine);
    }

    // A warning on stderr, clear of the progress bar.
    static void warn(const QString& text) {
        if (::isatty(STDERR_FILENO)) std::fputs("\r\033[K", stderr);
        printWarning(text);
    }

  private:
    // A store that fails is told once; the results go on.
    void warnOfStore(const QString& failure) {
        if (barShown) {
            std::fputs("\r\033[K", stderr);
            barShown = false;
        }
        printWarning(failure + QStringLiteral("; the results go on without it"));
        storeFailed = true;
    }

    const CheckSetup& setup;
    QIODevice& out;
    const bool resultsOnTerminal;
    RecordedRun* run = nullptr;
    QElapsedTimer shown;
    QTimer flushTimer;
    Tally tally;
    QByteArray resultLine; // the one being written
    bool barShown = false;
    bool failed = false;
    bool storeFailed = false;
};

} // namespace

int runCheckCommand(const QStringList& arguments) {
    QString error;
    const auto setup = parseCheck(arguments, error);
    if (!setup) return usageError(QStringLiteral("check"), error);

    if (const QString problem = registries::Checker::optionsError(setup->options);
        !problem.isEmpty()) {
        printError(problem);
        return 1;
    }
    auto data = loadRegistryData(setup->sources);
    if (!data) return 1;

    // The store is opened, and the run recorded, before any lookup: a store that cannot
    // be used ends the command with nothing asked.
    std::unique_ptr<store::Store> db;
    if (setup->record || setup->skipWithin >= 0) {
        db = openStore(setup->storeLocation);
        if (!db) return 1;
    }
    RecordedRun::Setup runSetup;
    runSetup.options = setup->options;
    runSetup.store = db.get();
    runSetup.record = setup->record;
    runSetup.command = commandLineForStore();
    if (setup->shards > 1)
        runSetup.shard = QStringLiteral("%1/%2").arg(setup->shard + 1).arg(setup->shards);
    if (setup->skipWithin >= 0)
        runSetup.skipCheckedSince = QDateTime::currentDateTimeUtc().addSecs(-setup->skipWithin);
    runSetup.screen = true;
    runSetup.stopOnInterrupt = true;
    RecordedRun recorded(runSetup);
    if (!recorded.begin(&error)) {
        printError(error);
        return 1;
    }

    // Names x prefixes x suffixes x TLDs, the length filter, then the shard.
    std::optional<quint64> count;
    QString problem;
    bool usage = true;
    QSet<QString> warned; // each once, though a file may be read twice
    const auto candidates = [&](std::unique_ptr<registries::CandidateSource> names) {
        auto made = exploreCandidates(
            std::move(names), setup->prefixes, setup->suffixes, setup->explore, setup->sources,
            *data,
            [&warned](const QString& text) {
                if (!warned.contains(text)) CheckRun::warn(text);
                warned.insert(text);
            },
            problem, usage);
        if (!made) return std::unique_ptr<registries::CandidateSource>();
        if (!count) count = made->count;
        std::unique_ptr<registries::CandidateSource> source = std::move(made->source);
        if (setup->shards > 1)
            source = std::make_unique<ShardSource>(std::move(source), setup->shard, setup->shards);
        return source;
    };
    QFile input;
    std::unique_ptr<registries::CandidateSource> source;
    if (setup->explore.pattern) {
        source = candidates(std::make_unique<PatternSource>(*setup->explore.pattern));
    } else if (!setup->domains.isEmpty()) {
        source = candidates(std::make_unique<registries::ListSource>(setup->domains));
    } else {
        const bool fromFile = !setup->listFile.isEmpty();
        struct stat info {};
        if (fromFile) {
            if (!registries::openRegularFile(input, setup->listFile, &error)) {
                printError(error);
                return 1;
            }
            source = candidates(std::make_unique<registries::DeviceSource>(&input));
        } else if (::fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
            if (!input.open(stdin, QIODevice::ReadOnly)) {
                printError(QStringLiteral("cannot read stdin: ") + input.errorString());
                return 1;
            }
            source = candidates(std::make_unique<registries::DeviceSource>(&input));
        } else {
            // A pipe or a terminal: each line is checked as it arrives.
            source = candidates(std::make_unique<registries::StreamSource>(STDIN_FILENO));
        }
        // A bar needs the total: a file is read once more to count its candidates.
        if (source && fromFile && setup->progress && !setup->explore.dryRun) {
            QFile again;
            if (registries::openRegularFile(again, setup->listFile, &error)) {
                quint64 total = 0;
                auto counting = candidates(std::make_unique<registries::DeviceSource>(&again));
                for (QString candidate; counting && counting->next(candidate);)
                    ++total;
                source = std::make_unique<CountedSource>(std::move(source), total);
            }
        }
    }

    if (!source && usage) return usageError(QStringLiteral("check"), problem);
    if (!source) {
        printError(problem);
        return 1;
    }
    if (count &&
        !confirmCount(*count / setup->shards + (*count % setup->shards != 0), setup->explore))
        return 2;

    QFile console;
    QSaveFile saved;
    QIODevice* out = &console;
    struct stat target {};
    if (setup->outputFile.isEmpty()) {
        console.open(stdout, QIODevice::WriteOnly);
    } else if (::stat(QFile::encodeName(setup->outputFile).constData(), &target) == 0 &&
               !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode)) {
        // A device, FIFO or pipe (/dev/null, /dev/stdout) is written as it is: replacing it
        // with a file would take it away from whoever else uses it.
        const int fd =
            ::open(QFile::encodeName(setup->outputFile).constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || !console.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            printError(QStringLiteral("cannot write %1: %2")
                           .arg(setup->outputFile, QString::fromLocal8Bit(std::strerror(errno))));
            if (fd >= 0) ::close(fd);
            return 1;
        }
    } else {
        saved.setFileName(setup->outputFile);
        if (!saved.open(QIODevice::WriteOnly)) {
            printError(
                QStringLiteral("cannot write %1: %2").arg(setup->outputFile, saved.errorString()));
            return 1;
        }
        out = &saved;
    }
    CheckRun run(*setup, *out);
    int status = 0;
    if (setup->explore.dryRun) {
        // The candidates that would be asked: those the store answers are left out.
        ResultOrder order;
        if (setup->skipWithin >= 0)
            source = std::make_unique<AnsweringSource>(std::move(source), order, false, db.get(),
                                                       runSetup.skipCheckedSince);
        status = dryRun(*source, *out, setup->explore);
    } else {
        status = run.exec(recorded, std::move(*data), std::move(source));
    }
    // An interrupted run keeps the complete lines it has, in the file as on stdout.
    if (saved.isOpen() && status != 1 && !saved.commit()) {
        printError(
            QStringLiteral("cannot write %1: %2").arg(setup->outputFile, saved.errorString()));
        status = 1;
    }
    return status;
}
