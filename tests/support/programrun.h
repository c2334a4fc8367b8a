// SPDX-License-Identifier: MIT
#pragma once

// The program under test as a child process, as a user's shell would start it: no display,
// no Qt platform chosen, and the test's own configuration and cache folders.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ProgramRun {
    int exitCode = -1; // -1: it did not end in time and was killed; -2: it crashed
    QByteArray out;
    QByteArray err;
};

// The environment without a display; XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_DATA_HOME
// point into root.
QProcessEnvironment headlessEnvironment(const QString& root);

// Runs program with args in workingDirectory, input on its stdin, to its end.
ProgramRun runProgram(const QString& program, const QStringList& args,
                      const QProcessEnvironment& environment, const QString& workingDirectory,
                      const QByteArray& input = {});
