// SPDX-License-Identifier: MIT
#include "watchcommand.h"

#include "checker.h"
#include "commandoptions.h"
#include "normalise.h"
#include "recordedrun.h"
#include "storeaccess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcess>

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

struct Change {
    QString ace;
    QString before;
    QString after;
};

int runDue(const QCommandLineParser& parser, store::Store& db, qint64 dueSecs,
           const QStringList& onChange) {
    const std::optional<QStringList> due =
        db.dueWatched(QDateTime::currentDateTimeUtc().addSecs(-dueSecs));
    if (!due) {
        printError(db.errorString());
        return 1;
    }
    if (due->isEmpty()) return 0;

    RecordedRun::Setup setup;
    setup.options.caCertFile = parser.value(QStringLiteral("cacert"));
    if (parser.isSet(QStringLiteral("timeout"))) {
        bool ok = false;
        const double seconds = parser.value(QStringLiteral("timeout")).toDouble(&ok);
        if (!ok || !(seconds > 0) || seconds > 86400)
            return usageError(QStringLiteral("watch"),
                              QStringLiteral("--timeout needs a number of seconds above 0"));
        setup.options.timeoutMs = qMax(1, int(seconds * 1000));
    }
    if (const QString problem = registries::Checker::optionsError(setup.options);
        !problem.isEmpty()) {
        printError(problem);
        return 1;
    }
    auto data = loadRegistryData(dataSources(parser));
    if (!data) return 1;
    setup.store = &db;
    setup.record = true;
    setup.command = commandLineForStore();
    setup.stopOnInterrupt = true;
    RecordedRun run(setup);
    QString error;
    if (!run.begin(&error)) {
        printError(error);
        return 1;
    }

    QList<Change> changes;
    int unknown = 0;
    bool storeFailed = false;
    QObject::connect(&run, &RecordedRun::storeFailed, &run, [&storeFailed](const QString& failure) {
        printWarning(failure + QStringLiteral("; the results go on without it"));
        storeFailed = true;
    });
    QObject::connect(&run, &RecordedRun::resultReady, &run, [&](const RunResult& line) {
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
    });
    QObject::connect(&run, &RecordedRun::finished, &run, [] { QCoreApplication::quit(); });
    run.start(std::move(*data), std::make_unique<registries::ListSource>(*due), *due);
    if (run.isRunning()) QCoreApplication::exec();
    if (!run.recordedWhole()) storeFailed = true;
    if (const int signal = run.signalTaken()) return 128 + signal;

    bool commandFailed = false;
    if (!onChange.isEmpty()) {
        for (const Change& c : changes) {
            QProcess process;
            process.setProcessChannelMode(QProcess::ForwardedChannels);
            process.start(onChange.front(),
                          onChange.mid(1) + QStringList{c.ace, c.before, c.after});
            if (!process.waitForStarted(-1) || !process.waitForFinished(-1) ||
                process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
                printLine(stderr,
                          QStringLiteral("namewick: --on-change for %1: %2")
                              .arg(c.ace,
                                   process.error() == QProcess::FailedToStart
                                       ? process.errorString()
                                       : QStringLiteral("exit status %1").arg(process.exitCode())));
                commandFailed = true;
            }
        }
    }
    if (storeFailed || commandFailed) return 1;
    return unknown > 0 ? kExitUnknown : 0;
}

} // namespace

int runWatch(const QStringList& arguments) {
    const QString command = QStringLiteral("watch");
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    parser.addPositionalArgument(QStringLiteral("ACTION"),
                                 QStringLiteral("add, remove, list or run"),
                                 QStringLiteral("add|remove|list|run"));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("domain names"),
                                 QStringLiteral("[NAME...]"));
    const QCommandLineOption due(QStringLiteral("due"),
                                 QStringLiteral("run: check names whose latest decided result is "
                                                "older than TIME (default 24h)."),
                                 QStringLiteral("TIME"), QStringLiteral("24h"));
    const QCommandLineOption onChange(QStringLiteral("on-change"),
                                      QStringLiteral("run: start COMMAND for each change, with "
                                                     "the name, the old and the new verdict."),
                                      QStringLiteral("COMMAND"));
    const QCommandLineOption timeout(QStringLiteral("timeout"),
                                     QStringLiteral("run: time-out of one attempt (default %1).")
                                         .arg(registries::Options{}.timeoutMs / 1000),
                                     QStringLiteral("SECONDS"));
    addDataOptions(parser);
    parser.addOptions({storeOption(), due, onChange, timeout, caCertOption()});
    if (!parseArguments(parser, withStoreValue(arguments), command))
        return usageError(command, parser.errorText());
    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usageError(command, QStringLiteral("give add, remove, list or run"));
    const QString action = positional.takeFirst();
    if (action != u"add" && action != u"remove" && action != u"list" && action != u"run")
        return usageError(command, QStringLiteral("unknown action \"%1\" (add, remove, list or "
                                                  "run)")
                                       .arg(action));
    const bool takesNames = action == u"add" || action == u"remove";
    if (takesNames && positional.isEmpty())
        return usageError(command, QStringLiteral("%1 needs at least one NAME").arg(action));
    if (!takesNames && !positional.isEmpty())
        return usageError(command, QStringLiteral("%1 takes no NAME").arg(action));
    QStringList names;
    for (const QString& given : positional) {
        const registries::NormalisedName name = registries::normalise(given);
        if (name.ace.isEmpty())
            return usageError(command, QStringLiteral("%1: %2").arg(given, name.error));
        names << name.ace;
    }
    const std::optional<qint64> dueSecs = durationSeconds(parser.value(due));
    if (!dueSecs)
        return usageError(command, QStringLiteral("--due needs a time such as 24h or 7d, not "
                                                  "\"%1\"")
                                       .arg(parser.value(due)));
    QStringList onChangeWords;
    if (parser.isSet(onChange)) {
        onChangeWords = QProcess::splitCommand(parser.value(onChange));
        if (onChangeWords.isEmpty())
            return usageError(command, QStringLiteral("--on-change needs a command"));
    }

    const std::unique_ptr<store::Store> db = openStore(parser.value(storeOption()));
    if (!db) return 1;
    if (action == u"run") return runDue(parser, *db, *dueSecs, onChangeWords);
    if (action == u"list") {
        const auto list = db->watchList();
        if (!list) {
            printError(db->errorString());
            return 1;
        }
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
    for (const QString& ace : names) {
        const std::optional<bool> changed =
            action == u"add" ? db->addWatch(ace) : db->removeWatch(ace);
        if (!changed) {
            printError(db->errorString());
            return 1;
        }
        const char* what = action == u"add" ? (*changed ? "watching" : "already watched")
                                            : (*changed ? "no longer watched" : "was not watched");
        std::fprintf(stdout, "%s: %s\n", qPrintable(ace), what);
    }
    return 0;
}
