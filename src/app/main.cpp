// SPDX-License-Identifier: MIT
// The program entry: the window, or with --batch the same window unshown, which opens,
// runs GO once and closes, so both modes share one code path for every lookup.

#include "application.h"
#include "automaticrun.h"
#include "commandqueue.h"
#include "exception.h"
#include "folderlock.h"
#include "interruptwatcher.h"
#include "mainwindow.h"
#include "registriespage.h"
#include "resultformat.h"
#include "subcommands.h"

#include <QApplication>
#include <QByteArray>
#include <QCheckBox>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

// The short usage, as a usage error shows it: the program's own options and its
// subcommands (from their table).
std::string shortUsage() {
    return "Usage: namewick [--batch [--automatic] | --version | --help]\n"
           "       namewick " +
           subcommandNames() + " [options]\n";
}

// The usage after the short one and the subcommands' summaries.
const char* const kUsageRest =
    "\n"
    "Without options Namewick opens its window; SIGTERM or Ctrl+C closes it as its\n"
    "close button does (a run is cancelled, the lists and settings are stored).\n"
    "'namewick help COMMAND' or 'namewick COMMAND --help' shows the options of a\n"
    "subcommand.\n"
    "\n"
    "  --batch    check the names of list.txt in the working directory with the stored\n"
    "             settings, as pressing GO in the window does, without showing a window or\n"
    "             needing a display: writes log.txt and the result lists, prints each status\n"
    "             line to stderr (a failed lookup as \"candidate: reason\"; control\n"
    "             characters as \\xHH, reordering marks as \\uHHHH) and the summary line\n"
    "             to stdout, then stores the settings and the result lists (list.txt is\n"
    "             left as it is: nothing in the run changes it). One run at a time uses a\n"
    "             working directory. Ctrl+C or SIGTERM cancels the run as the Cancel\n"
    "             button does, and the results so far are stored; a second Ctrl+C ends the\n"
    "             program at once.\n"
    "  --automatic\n"
    "             with --batch: ask each TLD's own registry (the automatic lookup of the\n"
    "             Registries page) in this run, whatever the settings say; the stored\n"
    "             setting stays as it is (\"AutoLookup\"=\"1\" in the settings file turns\n"
    "             it on for every run).\n"
    "  --version  show the version.\n"
    "  --help, -h, help\n"
    "             show this text.\n"
    "\n"
    "Exit status of --batch:\n"
    "  0    the run completed and every lookup was answered (whatever the verdicts)\n"
    "  3    the run completed, but some lookups failed (their count is on stderr);\n"
    "       each counts as reserved, but for a candidate holding a control character,\n"
    "       which is filed nowhere\n"
    "  1    the settings could not be read, the settings or a result list could not be\n"
    "       stored (each failure is on stderr), the automatic lookup's registry data\n"
    "       could not be loaded, or another run uses the working directory\n"
    "  2    the command line was not understood\n"
    "  130  cancelled by SIGINT (Ctrl+C); 143 cancelled by SIGTERM\n";

// The options Qt takes out of the command line itself; they are no usage error.
// clang-format off
constexpr std::string_view kQtOptionsWithValue[] = {
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle", "-display", "-geometry", "-name", "-title", "-visual",
    "-style", "-stylesheet", "-session", "-qmljsdebugger"};
constexpr std::string_view kQtFlags[] = {
    "-reverse", "-nograb", "-dograb", "-sync", "-widgetcount", "-testability"};
// clang-format on

template <std::size_t N> bool listed(const std::string_view (&list)[N], std::string_view name) {
    for (std::string_view entry : list)
        if (entry == name) return true;
    return false;
}

enum class TCommand { Window, Batch, Help, Version, UsageError };

// Why the command line was not understood.
struct TUsageError {
    std::string message;
};

// Read before the application object exists, so that --help, --version and a usage error
// need no display. automatic: --automatic was given.
TCommand parseCommandLine(int argc, char** argv, TUsageError& error, bool& automatic) {
    TCommand command = TCommand::Window;
    // The subcommands have run already; "help" alone is left.
    if (argc == 2 && std::strcmp(argv[1], "help") == 0) return TCommand::Help;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") return TCommand::Help;
        if (arg == "--version") return TCommand::Version;
        if (arg == "--batch") {
            command = TCommand::Batch;
            continue;
        }
        if (arg == "--automatic") {
            automatic = true;
            continue;
        }
        // Qt reads "--platform" as "-platform", and "-style=name" as "-style name".
        std::string_view name = arg.substr(0, arg.find('='));
        if (name.size() > 2 && name.substr(0, 2) == "--") name.remove_prefix(1);
        if (listed(kQtFlags, name)) continue;
        if (listed(kQtOptionsWithValue, name)) {
            if (arg.find('=') == std::string_view::npos) ++i; // the value follows
            continue;
        }
        // The first word in place of a subcommand is one mistyped; options take no words.
        if (i == 1 && !arg.empty() && arg.front() != '-')
            error.message = unknownSubcommandMessage(arg);
        else
            error.message = "unknown option " + std::string(arg);
        return TCommand::UsageError;
    }
    if (automatic && command != TCommand::Batch) {
        error.message = "--automatic goes with --batch";
        return TCommand::UsageError;
    }
    return command;
}

// One write per line: stderr is unbuffered, and a run prints several lines per lookup. The
// text is shown as every subcommand shows a line, so that a name or a server's words cannot
// move the cursor, recolour the terminal or reorder the line; the files keep the bytes.
void printLine(std::FILE* stream, const std::string& text) {
    QByteArray line = printableUtf8(QByteArrayView(text.data(), qsizetype(text.size())));
    line += '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stream);
    std::fflush(stream);
}

int runBatch(TForm1& form, bool automatic) {
    // Running with settings that could not be read would store nothing sound at the end.
    if (!form.SettingsLoaded()) return 1;
    // --automatic: this run asks each TLD's own registry; the stored setting is kept.
    QCheckBox* const automaticBox = form.registriesPage->automaticCheckBox;
    const bool automaticStored = automaticBox->isChecked();
    if (automatic) automaticBox->setChecked(true);
    // Ctrl+C and SIGTERM cancel the run as the Cancel button does.
    InterruptWatcher cancelSignals;
    QObject::connect(&cancelSignals, &InterruptWatcher::interrupted, &form,
                     [&form] { guarded([&form] { form.btnCancelClick(); }); });
    // A status text shown again unchanged (progress after every block) changes nothing on
    // the status line, so it is not printed again either.
    std::string shown;
    form.OnStatusShown = [&shown](const std::string& text, bool summary) {
        if (summary)
            printLine(stdout, text);
        else if (!text.empty() && text != shown)
            printLine(stderr, text);
        shown = text;
    };
    form.btnGO->click();
    // The automatic lookup runs on the event loop: GO has returned and the run goes on.
    if (form.automaticRun->isRunning()) {
        QObject::connect(form.automaticRun.get(), &AutomaticRun::finished, qApp,
                         &QCoreApplication::quit, Qt::QueuedConnection);
        QCoreApplication::exec();
    }
    form.OnStatusShown = nullptr;
    if (automatic) automaticBox->setChecked(automaticStored);
    const std::size_t failed = form.FState.failedLookups;
    if (failed > 0)
        printLine(stderr,
                  std::to_string(failed) + (failed == 1 ? " lookup" : " lookups") + " failed.");
    // A report that could not be written has been said, like a list that could not be.
    if (!form.RunBatchCloseSteps() || form.FState.reportFailed || form.FState.runFailed) return 1;
    if (const int signal = cancelSignals.signalTaken()) return 128 + signal;
    return failed > 0 ? 3 : 0;
}

// A dialog in front of the window is dismissed first, as its Escape key would: the window
// would not close while a modal dialog waits, and the dialog's caller goes on unanswered.
void closeOnSignal(TForm1& form) {
    for (int dialogs = 0; dialogs < 16; ++dialogs) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == &form || !modal->close()) break;
    }
    form.close();
}

// Whether the window has somewhere to go: a display in the environment, or a platform
// chosen for Qt by the environment or the command line.
bool displayNamed(int argc, char** argv) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(name)) return true;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.substr(0, 2) == "--") arg.remove_prefix(1);
        if (arg.substr(0, arg.find('=')) == "-platform") return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (const auto status = runSubcommand(argc, argv)) return *status;
    TUsageError usageError;
    bool automatic = false;
    const TCommand command = parseCommandLine(argc, argv, usageError, automatic);
    switch (command) {
    case TCommand::Help: {
        const std::string usage = shortUsage() + "\n" + subcommandSummaries() + kUsageRest;
        std::fputs(usage.c_str(), stdout);
        return 0;
    }
    case TCommand::Version:
        std::printf("%s\n", kProductTitle);
        return 0;
    case TCommand::UsageError:
        std::fprintf(stderr, "namewick: error: %s\n%sTry 'namewick --help' for more.\n",
                     usageError.message.c_str(), shortUsage().c_str());
        return 2;
    case TCommand::Window:
    case TCommand::Batch:
        break;
    }
    const bool batch = command == TCommand::Batch;
    if (batch && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    // Without a desktop to integrate with, the plain event dispatcher wakes the loop far
    // less often per posted notification than the GLib one.
    if (batch && qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", QByteArrayLiteral("1"));

    // Without a display Qt's own message ends in an abort; the user is told what works.
    if (!batch && !displayNamed(argc, argv)) {
        std::fputs("namewick: error: no display to show the window on (DISPLAY and "
                   "WAYLAND_DISPLAY are not set); 'namewick --batch' and the subcommands "
                   "need none\n",
                   stderr);
        return 1;
    }
    TApplication app(argc, argv);
    QApplication::setWindowIcon(ApplicationIcon()); // the error box's too
    if (batch) // the message goes to stderr, in the style of every message of the program
        setErrorPresenter(
            [](const std::string& text) { printLine(stderr, "namewick: error: " + text); });
    else
        installErrorBox();

    TFolderLock lock;
    if (!lock.Acquire()) {
        reportError(TFolderLock::BusyMessage());
        return 1;
    }
    std::unique_ptr<TForm1> form;
    bool created = false;
    guarded([&] {
        form = std::make_unique<TForm1>();
        created = true;
    });
    if (!created) return 1;
    int status = 0;
    if (batch) {
        status = runBatch(*form, automatic);
    } else {
        // SIGTERM (a logout, a service manager) and Ctrl+C in the terminal it was started
        // from close the window as its close button does, so that nothing the close stores
        // is lost and the folder's lock is released; a second signal ends it at once.
        InterruptWatcher closeSignals;
        QObject::connect(&closeSignals, &InterruptWatcher::interrupted, form.get(),
                         [&form] { guarded([&form] { closeOnSignal(*form); }); });
        form->show();
        status = app.exec();
    }
    // Post-lookup commands still waiting their turn are started before the program ends.
    TCommandQueue::Instance().WaitUntilAllStarted();
    return status;
}
