// SPDX-License-Identifier: MIT
#pragma once

// SIGINT and SIGTERM as a Qt signal, for --batch and `namewick check`: the first one is
// handed to the event loop (which every wait of a lookup pumps) through a pipe; a second
// one, of either kind, ends the program at once with 128 + its number.

#include <QObject>

#include <csignal>

class QSocketNotifier;

class InterruptWatcher : public QObject {
    Q_OBJECT
  public:
    explicit InterruptWatcher(QObject* parent = nullptr);
    ~InterruptWatcher() override; // restores the previous actions

    // The first signal taken, or 0.
    int signalTaken() const;

  signals:
    void interrupted(int signal);

  private:
    struct sigaction previousInt {};
    struct sigaction previousTerm {};
    QSocketNotifier* notifier = nullptr;
};
