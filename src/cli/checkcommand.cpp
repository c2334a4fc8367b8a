// SPDX-License-Identifier: MIT
#include "checkcommand.h"

#include "commandoptions.h"
#include "dnsstage.h"
#include "exploreoptions.h"
#include "normalise.h"
#include "recordedrun.h"
#include "registrable.h"
#include "regularfile.h"
#include "resultformat.h"
#include "resultgrid.h"
#include "runsummary.h"
#include "sharedbudget.h"
#include "stackedsources.h"
#include "storeaccess.h"
#include "storebudget.h"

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

// Runs one check command from its arguments to its exit status. The arguments become a CheckSetup;
// then the registry data is loaded, the store opened if needed, a chain of candidate sources built
// and the output device picked. CheckRun drives a Checker in the Qt event loop: each result passes
// through a Screening object shared with the source chain, is tallied, filtered, formatted and
// written in batches. The setup, the output and the screening are held by reference, so they must
// outlive the run. Bad options, an unusable store and an unwritable output end the command before
// the checker starts.
constexpr int kExitUnknown = 3;
// At most ten redraws a second, however fast the results come in.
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
    "soon as it is known); progress goes to stderr, and names the candidate that holds\n"
    "decided results back when they wait for it (\"waiting for slow.com, 40 results\n"
    "ready\").\n"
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
    "SIGTERM: every result decided by then is still printed (and stored), and each\n"
    "candidate still being asked gets a line in its place, unknown with the reason\n"
    "\"interrupted before an answer came\" (not stored, counted apart in the summary).\n"
    "\n"
    "With --store every result is recorded in the store as well (a bare --store: the\n"
    "default SQLite file); a store that fails during the run is reported once, the\n"
    "results still go to stdout, and the exit status is 1.";

// The one line of progress on stderr, redrawn in place.
QByteArray progressLine(const registries::Progress& p) {
    // Stays empty while the total is 0, as there is nothing to measure against; the line is then
    // the progress text alone.
    QString bar;
    if (p.total > 0) {
        // Integer arithmetic that rounds down: 30 of 120 gives 24 * 30 / 120 = 6 marks and 18
        // dashes. The multiplication comes first, since 30 / 120 alone would be 0. qMin keeps the
        // count of dashes from going negative should done pass the total.
        const int filled = int(kBarWidth * qMin(p.done, p.total) / p.total);
        bar =
            u'[' + QString(filled, u'#') + QString(kBarWidth - filled, u'-') + QStringLiteral("] ");
    }
    // The carriage return and the erase sequence come first, so a shorter text leaves nothing of a
    // longer one behind. There is no newline, which is what lets the next call redraw the same
    // line.
    return "\r\033[K" + (bar + progressText(p)).toUtf8();
}

struct CheckSetup {
    registries::Options options;
    registries::DataSources sources;
    ResultFormat format = ResultFormat::Text;
    bool formatGiven = false;
    QString listFile;
    QString outputFile;
    QStringList domains;
    QString prefixes;
    QString suffixes;
    struct Shard {
        quint64 index = 0; // K - 1 of --shard K/N
        quint64 count = 1; // N
    } shard;
    bool progress = false; // --progress given; once parsed, whether the bar is shown
    bool noProgress = false;
    ExploreSetup explore;
    std::optional<QString> store; // --store: empty for the default store
    qint64 skipWithin = -1;       // --skip-checked-within, seconds
    bool retryUnknown = false;    // the names come from the store
    bool shareBudget = false;     // each server's slots and spacing kept in the store
    qint64 sinceSecs = -1;        // --since, with --retry-unknown
};

std::optional<CheckSetup::Shard> shardNamed(const QString& text) {
    const QStringList parts = text.split(u'/');
    bool okK = false, okN = false;
    const quint64 k = parts.size() == 2 ? parts[0].toULongLong(&okK) : 0;
    const quint64 n = parts.size() == 2 ? parts[1].toULongLong(&okN) : 0;
    if (!okK || !okN || k < 1 || k > n) return std::nullopt;
    return CheckSetup::Shard{k - 1, n};
}

std::optional<double> dnsRateNamed(const QString& text) {
    bool ok = false;
    const double rate = text.toDouble(&ok);
    if (!ok || !(rate > 0) || rate > 1e6) return std::nullopt;
    return rate;
}

// Where the names come from and how the results are written.
CommandOptions namesAndResultsOptions(CheckSetup& s) {
    return {
        {"list", QStringLiteral("Read the names from FILE, one per line."), "FILE",
         reader::text(s.listFile)},
        {"prefix",
         QStringLiteral("Put each of these comma-separated texts in front of every name."), "LIST",
         reader::text(s.prefixes)},
        {"suffix",
         QStringLiteral("Put each of these comma-separated texts behind every name (for "
                        "example .com,.net)."),
         "LIST", reader::text(s.suffixes)},
        {"format", resultFormatHelp() + u'.', "FORMAT", reader::resultFormat(s.format),
         resultFormats().front().name},
        {"output",
         QStringLiteral("Write the results to FILE (replaced when the run ends; a device or "
                        "FIFO is written as it goes) instead of stdout."),
         "FILE", reader::text(s.outputFile)},
    };
}

// How the lookup asks, and what the run shows as it goes.
CommandOptions lookupOptions(CheckSetup& s) {
    using registries::Order;
    const registries::Options defaults;
    const auto dnsServer = [&s](const QString&, const QString& value) {
        s.options.dnsServer = value;
        return registries::DnsStage::serverError(value);
    };
    return {
        {"jobs",
         QStringLiteral("Lookups in flight at once (default: as many as the open-file limit "
                        "allows, %1 here, so every registry gets its --per-server share).")
             .arg(defaults.jobs),
         "N", reader::wholeNumber(s.options.jobs, 1)},
        {"per-server",
         QStringLiteral("Lookups in flight at once on one server (default %1).")
             .arg(defaults.perServer),
         "N", reader::wholeNumber(s.options.perServer, 1)},
        timeoutOption(s.options.timeoutMs),
        {"retries",
         QStringLiteral("Further attempts after a limit, a time-out or a failed connection "
                        "(default %1).")
             .arg(defaults.retries),
         "N", reader::wholeNumber(s.options.retries, 0, 100)},
        methodOption(s.options.method),
        {"order",
         QStringLiteral("input (the default) or decided: print each result as soon as it is "
                        "known."),
         "ORDER",
         reader::choice(s.options.order, {{"input", Order::Input}, {"decided", Order::Decided}},
                        QStringLiteral("--order is input or decided, not \"%1\"")),
         "input"},
        {"shard",
         QStringLiteral("Check only the candidates of shard K of N, to split one list over N "
                        "machines."),
         "K/N",
         reader::parsed<CheckSetup::Shard>(s.shard, QStringLiteral("K/N with 1 <= K <= N"),
                                           shardNamed)},
        {"progress",
         QStringLiteral("Show a progress bar on stderr (the default when stderr is a "
                        "terminal)."),
         reader::flag(s.progress)},
        {"no-progress", QStringLiteral("Show no progress bar."), reader::flag(s.noProgress)},
        caCertOption(s.options.caCertFile),
        noDnsOption(s.options.dns),
        {"dns-server",
         QStringLiteral("Send every DNS query to this recursive resolver instead of the TLD's "
                        "servers."),
         "ADDR[:PORT]", dnsServer},
        {"dns-rate",
         QStringLiteral("DNS queries a second to one server (default: the table's, else 50)."), "N",
         reader::parsed<double>(s.options.dnsRate,
                                QStringLiteral("a number of queries a second above 0"),
                                dnsRateNamed)},
    };
}

// Every option of check, in the order --help lists them.
CommandOptions checkOptions(CheckSetup& s) {
    return dataOptions(s.sources) + exploreOptions(s.explore) + namesAndResultsOptions(s) +
           lookupOptions(s) +
           CommandOptions{
               storeOption(s.store),
               {"skip-checked-within",
                QStringLiteral("Do not ask again about candidates with a decided result in the "
                               "store this recent (e.g. 24h, 7d); print the stored result "
                               "instead."),
                "TIME", reader::duration(s.skipWithin)},
               {"retry-unknown",
                QStringLiteral("Check again the names whose latest result in the store is "
                               "unknown: those of the last run recorded there, or with --since "
                               "those checked within that time. The store is --store's (the "
                               "default without it), and the new results go into it."),
                reader::flag(s.retryUnknown)},
               {"since",
                QStringLiteral("With --retry-unknown: the names checked within TIME (e.g. 24h) "
                               "instead of those of the last run."),
                "TIME", reader::duration(s.sinceSecs)},
               shareBudgetOption(s.shareBudget),
           };
}

// The usage error of options that do not go together, or empty.
QString conflictError(const CheckSetup& s, const QCommandLineParser& parser) {
    const bool names = !parser.positionalArguments().isEmpty();
    const bool list = parser.isSet(QStringLiteral("list"));
    if (names && list) return QStringLiteral("give DOMAIN arguments or --list, not both");
    if (const QString error = exploreSetupError(s.explore); !error.isEmpty()) return error;
    if (s.explore.pattern && (names || list))
        return QStringLiteral("give --pattern, DOMAIN arguments or --list, one of them");
    if (s.format == ResultFormat::Grid && s.options.order == registries::Order::Decided)
        return QStringLiteral("--format grid lays the names out in input order: give no "
                              "--order decided");
    if (s.format == ResultFormat::Grid && s.shard.count > 1)
        return QStringLiteral("--format grid needs all TLDs of a name in one run: give no "
                              "--shard");
    if (s.progress && s.noProgress)
        return QStringLiteral("give --progress or --no-progress, not both");
    if (const QString error = shareBudgetError(s.shareBudget, s.store); !error.isEmpty())
        return error;
    if (s.sinceSecs >= 0 && !s.retryUnknown)
        return QStringLiteral("--since goes with --retry-unknown");
    if (s.retryUnknown && (names || list || s.explore.pattern))
        return QStringLiteral("--retry-unknown takes the names from the store: give no DOMAIN "
                              "arguments, --list or --pattern");
    if (s.retryUnknown &&
        (!s.explore.tlds.isEmpty() || !s.prefixes.isEmpty() || !s.suffixes.isEmpty()))
        return QStringLiteral("--retry-unknown asks the stored names as they are: give no "
                              "--prefix, --suffix or --tld");
    return {};
}

// The options into a setup; a usage error gives the message instead.
std::optional<CheckSetup> parseCheck(const QStringList& arguments, QString& error) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    parser.addPositionalArgument(QStringLiteral("DOMAIN"), QStringLiteral("names to check"),
                                 QStringLiteral("[DOMAIN...]"));
    CheckSetup s;
    s.options.dns = true; // unless --no-dns
    error = parseCommand(parser, QStringLiteral("check"), checkOptions(s), arguments);
    if (error.isEmpty()) error = conflictError(s, parser);
    if (!error.isEmpty()) return std::nullopt;
    s.domains = parser.positionalArguments();
    s.formatGiven = parser.isSet(QStringLiteral("format"));
    s.progress = s.progress || (!s.noProgress && ::isatty(STDERR_FILENO));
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

    // The results as a grid with these TLDs as columns, coloured on a terminal unless
    // NO_COLOR is set to anything.
    void layOut(const QStringList& tlds) {
        grid.emplace(tlds, resultsOnTerminal && qEnvironmentVariableIsEmpty("NO_COLOR"));
    }

    // Writes one line; a failed write ends the run.
    void write(const QByteArray& line) {
        // Results can still arrive after a failure, and exec prints what is left at the end; after
        // the first failure they are all dropped here.
        if (failed) return;
        if (barShown && resultsOnTerminal) { // the result would run into the bar's line
            std::fputs("\r\033[K", stderr);
            barShown = false;
        }
        // A short write counts as a failure too, since the rest of the line would be missing.
        if (out.write(line) != line.size()) return writeFailed();
        // A terminal shows each result as it is decided.
        if (resultsOnTerminal || out.bytesToWrite() >= kFlushBytes) {
            if (!flush()) writeFailed();
        } else if (!flushTimer.isActive()) {
            // Started by the first waiting line and not restarted by later ones, so a steady
            // stream cannot keep putting the flush off: lines at 0, 20 and 40 ms go out together
            // at about 50 ms. It needs the event loop, hence the last flush at the end of exec.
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
        // A QSaveFile is a QFileDevice but not a QFile, so the cast gives null and this reports
        // success without writing anything out. Its contents are settled by commit at the end of
        // runCheckCommand.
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
            if (typing && !typing->atEnd()) return; // the bar would be drawn over typed names
            shown.start();
            const QByteArray line = progressLine(p);
            std::fwrite(line.data(), 1, std::size_t(line.size()), stderr);
            barShown = true;
        });
        connect(run, &RecordedRun::finished, this, [] { QCoreApplication::quit(); });
        QByteArray header = resultHeader(setup.format);
        if (grid) grid->appendHeader(header);
        write(header);
        QElapsedTimer clock;
        clock.start();
        undecided = &undecidedOf.emplace(data, setup.options.method).undecided;
        run->start(std::move(data), std::move(source));
        if (run->isRunning()) QCoreApplication::exec();
        const int signal = run->signalTaken();
        if (grid) {
            resultLine.resize(0);
            grid->appendEnd(resultLine);
            write(resultLine);
        }
        flushTimer.stop();
        if (!failed && !flush()) writeFailed();
        if (barShown) std::fputs("\r\033[K", stderr);
        if (!run->recordedWhole()) storeFailed = true;
        if (!setup.explore.quiet) {
            std::fprintf(stderr, "%s\n",
                         qPrintable(summaryText(tally, clock.elapsed(), signal != 0)));
            for (const QString& line : undecided->lines(false))
                printLine(stderr, line);
        }
        if (signal) return 128 + signal;
        if (failed || storeFailed) return 1;
        return tally.unknown > 0 ? kExitUnknown : 0;
    }

    // Each line's result, counted whether --only prints it or not.
    void print(const RunResult& line) {
        const registries::Result& r = line.result;
        tally.add(r);
        // Only an unknown one may be under a TLD that cannot be decided.
        if (r.verdict == registries::Verdict::Unknown && !r.interrupted &&
            r.via != registries::Via::Rules)
            undecided->add(r.ace);
        if (grid) {
            resultLine.resize(0);
            grid->add(resultLine, r, setup.explore.printed(r.verdict));
            if (!resultLine.isEmpty()) write(resultLine);
            return;
        }
        if (!setup.explore.printed(r.verdict)) return;
        // One buffer for every line: its room is kept from line to line.
        resultLine.resize(0);
        appendResult(resultLine, setup.format, r,
                     line.stored.isValid() ? line.stored.toString(u"yyyy-MM-ddTHH:mm:ss'Z'")
                                           : QString());
        write(resultLine);
    }

    // Names typed on a terminal: no bar until they end.
    void holdBarWhileTyping(const registries::CandidateSource* typed) { typing = typed; }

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
    const registries::CandidateSource* typing = nullptr;
    QElapsedTimer shown;
    QTimer flushTimer;
    Tally tally;
    // The unknown results under TLDs that cannot be decided; its own copy of the data.
    struct UndecidedOf {
        registries::RegistryData data;
        Undecided undecided;
        UndecidedOf(const registries::RegistryData& d, registries::Method method)
            : data(d), undecided(data, method) {}
    };
    std::optional<UndecidedOf> undecidedOf;
    Undecided* undecided = nullptr;
    QByteArray resultLine; // the one being written
    std::optional<ResultGrid> grid;
    // True while the bar stands on the current stderr line. Whoever erases it to write something
    // else clears this.
    bool barShown = false;
    bool failed = false;
    // Kept apart from failed: a broken store changes the exit status to 1 but does not stop the
    // results.
    bool storeFailed = false;
};

// The candidates of a run from --pattern, the DOMAIN arguments, --list or stdin: names x
// prefixes x suffixes x TLDs, the length filter, then the shard.
class CheckInput {
  public:
    CheckInput(const CheckSetup& checkSetup, const registries::RegistryData& registryData)
        : setup(checkSetup), data(registryData) {}

    // The source, or nothing with problem and usage saying why. It warns through this
    // object, which outlives it.
    std::unique_ptr<registries::CandidateSource> open() {
        if (setup.explore.pattern)
            return expanded(std::make_unique<PatternSource>(*setup.explore.pattern));
        if (!setup.domains.isEmpty())
            return expanded(std::make_unique<registries::ListSource>(setup.domains));
        if (setup.listFile.isEmpty()) return fromStdin();
        if (!registries::openRegularFile(input, setup.listFile, &problem)) {
            usage = false;
            return nullptr;
        }
        auto source = expanded(std::make_unique<registries::DeviceSource>(&input));
        // A bar needs the total: a file is read once more to count its candidates.
        if (source && setup.progress && !setup.explore.dryRun) source = counted(std::move(source));
        return source;
    }

    std::optional<quint64> count; // the candidates before the shard, when known beforehand
    const registries::CandidateSource* typed = nullptr; // stdin when it is a terminal
    QStringList tlds;                                   // --tld's, behind every name
    QString problem;
    bool usage = true; // the problem is the command line's, not a file's

  private:
    std::unique_ptr<registries::CandidateSource> fromStdin() {
        struct stat info {};
        if (::fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) {
            // A pipe or a terminal: each line is checked as it arrives.
            auto stream = std::make_unique<registries::StreamSource>(STDIN_FILENO);
            if (::isatty(STDIN_FILENO)) {
                // Else a user who gave no names sees a program that seems to hang.
                std::fputs("reading names from standard input (Ctrl+D to end)\n", stderr);
                typed = stream.get();
            }
            return expanded(std::move(stream));
        }
        if (!input.open(stdin, QIODevice::ReadOnly)) {
            problem = QStringLiteral("cannot read stdin: %1").arg(input.errorString());
            usage = false;
            return nullptr;
        }
        return expanded(std::make_unique<registries::DeviceSource>(&input));
    }

    std::unique_ptr<registries::CandidateSource>
    counted(std::unique_ptr<registries::CandidateSource> source) {
        QFile again;
        QString error;
        if (!registries::openRegularFile(again, setup.listFile, &error)) return source;
        quint64 total = 0;
        auto counting = expanded(std::make_unique<registries::DeviceSource>(&again));
        for (QString candidate; counting && counting->next(candidate);)
            ++total;
        return std::make_unique<CountedSource>(std::move(source), total);
    }

    std::unique_ptr<registries::CandidateSource>
    expanded(std::unique_ptr<registries::CandidateSource> names) {
        // Each warning once, though a file may be read twice.
        const auto warnOnce = [this](const QString& text) {
            if (!warned.contains(text)) CheckRun::warn(text);
            warned.insert(text);
        };
        auto made = exploreCandidates(std::move(names), setup.prefixes, setup.suffixes,
                                      setup.explore, setup.sources, data, warnOnce, problem, usage);
        if (!made) return nullptr;
        if (!count) count = made->count;
        tlds = made->tlds;
        std::unique_ptr<registries::CandidateSource> source = std::move(made->source);
        if (setup.shard.count > 1)
            source = std::make_unique<ShardSource>(std::move(source), setup.shard.index,
                                                   setup.shard.count);
        return source;
    }

    const CheckSetup& setup;
    const registries::RegistryData& data;
    QFile input;
    QSet<QString> warned;
};

// Where the results go: stdout, a device or FIFO written as it goes, or a file replaced
// when the run ends.
class CheckOutput {
  public:
    // False after printing why.
    bool open(const QString& file) {
        fileName = file;
        if (file.isEmpty()) {
            console.open(stdout, QIODevice::WriteOnly);
            return true;
        }
        const QByteArray path = QFile::encodeName(file);
        struct stat target {};
        if (::stat(path.constData(), &target) == 0 && !S_ISREG(target.st_mode) &&
            !S_ISDIR(target.st_mode)) {
            // A device, FIFO or pipe (/dev/null, /dev/stdout) is written as it is: replacing
            // it with a file would take it away from whoever else uses it.
            const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0 && console.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
                return true;
            failure(QStringLiteral("cannot write %1: %2")
                        .arg(file, QString::fromLocal8Bit(std::strerror(errno))));
            if (fd >= 0) ::close(fd);
            return false;
        }
        saved.setFileName(file);
        if (saved.open(QIODevice::WriteOnly)) return true;
        failure(QStringLiteral("cannot write %1: %2").arg(file, saved.errorString()));
        return false;
    }

    QIODevice& device() { return saved.isOpen() ? static_cast<QIODevice&>(saved) : console; }

    // Gives the run's exit status, or 1 when the file cannot be replaced. An interrupted run
    // keeps the complete lines it has, in the file as on stdout.
    int finish(int status) {
        if (saved.isOpen() && status != 1 && !saved.commit())
            return failure(
                QStringLiteral("cannot write %1: %2").arg(fileName, saved.errorString()));
        return status;
    }

  private:
    QString fileName;
    QFile console;
    QSaveFile saved;
};

// The run as check makes it: recorded with --store, answered from the store with
// --skip-checked-within, hints and repeats screened, ended by Ctrl+C.
RecordedRun::Setup recordedSetup(const CheckSetup& setup, store::Store* db) {
    RecordedRun::Setup run;
    run.options = setup.options;
    run.store = db;
    run.record = setup.store.has_value() || setup.retryUnknown;
    run.withReplies = run.record; // `explain --store` shows them
    run.command = commandLineForStore();
    if (setup.shard.count > 1)
        run.shard = QStringLiteral("%1/%2").arg(setup.shard.index + 1).arg(setup.shard.count);
    if (setup.skipWithin >= 0)
        run.skipCheckedSince = QDateTime::currentDateTimeUtc().addSecs(-setup.skipWithin);
    run.screen = true;
    run.stopOnInterrupt = true;
    return run;
}

// --retry-unknown: the names whose latest result is unknown, from the store, told on stderr;
// nothing after printing why not.
std::optional<QStringList> namesToRetry(store::Store& db, const CheckSetup& setup) {
    const bool lastRun = setup.sinceSecs < 0;
    const QDateTime since =
        QDateTime::currentDateTimeUtc().addSecs(-qMax<qint64>(0, setup.sinceSecs));
    const std::optional<qint64> run = lastRun ? db.lastRecordingRun() : std::optional<qint64>(0);
    std::optional<QStringList> names;
    if (run) // a store without a recorded run has no name to ask again
        names = lastRun && *run == 0 ? QStringList() : db.unknownNames(*run, since);
    if (!names) {
        failure(db.errorString());
        return std::nullopt;
    }
    if (setup.explore.quiet) return names;
    const QString where = lastRun ? QStringLiteral("in the last run recorded in %1").arg(db.name())
                                  : QStringLiteral("among the names checked since %1 in %2")
                                        .arg(since.toString(u"yyyy-MM-ddTHH:mm:ss'Z'"), db.name());
    if (names->isEmpty())
        printLine(stderr,
                  QStringLiteral("namewick: no name's latest result is unknown %1: nothing to ask "
                                 "again")
                      .arg(where));
    else
        printLine(stderr, QStringLiteral("namewick: asking again %1 name%2 whose latest result is "
                                         "unknown %3")
                              .arg(names->size())
                              .arg(names->size() == 1 ? "" : "s", where));
    return names;
}

} // namespace

int runCheckCommand(const QStringList& arguments) {
    const QString command = QStringLiteral("check");
    QString error;
    auto setup = parseCheck(arguments, error);
    if (!setup) return usageError(command, error);
    if (const QString problem = registries::Checker::optionsError(setup->options);
        !problem.isEmpty())
        return failure(problem);
    auto data = loadRegistryData(setup->sources);
    if (!data) return 1;

    // The store is opened, and the run recorded, before any lookup: a store that cannot
    // be used ends the command with nothing asked.
    std::unique_ptr<store::Store> db;
    if (setup->store || setup->skipWithin >= 0 || setup->retryUnknown) {
        db = openStore(setup->store.value_or(QString()));
        if (!db) return 1;
    }
    if (setup->retryUnknown) {
        // Read before this run records anything: the last run is the one before it.
        const std::optional<QStringList> names = namesToRetry(*db, *setup);
        if (!names) return 1;
        if (names->isEmpty()) return 0;
        setup->domains = *names;
    }
    RecordedRun::Setup runSetup = recordedSetup(*setup, db.get());
    // Opened before any lookup, and kept until the run is gone: a budget that cannot be
    // reached ends the command with nothing asked.
    std::shared_ptr<StoreBudget> budget;
    if (setup->shareBudget) {
        budget = StoreBudget::open(*setup->store, &error);
        if (!budget) return failure(error);
        runSetup.budget = budget;
    }
    RecordedRun recorded(runSetup);
    if (!recorded.begin(&error)) return failure(error);

    CheckInput input(*setup, *data);
    std::unique_ptr<registries::CandidateSource> source = input.open();
    if (!source) return input.usage ? usageError(command, input.problem) : failure(input.problem);
    const quint64 shards = setup->shard.count;
    if (input.count &&
        !confirmCount(*input.count / shards + (*input.count % shards != 0), setup->explore))
        return 2;

    CheckOutput output;
    if (!output.open(setup->outputFile)) return 1;
    if (setup->explore.dryRun) {
        // The candidates that would be asked: those the store answers are left out.
        ResultOrder order;
        if (setup->skipWithin >= 0)
            source = std::make_unique<AnsweringSource>(std::move(source), order, false, db.get(),
                                                       runSetup.skipCheckedSince);
        // The TLDs that cannot be decided, told before anything is asked.
        Undecided undecided(*data, setup->options.method);
        const auto seen = [&](const QString& candidate) {
            const registries::NormalisedName name = registries::normalise(candidate);
            if (name.error.isEmpty() && registries::notRegistrable(*data, name.ace).isEmpty())
                undecided.add(name.ace);
        };
        const int status =
            dryRun(*source, output.device(), setup->explore,
                   setup->explore.quiet ? std::function<void(const QString&)>() : seen);
        for (const QString& line : undecided.lines(true))
            printLine(stderr, line);
        return output.finish(status);
    }
    // Several TLDs a name read best across a terminal: the grid, unless a format was asked.
    if (!setup->formatGiven && setup->outputFile.isEmpty() && ::isatty(STDOUT_FILENO) &&
        input.tlds.size() > 1 && setup->options.order == registries::Order::Input &&
        setup->shard.count == 1)
        setup->format = ResultFormat::Grid;
    if (!setup->explore.quiet)
        for (const QString& line : Undecided::forTlds(*data, setup->options.method, input.tlds))
            printLine(stderr, line);
    CheckRun run(*setup, output.device());
    run.holdBarWhileTyping(input.typed);
    if (setup->format == ResultFormat::Grid) run.layOut(input.tlds);
    const int status = run.exec(recorded, std::move(*data), std::move(source));
    // The candidates left when the budget went away ended unknown with its reason; the
    // command fails with it, once.
    if (budget && !budget->shared().failure().isEmpty()) {
        output.finish(status);
        return failure(budget->shared().failure());
    }
    return output.finish(status);
}
