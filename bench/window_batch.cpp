// SPDX-License-Identifier: MIT
// The window's own batch run, for the benchmark: the main window is created unshown on
// the offscreen platform (it loads the settings and list.txt of the working directory),
// GO is pressed once, and the window is closed, which stores the settings and the lists.
// The status line's summary is printed on stdout.

#include "application.h"
#include "mainwindow.h"

#include <QByteArray>
#include <QStatusBar>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    TApplication app(argc, argv);
    // No error box: a modal box would wait for a click nobody gives; errors go to stderr.
    auto form = std::make_unique<TForm1>();
    form->btnGO->click();
    const QByteArray summary = form->sb->currentMessage().toLocal8Bit();
    std::fwrite(summary.constData(), 1, static_cast<std::size_t>(summary.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return form->close() ? 0 : 1;
}
