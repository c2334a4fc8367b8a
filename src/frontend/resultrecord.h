// SPDX-License-Identifier: MIT
#pragma once

// A result of the automatic lookup as the store keeps it, and back: what the subcommands
// and the window record and read. Both directions walk one list of field pairs, so a new
// field is one line there.

#include "registries.h"
#include "store.h"

#include <QDateTime>

// withReply: the reply and its matching line go along (the window keeps them).
store::Record recordOf(const registries::Result& result, const QDateTime& checked,
                       bool withReply = false);
registries::Result resultOf(const store::Record& record);
