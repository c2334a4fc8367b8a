// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// `namewick explain NAME`: checks the one name now and shows how: the route, each query,
// the registry's reply, what decided the verdict and why; with --store also the replies
// kept from earlier runs. Exit status as check's: 0 decided, 3 unknown, 2 usage error, 1 any
// other failure, 130 or 143 interrupted.
int runExplain(const QStringList& arguments);
