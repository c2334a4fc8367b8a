// SPDX-License-Identifier: MIT
// The program entry: the window, or with --batch the same window unshown, which opens,
// runs GO once and closes, so both modes share one code path for every lookup.

#include "application.h"
#include "exception.h"
#include "mainwindow.h"

#include <QByteArray>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

const char* const kUsage =
    "Usage: namewick [--batch | --help]\n"
    "\n"
    "Without options Namewick opens its window.\n"
    "\n"
    "  --batch  check the names of list.txt in the working directory with the stored\n"
    "           settings, as pressing GO in the window does, without showing a window or\n"
    "           needing a display: writes log.txt and the result lists, prints each status\n"
    "           line to stderr and the summary line to stdout, then stores the settings and\n"
    "           lists. Exit status 0 when the run completed, whatever the verdicts; 1 when\n"
    "           the settings could not be read or stored (the message is on stderr).\n"
    "  --help   show this text.\n";

// One write per line: stderr is unbuffered, and a run prints several lines per lookup.
void printLine(std::FILE* stream, const std::string& text) {
    const std::string line = text + '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

int runBatch(TForm1& form) {
    // Running with settings that could not be read would store nothing sound at the end.
    if (!form.SettingsLoaded()) return 1;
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
    form.OnStatusShown = nullptr;
    return form.RunCloseSteps() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    bool batch = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--batch") == 0) batch = true;
    }
    if (batch && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    // Without a desktop to integrate with, the plain event dispatcher wakes the loop far
    // less often per posted notification than the GLib one.
    if (batch && qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", QByteArrayLiteral("1"));

    TApplication app(argc, argv);
    // Qt has taken its own options out; anything else is not ours either.
    const QStringList rest = QCoreApplication::arguments().mid(1);
    for (const QString& arg : rest) {
        if (arg != QLatin1String("--batch")) {
            std::fprintf(stderr, "namewick: unknown option %s\n%s", qPrintable(arg), kUsage);
            return 2;
        }
    }
    if (!batch) installErrorBox(); // --batch keeps the default: the message goes to stderr

    std::unique_ptr<TForm1> form;
    bool created = false;
    guarded([&] {
        form = std::make_unique<TForm1>();
        created = true;
    });
    if (!created) return 1;
    if (batch) return runBatch(*form);
    form->show();
    return app.exec();
}
