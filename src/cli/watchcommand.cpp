// SPDX-License-Identifier: MIT
#include "watchcommand.h"

#include "checker.h"
#include "commandoptions.h"
#include "normalise.h"
#include "recordedrun.h"
#include "sharedbudget.h"
#include "storeaccess.h"
#include "storebudget.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

namespace {

constexpr int kExitUnknown = 3;

const char* const kDescription =
    "Keeps a list of names to watch in the store.\n"
    "\n"
    "  watch add NAME...     start watching the names\n"
    "  watch remove NAME...  stop watching them\n"
    "  watch list            the watched names with their latest result\n"
    "  watch run             check again every watched name whose latest decided result is\n"
    "                        older than --due, record the results and print each change of\n"
    "                        verdict as NAME OLD -> NEW (OLD is \"none\" for a first result);\n"
    "                        --on-change COMMAND is started for each change with NAME, OLD\n"
    "                        and NEW as its last three arguments (no shell).\n"
    "\n"
    "Exit status of run: 0 every due name was decided, 3 some are unknown; 2 usage error;\n"
    "1 any other failure (the store among them).";

QString shortTime(const QDateTime& time) {
    return time.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss'Z'");
}

struct WatchSetup {
    QString action;
    QStringList names; // of add and remove, in A-label form
    registries::Options options;
    registries::DataSources sources;
    std::optional<QString> store;
    qint64 dueSecs = 0;
    QString due;          // as given, for the messages
    QStringList onChange; // the command and its first arguments
    bool shareBudget = false;
};

// The options of watch in the order --help lists them: the ones of run say so.
CommandOptions watchOptions(WatchSetup& s) {
    const QString run = QStringLiteral("run");
    const auto onChange = [&s](const QString&, const QString& value) {
        s.onChange = QProcess::splitCommand(value);
        return s.onChange.isEmpty() ? QStringLiteral("--on-change needs a command") : QString();
    };
    return dataOptions(s.sources) +
           CommandOptions{
               storeOption(s.store),
               forAction(run, {"due",
                               QStringLiteral("Check names whose latest decided result is older "
                                              "than TIME (default 24h)."),
                               "TIME",
                               [&s, read = reader::duration(s.dueSecs)](const QString& name,
                                                                        const QString& value) {
                                   s.due = value;
                                   return read(name, value);
                               },
                               "24h"}),
               forAction(run, {"on-change",
                               QStringLiteral("Start COMMAND for each change, with the name, the "
                                              "old and the new verdict."),
                               "COMMAND", onChange}),
               forAction(run, timeoutOption(s.options.timeoutMs)),
               forAction(run, shareBudgetOption(s.shareBudget)),
               caCertOption(s.options.caCertFile),
           };
}

// The action and its names; the usage error instead when they do not fit.
QString readAction(WatchSetup& s, QStringList positional) {
    if (positional.isEmpty()) return QStringLiteral("give add, remove, list or run");
    s.action = positional.takeFirst();
    if (s.action != u"add" && s.action != u"remove" && s.action != u"list" && s.action != u"run")
        return QStringLiteral("unknown action \"%1\" (add, remove, list or run)").arg(s.action);
    const bool takesNames = s.action == u"add" || s.action == u"remove";
    if (takesNames && positional.isEmpty())
        return QStringLiteral("%1 needs at least one NAME").arg(s.action);
    if (!takesNames && !positional.isEmpty())
        return QStringLiteral("%1 takes no NAME").arg(s.action);
    for (const QString& given : positional) {
        const registries::NormalisedName name = registries::normalise(given);
        if (name.ace.isEmpty()) return QStringLiteral("%1: %2").arg(given, name.error);
        s.names << name.ace;
    }
    return {};
}

// The setup, or nothing with the usage error in error.
std::optional<WatchSetup> parseWatch(const QStringList& arguments, QString& error) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    parser.addPositionalArgument(QStringLiteral("ACTION"),
                                 QStringLiteral("add, remove, list or run"),
                                 QStringLiteral("add|remove|list|run"));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("domain names"),
                                 QStringLiteral("[NAME...]"));
    WatchSetup s;
    error = parseCommand(parser, QStringLiteral("watch"), watchOptions(s), arguments);
    if (error.isEmpty()) error = readAction(s, parser.positionalArguments());
    if (error.isEmpty() && s.shareBudget && s.action != u"run")
        error = QStringLiteral("--share-budget goes with run");
    if (error.isEmpty()) error = shareBudgetError(s.shareBudget, s.store);
    if (!error.isEmpty()) return std::nullopt;
    return s;
}

struct Change {
    QString ace;
    QString before;
    QString after;
};

// What run tells of the results as they come: each change of verdict on stdout, each
// unknown on stderr.
class DueReport {
  public:
    void take(const RunResult& line) {
        const registries::Result& r = line.result;
        if (r.verdict == registries::Verdict::Unknown) {
            ++unknown;
            printLine(stderr, QStringLiteral("namewick: %1: unknown: %2").arg(r.ace, r.reason));
            return;
        }
        const QString after = registries::verdictText(r.verdict);
        const QString was = line.earlier.isEmpty() ? QStringLiteral("none") : line.earlier;
        if (was == after) return;
        changes << Change{r.ace, was, after};
        // The verdict before comes from the store, whose file anyone may have written.
        printLine(stdout, QStringLiteral("%1 %2 -> %3").arg(r.ace, was, after));
        std::fflush(stdout);
    }

    void storeFailed(const QString& failure) {
        printWarning(failure + QStringLiteral("; the results go on without it"));
        storeWhole = false;
    }

    QList<Change> changes;
    int unknown = 0;
    bool storeWhole = true;
};

// Starts the --on-change command for each change, one after the other; false when any
// could not start or failed.
bool runOnChange(const QStringList& command, const QList<Change>& changes) {
    bool ok = true;
    for (const Change& c : changes) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(command.front(), command.mid(1) + QStringList{c.ace, c.before, c.after});
        if (process.waitForStarted(-1) && process.waitForFinished(-1) &&
            process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            continue;
        printLine(stderr,
                  QStringLiteral("namewick: --on-change for %1: %2")
                      .arg(c.ace, process.error() == QProcess::FailedToStart
                                      ? process.errorString()
                                      : QStringLiteral("exit status %1").arg(process.exitCode())));
        ok = false;
    }
    return ok;
}

// Why a run has nothing to check, in one line on stderr: stdout stays empty for scripts.
int nothingDue(const WatchSetup& s, store::Store& db) {
    const auto watched = db.watchList();
    if (!watched) return failure(db.errorString());
    if (watched->isEmpty())
        std::fputs("nothing is due: no names are watched (namewick watch add NAME...)\n", stderr);
    else
        std::fprintf(stderr,
                     "nothing is due: every watched name (%lld) was decided within the last %s "
                     "(--due)\n",
                     static_cast<long long>(watched->size()), qPrintable(s.due));
    return 0;
}

// The --on-change program as it would be started: empty when it can be, else why not.
QString programProblem(const QString& program) {
    if (!program.contains(u'/'))
        return QStandardPaths::findExecutable(program).isEmpty() ? QStringLiteral("not found")
                                                                 : QString();
    const QFileInfo file(program);
    if (!file.exists()) return QStringLiteral("not found");
    if (!file.isFile() || !file.isExecutable()) return QStringLiteral("not a program it can run");
    return {};
}

int runDue(const WatchSetup& s, store::Store& db) {
    const std::optional<QStringList> due =
        db.dueWatched(QDateTime::currentDateTimeUtc().addSecs(-s.dueSecs));
    if (!due) return failure(db.errorString());
    if (due->isEmpty()) return nothingDue(s, db);
    if (const QString problem = registries::Checker::optionsError(s.options); !problem.isEmpty())
        return failure(problem);
    auto data = loadRegistryData(s.sources);
    if (!data) return 1;

    // Kept until the run is gone; a budget that cannot be reached ends it with nothing asked.
    std::shared_ptr<StoreBudget> budget;
    if (s.shareBudget) {
        QString why;
        budget = StoreBudget::open(*s.store, &why);
        if (!budget) return failure(why);
    }
    RecordedRun::Setup setup;
    setup.options = s.options;
    setup.budget = budget;
    setup.store = &db;
    setup.record = true;
    setup.command = commandLineForStore();
    setup.stopOnInterrupt = true;
    RecordedRun run(setup);
    QString error;
    if (!run.begin(&error)) return failure(error);
    DueReport report;
    QObject::connect(&run, &RecordedRun::storeFailed, &run,
                     [&report](const QString& failure) { report.storeFailed(failure); });
    QObject::connect(&run, &RecordedRun::resultReady, &run,
                     [&report](const RunResult& line) { report.take(line); });
    QObject::connect(&run, &RecordedRun::finished, &run, [] { QCoreApplication::quit(); });
    run.start(std::move(*data), std::make_unique<registries::ListSource>(*due), *due);
    if (run.isRunning()) QCoreApplication::exec();
    if (const int signal = run.signalTaken()) return 128 + signal;

    if (report.changes.isEmpty())
        std::fprintf(stderr, "%lld checked: no verdict changed\n",
                     static_cast<long long>(due->size()));
    const bool commandsOk = s.onChange.isEmpty() || runOnChange(s.onChange, report.changes);
    // The names left when the budget went away are unknown with its reason; said once.
    if (budget && !budget->shared().failure().isEmpty()) return failure(budget->shared().failure());
    if (!report.storeWhole || !run.recordedWhole() || !commandsOk) return 1;
    return report.unknown > 0 ? kExitUnknown : 0;
}

int listWatched(store::Store& db) {
    const auto list = db.watchList();
    if (!list) return failure(db.errorString());
    for (const store::Watched& w : *list) {
        QString line = w.ace.leftJustified(24) + u' ';
        if (w.last) {
            line += w.last->verdict.leftJustified(9) +
                    QStringLiteral(" checked %1").arg(shortTime(w.last->checked));
            if (!w.last->expires.isEmpty())
                line += QStringLiteral(", expires %1").arg(w.last->expires.left(10));
        } else {
            line += QStringLiteral("not checked yet");
        }
        printLine(stdout, line);
    }
    return 0;
}

// add or remove.
int changeWatch(store::Store& db, bool add, const QStringList& names) {
    for (const QString& ace : names) {
        const std::optional<bool> changed = add ? db.addWatch(ace) : db.removeWatch(ace);
        if (!changed) return failure(db.errorString());
        const char* what = add ? (*changed ? "watching" : "already watched")
                               : (*changed ? "no longer watched" : "was not watched");
        std::fprintf(stdout, "%s: %s\n", qPrintable(ace), what);
    }
    return 0;
}

} // namespace

int runWatch(const QStringList& arguments) {
    QString error;
    const std::optional<WatchSetup> setup = parseWatch(arguments, error);
    if (!setup) return usageError(QStringLiteral("watch"), error);
    // Before any lookup: a hook that cannot start would lose every change it was for.
    if (setup->action == u"run" && !setup->onChange.isEmpty())
        if (const QString problem = programProblem(setup->onChange.front()); !problem.isEmpty())
            return failure(
                QStringLiteral("--on-change: %1: %2").arg(setup->onChange.front(), problem));
    const std::unique_ptr<store::Store> db = openStore(setup->store.value_or(QString()));
    if (!db) return 1;
    if (setup->action == u"run") return runDue(*setup, *db);
    if (setup->action == u"list") return listWatched(*db);
    return changeWatch(*db, setup->action == u"add", setup->names);
}
