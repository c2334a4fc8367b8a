// SPDX-License-Identifier: MIT
#include "watchcommand.h"

#include "alert.h"
#include "checker.h"
#include "commandoptions.h"
#include "normalise.h"
#include "notifiers.h"
#include "recordedrun.h"
#include "sharedbudget.h"
#include "storeaccess.h"
#include "storebudget.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

namespace {

// Keeps a watch list in the store and checks its due names again. Arguments are parsed into one
// setup, the store is opened, and the action then lists, changes or runs. A run reads the stages
// and alert targets first, collects changes from the results as they arrive on the event loop, and
// only after the loop ends keeps the alerts, sends them and starts the user's command. That order
// matters: alerts are stored before they are sent, so a failed one can be tried again by a later
// run.
constexpr int kExitUnknown = 3;

const char* const kDescription =
    "Keeps a list of names to watch in the store.\n"
    "\n"
    "  watch add NAME...     start watching the names; with --notify, where their alerts go\n"
    "  watch remove NAME...  stop watching them\n"
    "  watch list            the watched names with their latest result and alert targets\n"
    "  watch run             check again every watched name whose latest decided result is\n"
    "                        older than --due, record the results and print each change of\n"
    "                        verdict (or of a known life stage) as NAME OLD -> NEW (OLD is\n"
    "                        \"none\" for a first result); send each change's alert to the\n"
    "                        name's --notify targets, and alerts that failed before again;\n"
    "                        --on-change COMMAND is started for each change with NAME, OLD\n"
    "                        and NEW as its last three arguments (no shell).\n"
    "\n"
    "--notify TARGET (add; give it again for more; \"none\" for no alerts):\n"
    "  desktop           a desktop notification (the notification service on the session bus)\n"
    "  https://...       a POST of {\"text\": ..., \"content\": ..., \"alert\": {...}}, which\n"
    "                    Slack-, Mattermost- and Discord-style incoming hooks take\n"
    "  text+https://...  a POST of the text alone, with a Title header (ntfy-style topics)\n"
    "  mail:ADDRESS      a mail through the local sendmail program (sendmail -t)\n"
    "A URL is kept in the store, which only its owner may read, and shown as scheme://host/…\n"
    "\n"
    "Exit status of run: 0 every due name was decided, 3 some are unknown; 2 usage error;\n"
    "1 any other failure (the store, an alert that could not be delivered, among them).";

// Converts to UTC before formatting, because the Z is literal text: 14:30 at +02:00 is shown as
// 12:30:00Z.
QString shortTime(const QDateTime& time) {
    return time.toUTC().toString(u"yyyy-MM-ddTHH:mm:ss'Z'");
}

// Filled in steps by the option readers, readAction and readNotify, and read-only once parseWatch
// has returned it. In notify, no value and an empty list differ: the first leaves the stored
// targets alone, the second clears them.
struct WatchSetup {
    QString action;
    QStringList names; // of add and remove, in A-label form
    registries::Options options;
    registries::DataSources sources;
    std::optional<QString> store;
    qint64 dueSecs = 0;
    QString due;          // as given, for the messages
    QStringList onChange; // the command and its first arguments
    // Of add: where the names' alerts go, as the store keeps them; nothing: leave them.
    std::optional<QStringList> notify;
    bool shareBudget = false;
};

// The options of watch in the order --help lists them: the ones of run say so.
CommandOptions watchOptions(WatchSetup& s) {
    const QString run = QStringLiteral("run");
    // splitCommand honours double quotes but runs no shell: hook -m "a b" gives the three words
    // hook, -m and a b. A value of spaces alone gives no words and is refused, since runOnChange
    // takes the front of the list.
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
                                   // Keeps the text as typed, so that nothingDue can say "24h"
                                   // rather than 86400 seconds.
                                   s.due = value;
                                   return read(name, value);
                               },
                               "24h"}),
               forAction(run, {"on-change",
                               QStringLiteral("Start COMMAND for each change, with the name, the "
                                              "old and the new verdict."),
                               "COMMAND", onChange}),
               forAction(QStringLiteral("add"),
                         {"notify",
                          QStringLiteral("Send the names' alerts to TARGET: desktop, an https:// "
                                         "URL, text+https:// URL or mail:ADDRESS (see above)."),
                          "TARGET", [](const QString&, const QString&) { return QString(); }}),
               forAction(run, timeoutOption(s.options.timeoutMs)),
               forAction(run, shareBudgetOption(s.shareBudget)),
               caCertOption(s.options.caCertFile),
           };
}

// The action and its names; the usage error instead when they do not fit.
QString readAction(WatchSetup& s, QStringList positional) {
    if (positional.isEmpty()) return QStringLiteral("give add, remove, list or run");
    // Takes the action off the list, so that what is left in positional is names alone.
    s.action = positional.takeFirst();
    if (s.action != u"add" && s.action != u"remove" && s.action != u"list" && s.action != u"run")
        return QStringLiteral("unknown action \"%1\" (add, remove, list or run)").arg(s.action);
    // Checked both ways: add and remove without a name are refused, and so are list and run with
    // one, which might otherwise look as if they were limited to it.
    const bool takesNames = s.action == u"add" || s.action == u"remove";
    if (takesNames && positional.isEmpty())
        return QStringLiteral("%1 needs at least one NAME").arg(s.action);
    if (!takesNames && !positional.isEmpty())
        return QStringLiteral("%1 takes no NAME").arg(s.action);
    for (const QString& given : positional) {
        // Stored in A-label form, the form in which results and watch entries are matched later.
        // The first name that cannot be normalised ends the reading, before the store is opened.
        const registries::NormalisedName name = registries::normalise(given);
        if (name.ace.isEmpty()) return QStringLiteral("%1: %2").arg(given, name.error);
        s.names << name.ace;
    }
    return {};
}

// The targets of --notify, each given again: the parser reads only the last.
QString readNotify(WatchSetup& s, const QStringList& values) {
    // Without --notify, s.notify stays without a value, which changeWatch takes as "leave the
    // targets as they are".
    if (values.isEmpty()) return {};
    if (s.action != u"add") return QStringLiteral("--notify goes with watch add");
    QStringList targets;
    for (const QString& value : values) {
        // "none" adds no target, so s.notify ends up as an empty list. Together with another
        // target it would be contradictory, hence the error.
        if (value == u"none") {
            if (values.size() > 1) return QStringLiteral("--notify none goes alone");
            continue;
        }
        QString error;
        const std::optional<alerts::ParsedTarget> target = alerts::parseTarget(value, &error);
        if (!target) return error;
        // Compares the parsed form, so a target given twice is kept once and brings one alert for
        // each change.
        if (!targets.contains(target->given)) targets << target->given;
    }
    s.notify = targets;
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
    // The option readers write into s through references, so s has to outlive this call. Each
    // later step runs only if those before it passed, so the first error is the one reported;
    // readNotify also needs the action that readAction sets.
    error = parseCommand(parser, QStringLiteral("watch"), watchOptions(s), arguments);
    if (error.isEmpty()) error = readAction(s, parser.positionalArguments());
    if (error.isEmpty()) error = readNotify(s, parser.values(QStringLiteral("notify")));
    if (error.isEmpty() && s.shareBudget && s.action != u"run")
        error = QStringLiteral("--share-budget goes with run");
    if (error.isEmpty()) error = shareBudgetError(s.shareBudget, s.store);
    if (!error.isEmpty()) return std::nullopt;
    return s;
}

// A change in the two forms it is used in: plain words for the --on-change command, where before
// is "none" for a first result, and the alert that is stored and sent.
struct Change {
    QString ace;
    QString before;
    QString after;
    alerts::AlertText alert;
};

// What run tells of the results as they come: each change of verdict (or of a known
// stage) on stdout, each unknown on stderr.
class DueReport {
  public:
    // Starts from the stages in the watch list, so that the first result of each name in this run
    // is compared with what earlier runs saw.
    explicit DueReport(QHash<QString, QString> stagesBefore)
        : stagesSeen(std::move(stagesBefore)) {}

    void take(const RunResult& line) {
        const registries::Result& r = line.result;
        // An unknown result says nothing about the name, so it returns before any stage is
        // touched: what was seen before stays the base for the next comparison, and the name is
        // not in seenNow.
        if (r.verdict == registries::Verdict::Unknown) {
            ++unknown;
            printLine(stderr, QStringLiteral("namewick: %1: unknown: %2").arg(r.ace, r.reason));
            return;
        }
        // Must be read before the insert below, or the old stage would already be the new one and
        // a change of stage would go unseen.
        const alerts::Seen before{line.earlier, stagesSeen.value(r.ace)};
        const alerts::Seen now{registries::verdictText(r.verdict), r.stage};
        // An empty stage does not overwrite the last known one here, while seenNow takes the
        // result's stage as it is, empty or not.
        if (!r.stage.isEmpty()) stagesSeen.insert(r.ace, r.stage);
        seenNow.insert(r.ace, {r.stage, r.releases, r.releaseCertainty});
        if (!alerts::worthTelling(before, now)) return;
        // The word "none" is for people and the command only; worthTelling above gets the empty
        // string.
        const QString was = line.earlier.isEmpty() ? QStringLiteral("none") : line.earlier;
        alerts::AlertText alert{
            r.ace, before, now, r.releases, r.releaseCertainty, QDateTime::currentDateTimeUtc()};
        // The verdict before comes from the store, whose file anyone may have written.
        QString shown =
            QStringLiteral("%1 %2 -> %3")
                .arg(r.ace, alerts::stateText({was, before.stage}), alerts::stateText(now));
        if (!r.releases.isEmpty())
            shown += QStringLiteral(", releases %1 (%2)").arg(r.releases, r.releaseCertainty);
        changes << Change{r.ace, was, now.verdict, std::move(alert)};
        printLine(stdout, shown);
        // A pipe or file makes stdout fully buffered; the flush lets a reader see each change when
        // it happens rather than at the end of the run.
        std::fflush(stdout);
    }

    void storeFailed(const QString& failure) {
        printWarning(failure + QStringLiteral("; the results go on without it"));
        // The checks continue, but runDue turns this flag into exit status 1 even if every name
        // was decided.
        storeWhole = false;
    }

    // Read by runDue after the event loop has ended: changes for the alerts and the command,
    // unknown and storeWhole for the exit status, seenNow for the watch list.
    QList<Change> changes;
    int unknown = 0;
    bool storeWhole = true;
    QHash<QString, QString> stagesSeen;       // each name's stage its watch saw last
    QHash<QString, store::WatchSeen> seenNow; // the stages and releases this run saw
};

// Each change's alert for each of its name's targets (and one for the run's own output
// when it has none, so that the window shows it among the last alerts), kept before any is
// sent: a run that ends on the way loses none.
bool keepAlerts(store::Store& db, const QList<Change>& changes,
                const QHash<QString, QStringList>& targets) {
    QList<store::Alert> kept;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const Change& c : changes) {
        // Serialised once for each change, so all its targets get the same body.
        const QString body =
            QString::fromUtf8(QJsonDocument(c.alert.toJson()).toJson(QJsonDocument::Compact));
        const QStringList where = targets.value(c.ace);
        // A change with two targets gives two alerts and one with no targets gives a single alert
        // with an empty target, so every change leaves at least one.
        if (where.isEmpty()) kept << store::Alert{0, now, c.ace, {}, body, 0, now, {}};
        for (const QString& target : where)
            kept << store::Alert{0, now, c.ace, target, body, 0, {}, {}};
    }
    // All alerts go to the store in one call, after the loop has built them.
    return db.addAlerts(kept);
}

// The pending alerts, this run's and those that failed before: each failed target said
// once on stderr. False when any failed or the store did.
bool sendAlerts(const WatchSetup& s, store::Store& db) {
    // Delivery uses the same certificate file and timeout as the lookups.
    alerts::DeliveryOptions options;
    options.caCertFile = s.options.caCertFile;
    options.timeoutMs = s.options.timeoutMs;
    const alerts::DeliveryReport report = alerts::deliverPending(db, options);
    for (const QString& failure : report.failures)
        printLine(stderr, QStringLiteral("namewick: ") + failure);
    if (!report.storeError.isEmpty()) printError(report.storeError);
    // Failed deliveries and a store error are separate in the report, and either one makes the
    // result false.
    return report.failures.isEmpty() && report.storeError.isEmpty();
}

// Starts the --on-change command for each change, one after the other; false when any
// could not start or failed.
bool runOnChange(const QStringList& command, const QList<Change>& changes) {
    // A failure is remembered but does not stop the loop, so the later changes still get their
    // command. The caller makes sure that command is not empty.
    bool ok = true;
    for (const Change& c : changes) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        // Each value is an argument of its own: "hook -v" is started as hook with -v, NAME, OLD
        // and NEW, so no quoting is needed.
        process.start(command.front(), command.mid(1) + QStringList{c.ace, c.before, c.after});
        // -1 waits without a time limit, so the next command starts only after this one has ended;
        // a command that hangs holds up the run. Only a normal exit with status 0 counts as
        // success.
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
// Alerts that failed before are sent again all the same.
int nothingDue(const WatchSetup& s, store::Store& db) {
    // The list is read first because the message needs it: an empty list and a list of recently
    // decided names are told apart.
    const auto watched = db.watchList();
    if (!watched) return failure(db.errorString());
    const bool alertsSent = sendAlerts(s, db);
    if (watched->isEmpty())
        std::fputs("nothing is due: no names are watched (namewick watch add NAME...)\n", stderr);
    else
        std::fprintf(stderr,
                     "nothing is due: every watched name (%lld) was decided within the last %s "
                     "(--due)\n",
                     static_cast<long long>(watched->size()), qPrintable(s.due));
    // Having nothing to check is a success, so only an alert that could not be sent, or a store
    // error while sending, gives 1.
    return alertsSent ? 0 : 1;
}

// The --on-change program as it would be started: empty when it can be, else why not.
QString programProblem(const QString& program) {
    // A bare name is looked for in PATH. One with a slash is taken as a path, relative to the
    // current directory if it does not start with one, and must be an executable file.
    if (!program.contains(u'/'))
        return QStandardPaths::findExecutable(program).isEmpty() ? QStringLiteral("not found")
                                                                 : QString();
    const QFileInfo file(program);
    if (!file.exists()) return QStringLiteral("not found");
    if (!file.isFile() || !file.isExecutable()) return QStringLiteral("not a program it can run");
    return {};
}

int runDue(const WatchSetup& s, store::Store& db) {
    // The cutoff is now less --due: with 24h, a name is due when its latest decided result is
    // older than 86400 seconds ago.
    const std::optional<QStringList> due =
        db.dueWatched(QDateTime::currentDateTimeUtc().addSecs(-s.dueSecs));
    if (!due) return failure(db.errorString());
    // Returns before the registry data is loaded or a budget opened, as sending old alerts needs
    // neither.
    if (due->isEmpty()) return nothingDue(s, db);
    if (const QString problem = registries::Checker::optionsError(s.options); !problem.isEmpty())
        return failure(problem);
    auto data = loadRegistryData(s.sources);
    if (!data) return 1;
    // Read before the run starts, so the stages are those of earlier runs. The targets are taken
    // for every watched name, and keepAlerts looks them up by name.
    const auto watched = db.watchList();
    if (!watched) return failure(db.errorString());
    QHash<QString, QString> stages;
    QHash<QString, QStringList> targets;
    for (const store::Watched& w : *watched) {
        if (!w.stage.isEmpty()) stages.insert(w.ace, w.stage);
        targets.insert(w.ace, w.notify);
    }

    // Kept until the run is gone; a budget that cannot be reached ends it with nothing asked.
    std::shared_ptr<StoreBudget> budget;
    // Opened before begin, so that a failure here leaves no run started in the store.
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
    // Declared after budget, so it is destroyed first and the budget outlives it.
    RecordedRun run(setup);
    QString error;
    if (!run.begin(&error)) return failure(error);
    DueReport report(std::move(stages));
    // The handlers use report by reference and must be connected before start, which may already
    // deliver results.
    QObject::connect(&run, &RecordedRun::storeFailed, &run,
                     [&report](const QString& failure) { report.storeFailed(failure); });
    QObject::connect(&run, &RecordedRun::resultReady, &run,
                     [&report](const RunResult& line) { report.take(line); });
    QObject::connect(&run, &RecordedRun::finished, &run, [] { QCoreApplication::quit(); });
    run.start(std::move(*data), std::make_unique<registries::ListSource>(*due), *due);
    // A run that ended inside start has already called quit, which does nothing before exec;
    // entering the loop then would wait for ever.
    if (run.isRunning()) QCoreApplication::exec();
    // The shell convention for a signal: SIGINT, number 2, gives 130.
    if (const int signal = run.signalTaken()) return 128 + signal;

    if (report.changes.isEmpty())
        std::fprintf(stderr, "%lld checked: no verdict changed\n",
                     static_cast<long long>(due->size()));
    // The stages are saved only if the alerts were. The other way round, a stage could be marked
    // as seen while its alert was lost, and the next run would find no change to tell.
    bool alertsOk = keepAlerts(db, report.changes, targets) && db.setWatchSeen(report.seenNow);
    if (!alertsOk) printError(db.errorString());
    // sendAlerts stands first so that it is called even when keeping the alerts failed; with
    // alertsOk in front, && would skip it and older alerts would not be tried again.
    alertsOk = sendAlerts(s, db) && alertsOk;
    const bool commandsOk = s.onChange.isEmpty() || runOnChange(s.onChange, report.changes);
    // The names left when the budget went away are unknown with its reason; said once.
    if (budget && !budget->shared().failure().isEmpty()) return failure(budget->shared().failure());
    // Failures win over unknown results: a run with both gives 1, and 3 means that unknown names
    // were the only trouble.
    if (!report.storeWhole || !run.recordedWhole() || !commandsOk || !alertsOk) return 1;
    return report.unknown > 0 ? kExitUnknown : 0;
}

int listWatched(store::Store& db) {
    const auto list = db.watchList();
    if (!list) return failure(db.errorString());
    for (const store::Watched& w : *list) {
        // leftJustified pads but does not cut: a name longer than 24 characters is shown whole and
        // pushes the rest of its line to the right.
        QString line = w.ace.leftJustified(24) + u' ';
        if (w.last) {
            line += w.last->verdict.leftJustified(9) +
                    QStringLiteral(" checked %1").arg(shortTime(w.last->checked));
            // The first 10 characters are the date: "2031-05-09T04:00:00Z" is shown as 2031-05-09.
            if (!w.last->expires.isEmpty())
                line += QStringLiteral(", expires %1").arg(w.last->expires.left(10));
        } else {
            line += QStringLiteral("not checked yet");
        }
        // Stage and release come from the watch entry, not from the last result, so they can
        // appear on a name that has none.
        if (!w.stage.isEmpty()) line += QStringLiteral(", stage %1").arg(w.stage);
        if (!w.releases.isEmpty())
            line += QStringLiteral(", releases %1 (%2)").arg(w.releases, w.releaseCertainty);
        // Only the shortened form is printed, since a hook's full URL may hold its secret.
        QStringList shown;
        for (const QString& target : w.notify)
            shown << alerts::shownTarget(target);
        if (!shown.isEmpty()) line += QStringLiteral(", alerts to ") + shown.join(u", ");
        printLine(stdout, line);
    }
    return 0;
}

// add or remove.
int changeWatch(store::Store& db, bool add, const QStringList& names,
                const std::optional<QStringList>& notify) {
    // Done before any target is written, so that none is ever in a file others can read. An empty
    // list, from --notify none, stores no target and leaves the permissions alone.
    if (notify && !notify->isEmpty()) {
        bool tightened = false;
        if (!db.makeOwnerOnly(&tightened)) return failure(db.errorString());
        if (tightened)
            printLine(stderr, QStringLiteral("namewick: %1 is now readable by its owner alone: it "
                                             "holds where alerts go")
                                  .arg(db.name()));
    }
    for (const QString& ace : names) {
        // Three outcomes: no value means that the store failed, true that the list changed, false
        // that it was already so. The last is reported but is no error, so repeating a command is
        // harmless.
        const std::optional<bool> changed = add ? db.addWatch(ace) : db.removeWatch(ace);
        if (!changed) return failure(db.errorString());
        QString what =
            add ? (*changed ? QStringLiteral("watching") : QStringLiteral("already watched"))
                : (*changed ? QStringLiteral("no longer watched")
                            : QStringLiteral("was not watched"));
        // Applies to names already watched too: adding a name again with --notify is how its
        // targets are changed. The new list replaces the old one.
        if (add && notify) {
            if (!db.setWatchNotify(ace, *notify)) return failure(db.errorString());
            QStringList shown;
            for (const QString& target : *notify)
                shown << alerts::shownTarget(target);
            what += shown.isEmpty() ? QStringLiteral(", no alerts")
                                    : QStringLiteral(", alerts to ") + shown.join(u", ");
        }
        // Printed name by name, so if a later one fails, the output shows which were done before
        // it.
        printLine(stdout, QStringLiteral("%1: %2").arg(ace, what));
    }
    return 0;
}

} // namespace

int runWatch(const QStringList& arguments) {
    QString error;
    const std::optional<WatchSetup> setup = parseWatch(arguments, error);
    // The only way to status 2; failures from here on give 1.
    if (!setup) return usageError(QStringLiteral("watch"), error);
    // Before any lookup: a hook that cannot start would lose every change it was for.
    if (setup->action == u"run" && !setup->onChange.isEmpty())
        if (const QString problem = programProblem(setup->onChange.front()); !problem.isEmpty())
            return failure(
                QStringLiteral("--on-change: %1: %2").arg(setup->onChange.front(), problem));
    // Without --store the location is empty, which stands for the default store. The actions
    // borrow the store by reference, so it is held here until they return.
    const std::unique_ptr<store::Store> db = openStore(setup->store.value_or(QString()));
    // openStore has already printed the reason.
    if (!db) return 1;
    if (setup->action == u"run") return runDue(*setup, *db);
    if (setup->action == u"list") return listWatched(*db);
    return changeWatch(*db, setup->action == u"add", setup->names, setup->notify);
}
