// SPDX-License-Identifier: MIT
#pragma once

// One automatic-lookup result as a line of text, CSV or JSON: what `namewick check`
// prints and what the Registries page exports; and the progress both show.

#include "registries.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

// Grid lays results out across lines (ResultGrid, resultgrid.h): alone, its line is the
// text format's.
enum class ResultFormat { Text, Csv, Json, Grid };

// One format, as parsing, the help, the errors and the export dialog see it.
struct ResultFormatEntry {
    ResultFormat format;
    const char* name;    // as --format takes it
    const char* summary; // for the help, in brackets after the name
    // The file name suffix and the dialog's name for such files; null: not offered for
    // export.
    const char* fileSuffix;
    const char* fileFilter;
    void (*header)(QByteArray& out); // appends the line before the first result, or nothing
    void (*line)(QByteArray& out, const registries::Result& result, const QString& storedAt);
};

// In the order the help lists them; the first is the default.
std::span<const ResultFormatEntry> resultFormats();

// "text", "csv" or "json".
std::optional<ResultFormat> resultFormatNamed(const QString& name);

// "text, csv or json", and with each summary for the help.
QString resultFormatNames();
QString resultFormatHelp();

// The export dialog's filters ("CSV files (*.csv)", ...), and the entry a filter or a file
// name stands for: by its suffix, else the first format offered for export.
QStringList resultFileFilters();
const ResultFormatEntry& resultFormatOfFilter(const QString& filter);
const ResultFormatEntry& resultFormatOfFile(const QString& fileName);

// The line that comes before the first result: the CSV header, nothing for the others.
QByteArray resultHeader(ResultFormat format);

// One result with its line end. Text: aligned columns candidate, verdict, via, server,
// reason (control characters escaped), then the expiry date, the stage (but "released" of an
// available name) and the release with its certainty when known. CSV (RFC 4180, CR LF):
// candidate, ace, verdict, reason, via, server, expires, registrar, events ("action=date"
// joined by ";"), stored, stage, releases, release_certainty. JSON: one compact object with
// those keys (events an object, expires, registrar, stage, releases and release_certainty
// null when not given, stored only when set), written by appendJsonLine(). storedAt: when a result
// taken from the store was checked; empty for a result of this run.
QByteArray formatResult(ResultFormat format, const registries::Result& result,
                        const QString& storedAt = {});
// The same line appended to out, for a caller that reuses one buffer.
void appendResult(QByteArray& out, ResultFormat format, const registries::Result& result,
                  const QString& storedAt = {});

// The JSON format's object of one result, for a caller that puts it into a larger document
// (the server's tool results); its keys are those of the JSON line.
QJsonObject resultJsonObject(const registries::Result& result, const QString& storedAt = {});

// Text from a registry, a store or a file as every line for a terminal shows it, the one
// rule for each front end: C0 and C1 control characters and DEL as \xHH, the marks that
// reorder a line (U+061C, U+200E/F, U+202A..U+202E, U+2066..U+2069) and the line and
// paragraph separators U+2028/U+2029 as \uHHHH; every other character, letters of any
// script among them, as it is.
void appendPrintable(QString& shown, QStringView text);
QString printableText(QStringView text);
// The same for bytes meant as UTF-8; a byte that is no part of a UTF-8 character is shown
// as \xHH, so text in another encoding cannot smuggle a C1 byte to the terminal.
QByteArray printableUtf8(QByteArrayView bytes);

// One compact JSON object and its line end, the characters above that JSON would leave raw
// written as \uHHHH: valid JSON either way, but a consumer that splits lines at U+2028,
// U+2029 or U+0085, or shows the line on a terminal, sees one whole, inert line.
void appendJsonLine(QByteArray& out, const QJsonObject& object);
void appendJsonLine(QByteArray& out, const QJsonArray& array);

// "120 / 1000, 12.0/s, 1 min 13 s left, 3 unknown": done (of the total when known), the
// rate and the time left once there is one, the candidate held results wait for ("waiting
// for slow.com, 40 results ready") when they have waited a while, and the unknown so far
// when there are any.
QString progressText(const registries::Progress& progress);
