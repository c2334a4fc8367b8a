// SPDX-License-Identifier: MIT
#pragma once

// SIGINT as a Qt signal: the handler only writes a byte to a pipe, and the event loop
// reads it. The first SIGINT also restores the default action, so a second one ends the
// program at once even when the first could not stop it cleanly.

#include <QObject>

#include <csignal>

class QSocketNotifier;

class InterruptWatcher : public QObject {
    Q_OBJECT
  public:
    explicit InterruptWatcher(QObject* parent = nullptr);
    ~InterruptWatcher() override; // restores the previous action

  signals:
    void interrupted();

  private:
    struct sigaction previous {};
    QSocketNotifier* notifier = nullptr;
};
