// SPDX-License-Identifier: MIT
// The window's program: the window, or with --batch the same window unshown, which opens,
// runs GO once and closes, so both modes share one code path for every lookup. namewick
// starts it (src/app/main.cpp), so that its subcommands never load widgets.

#include "application.h"
#include "automaticrun.h"
#include "commandline.h"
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
#include <memory>
#include <string>
#include <string_view>

namespace {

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
    // Started by namewick, which answered the rest; the same answers when started alone.
    if (const auto status = runSubcommand(argc, argv)) return *status;
    TUsageError usageError;
    bool automatic = false;
    const TCommand command = parseCommandLine(argc, argv, usageError, automatic);
    if (command != TCommand::Window && command != TCommand::Batch)
        return answerCommandLine(command, usageError);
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
