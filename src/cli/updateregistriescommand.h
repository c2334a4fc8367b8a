// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// `namewick update-registries`: fetches the current RDAP bootstrap into the cache, then
// asks IANA again about the TLDs whose answers the cache holds.
// Exit status 0 when the cache holds the newest copy, 2 for a usage error, 1 otherwise.
int runUpdateRegistriesCommand(const QStringList& arguments);
