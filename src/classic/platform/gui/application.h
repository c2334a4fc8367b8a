// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>

// The application object: its title is the caption of the standard error box, and it
// catches whatever exception slips past the handlers' own guards.
class TApplication : public QApplication {
  public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows uncaught errors in the standard error box (caption = application title, error
// icon, OK) from now on.
void installErrorBox();
