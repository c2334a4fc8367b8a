// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// `namewick changes [--since 7d] [--expiring 30d]`: names whose verdict changed between
// their last two decided results, names that entered on hold, names that expire soon.
// Exit status 0, 2 for a usage error, 1 when the store cannot be read.
int runChanges(const QStringList& arguments);
