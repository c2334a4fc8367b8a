// SPDX-License-Identifier: MIT
// The window's own batch run, for the benchmark: the main window is created (it loads the
// settings and list.txt of the working directory), GO is pressed once, the run is waited
// for (the automatic lookup runs on after the click returns), and the window is closed,
// which stores the settings and the lists. The status line's summary is printed on stdout.
//
//   window_batch [--shown] [--probe FILE]
//
//   --shown        shown and painted on the display of QT_QPA_PLATFORM / DISPLAY, as a
//                  user watching the run sees it; else unshown, on the offscreen platform
//                  unless QT_QPA_PLATFORM says otherwise
//   --probe FILE   a timer ticks every 10 ms during the run; FILE gets the longest gap
//                  between two ticks in milliseconds, and the number of ticks

#include "application.h"
#include "mainwindow.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The ticks of a 10 ms timer: how long the event loop was kept from them.
class TickProbe {
  public:
    TickProbe() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longestMs = std::max(longestMs, sinceTick.restart());
            ++ticks;
        });
    }
    void start() {
        sinceTick.start();
        timer.start();
    }
    // The gap up to now counts too: a run that ends in a long stall ends with that gap.
    void stop() {
        longestMs = std::max(longestMs, sinceTick.elapsed());
        timer.stop();
    }
    qint64 longestMs = 0;
    long ticks = 0;

  private:
    QTimer timer;
    QElapsedTimer sinceTick;
};

} // namespace

int main(int argc, char** argv) {
    bool shown = false;
    const char* probeFile = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--shown") == 0) {
            shown = true;
        } else if (std::strcmp(argv[i], "--probe") == 0 && i + 1 < argc) {
            probeFile = argv[++i];
        } else {
            std::fputs("usage: window_batch [--shown] [--probe FILE]\n", stderr);
            return 2;
        }
    }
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
    // The summary ends the run: inside the click for the window's own batch run, later
    // for the automatic lookup.
    bool ended = false;
    QEventLoop untilEnded;
    form->OnStatusShown = [&](const std::string&, bool summary) {
        if (!summary) return;
        ended = true;
        untilEnded.quit();
    };
    TickProbe probe;
    probe.start();
    form->btnGO->click();
    if (!ended) untilEnded.exec();
    probe.stop();
    form->OnStatusShown = nullptr;

    const QByteArray summary = form->sb->currentMessage().toLocal8Bit();
    std::fwrite(summary.constData(), 1, static_cast<std::size_t>(summary.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (probeFile) {
        std::FILE* out = std::fopen(probeFile, "w");
        if (!out) {
            std::perror(probeFile);
            return 1;
        }
        std::fprintf(out, "%lld %ld\n", static_cast<long long>(probe.longestMs), probe.ticks);
        std::fclose(out);
    }
    return form->close() ? 0 : 1;
}
