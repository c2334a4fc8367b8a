// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// `namewick check`: the automatic lookup for scripts. arguments are the program's own,
// from "check" on. Exit status: 0 every candidate decided, 3 some unknown, 2 usage error,
// 1 any other failure, 130 or 143 interrupted by SIGINT or SIGTERM.
int runCheckCommand(const QStringList& arguments);
