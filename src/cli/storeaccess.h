// SPDX-License-Identifier: MIT
#pragma once

// What the subcommands share about the store: a bare --store, durations such as "24h", the
// store opened with its error on stderr, and results to rows and back.

#include "registries.h"
#include "resultrecord.h"
#include "store.h"

#include <QDateTime>
#include <QStringList>

#include <memory>
#include <optional>

// "--store" given without a value becomes "--store=" (the default store); a value that
// follows it is taken when it can only be a store (it has a '/' in it, which no domain
// has), so "--store example.com" checks example.com in the default store.
QStringList withStoreValue(QStringList arguments);

// The program's command line as a run row keeps it: a store URL's password left out.
QString commandLineForStore();

// "90s", "30m", "24h", "7d", "2w" as seconds; nothing for anything else.
std::optional<qint64> durationSeconds(const QString& text);

// The store, or nothing with the error on stderr.
std::unique_ptr<store::Store> openStore(const QString& location);
