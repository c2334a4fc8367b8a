// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// `namewick watch add|remove|list NAME...` and `namewick watch run [--due 24h]
// [--on-change COMMAND]`. Exit status of run: 0 every due name decided, 3 some unknown;
// all: 2 for a usage error, 1 for any other failure.
int runWatch(const QStringList& arguments);
