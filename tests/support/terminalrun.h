// SPDX-License-Identifier: MIT
#pragma once

// The program under test on a pseudo-terminal of its own, as a user at a terminal starts
// it: stdin, stdout and stderr are the terminal, the test types and reads what the screen
// gets (the terminal's echo of typed lines, and "\r\n" for each line end, included).

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class TerminalRun {
  public:
    TerminalRun(const QString& program, const QStringList& args,
                const QProcessEnvironment& environment, const QString& workingDirectory);
    // Kills the program when it is still running.
    ~TerminalRun();
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;

    bool started() const { return child > 0; }
    pid_t pid() const { return child; }
    // Types text as keys: "\n" ends a line, "\x04" at a line's start is Ctrl+D.
    void type(const QByteArray& text);
    // Reads the screen until it holds text count times, at most timeoutMs; whether it does.
    bool waitFor(const QByteArray& text, int timeoutMs = 20000, qsizetype count = 1);
    // Everything the screen got so far.
    const QByteArray& screen() const { return seen; }
    const QByteArray& shown() const { return seen; }
    // Waits for the program's end, reading the screen meanwhile: its exit status, -1 when it
    // did not end in time (it is killed then), -2 when a signal ended it.
    int finish(int timeoutMs = 20000);

  private:
    // Reads what is there within waitMs; false once the terminal is closed.
    bool readSome(int waitMs);

    int master = -1;
    pid_t child = -1;
    QByteArray seen;
};
