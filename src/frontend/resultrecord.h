// SPDX-License-Identifier: MIT
#pragma once

// A result of the automatic lookup as the store keeps it, and back: what the subcommands
// and the window record and read.

#include "registries.h"
#include "store.h"

#include <QDateTime>

store::Record recordOf(const registries::Result& result, const QDateTime& checked);
registries::Result resultOf(const store::Record& record);
