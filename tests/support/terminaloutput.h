// SPDX-License-Identifier: MIT
#pragma once

// The program under test with its stdout on a pseudo-terminal, as a user sees it: what it
// chooses for a terminal (layout, colour) is what the test reads. stderr goes to a pipe,
// stdin is /dev/null.

#include "programrun.h"

// out: what the terminal showed, its CR LF line ends read back as LF.
ProgramRun runOnTerminal(const QString& program, const QStringList& args,
                         const QProcessEnvironment& environment, const QString& workingDirectory);
