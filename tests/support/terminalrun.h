// SPDX-License-Identifier: MIT
#pragma once

// The program under test on a pseudo-terminal, as a user's shell starts it: stdin, stdout
// and stderr are the terminal, and the test reads what it shows from the other side.
//
//     TerminalRun terminal(program, {"check", "a.com"}, headlessEnvironment(dir), dir);
//     QVERIFY(terminal.waitFor("a.com "));
//     ::kill(terminal.pid(), SIGINT);
//     QCOMPARE(terminal.finish(), 130);

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class TerminalRun {
  public:
    TerminalRun(const QString& program, const QStringList& args,
                const QProcessEnvironment& environment, const QString& workingDirectory);
    ~TerminalRun(); // kills a program still running
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    pid_t pid() const { return child; }
    // Reads until what the terminal showed contains text; false after timeoutMs.
    bool waitFor(const QByteArray& text, int timeoutMs = 20000);
    // Reads to the program's end and gives its exit status; -1 when it did not end in
    // timeoutMs (it is killed then), -2 when it ended by a signal.
    int finish(int timeoutMs = 20000);
    // Everything the terminal showed so far, as the program wrote it (LF shown as CR LF).
    const QByteArray& shown() const { return screen; }

  private:
    // Waits up to ms for output and reads it; false once the terminal has no writer left.
    bool readSome(int ms);

    pid_t child = -1;
    int master = -1;
    bool closed = false;
    QByteArray screen;
};
