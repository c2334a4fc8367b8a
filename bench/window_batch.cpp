// SPDX-License-Identifier: MIT
// The window's own batch run, for the benchmark: the main window is created (it loads the
// settings and list.txt of the working directory), GO is pressed once, and the window is
// closed, which stores the settings and the lists. The status line's summary is printed
// on stdout.
//
//   window_batch            unshown, on the offscreen platform unless QT_QPA_PLATFORM says
//   window_batch --shown    shown and painted on the display of QT_QPA_PLATFORM / DISPLAY,
//                           as a user watching the run sees it

#include "application.h"
#include "mainwindow.h"

#include <QByteArray>
#include <QStatusBar>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    const bool shown = argc > 1 && std::strcmp(argv[1], "--shown") == 0;
    if (!shown && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    TApplication app(argc, argv);
    // No error box: a modal box would wait for a click nobody gives; errors go to stderr.
    auto form = std::make_unique<TForm1>();
    if (shown) {
        form->show();
        // The run starts on a window the user can see, as after a click on GO.
        if (!QTest::qWaitForWindowExposed(form.get(), 10000)) {
            std::fputs("window_batch: the window was never exposed\n", stderr);
            return 1;
        }
    }
    form->btnGO->click();
    const QByteArray summary = form->sb->currentMessage().toLocal8Bit();
    std::fwrite(summary.constData(), 1, static_cast<std::size_t>(summary.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return form->close() ? 0 : 1;
}
