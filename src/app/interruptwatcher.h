// SPDX-License-Identifier: MIT
#pragma once

// SIGINT and SIGTERM as a Qt signal: the handler only writes the signal's number to a
// pipe, and the event loop reads it. The first signal also restores the default action,
// so a second one ends the program at once even when the first could not stop it cleanly.

#include <QObject>

#include <csignal>

class QSocketNotifier;

class InterruptWatcher : public QObject {
    Q_OBJECT
  public:
    explicit InterruptWatcher(QObject* parent = nullptr);
    ~InterruptWatcher() override; // restores the previous actions

  signals:
    void interrupted(int signal);

  private:
    struct sigaction previousInt {};
    struct sigaction previousTerm {};
    QSocketNotifier* notifier = nullptr;
};
