// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// `namewick registry TLD-or-DOMAIN`: how a domain would be asked and where each part of
// that came from. Exit status 0, 2 for a usage error, 1 when the data cannot be loaded.
int runRegistryCommand(const QStringList& arguments);
