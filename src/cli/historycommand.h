// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// `namewick history NAME...`: every stored result of each name, oldest first. Exit status
// 0, 2 for a usage error, 1 when the store cannot be read or a name has no result.
int runHistory(const QStringList& arguments);
