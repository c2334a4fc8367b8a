// SPDX-License-Identifier: MIT
#pragma once

// One automatic-lookup result as a line of text, CSV or JSON: what `namewick check`
// prints and what the Registries page exports; and the progress both show.

#include "registries.h"

#include <QByteArray>
#include <QString>

#include <optional>

enum class ResultFormat { Text, Csv, Json };

// "text", "csv" or "json".
std::optional<ResultFormat> resultFormatNamed(const QString& name);

// The line that comes before the first result: the CSV header, nothing for the others.
QByteArray resultHeader(ResultFormat format);

// One result with its line end. Text: aligned columns candidate, verdict, via, server,
// reason (control characters shown as "?"), then the expiry date when known. CSV (RFC
// 4180, CR LF): candidate, ace, verdict, reason, via, server, expires, registrar, events
// ("action=date" joined by ";"), stored. JSON: one compact object with those keys (events
// an object, expires and registrar null when not given, stored only when set). storedAt: when a result taken from the store was checked; empty for a
// result of this run.
QByteArray formatResult(ResultFormat format, const registries::Result& result,
                        const QString& storedAt = {});

// "120 / 1000, 12.0/s, 1 min 13 s left, 3 unknown": done (of the total when known), the
// rate and the time left once there is one, and the unknown so far when there are any.
QString progressText(const registries::Progress& progress);
