// SPDX-License-Identifier: MIT
#pragma once

// The report file: a header block when the file is made, one entry block per logged
// lookup and a summary block at the end of a run. Every block is opened, written and
// closed on its own. The file is appended to, so it is not replaced atomically: a failed
// write keeps what was written before it.

#include "classify.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <string>
#include <utility>
#include <vector>

// Relative, so the report lies in the working directory like the list files.
inline constexpr const char* kReportFileName = "log.txt";

// The user's date and time separators, which replace "/" and ":" in the header's date
// and time.
struct TDateTimeSeparators {
    char Date = '/';
    char Time = ':';
};
// The first punctuation character of the two formats; "/" and ":" when there is none.
TDateTimeSeparators SeparatorsOfFormats(const QString& dateFormat, const QString& timeFormat);
TDateTimeSeparators SeparatorsOfLocale(const QLocale& locale);
TDateTimeSeparators SystemSeparators(); // of QLocale::system()

// "mm/dd/yy" and "hh:mm:ss" (24-hour clock) with the given separators.
std::string ReportDate(const QDateTime& time, char separator);
std::string ReportTime(const QDateTime& time, char separator);

// What a writer did: true when the whole block reached the file. Else the rest of the
// block was abandoned, whatever was written stays, and Error() says why in the words of
// the list files: "Cannot create file %s" (the header's file could not be made), "Cannot
// open file %s" (the file to append to could not be opened) or "Stream write error".
class TReportWrite {
  public:
    TReportWrite() = default;
    explicit TReportWrite(std::string error) : FError(std::move(error)) {}
    explicit operator bool() const { return FError.empty(); }
    const std::string& Error() const { return FError; }

  private:
    std::string FError;
};

// Creates (or truncates) the file and writes the header with the lookup's start time.
TReportWrite WriteReportHeader(const QDateTime& start, TDateTimeSeparators separators,
                               const std::string& fileName = kReportFileName);
TReportWrite WriteReportHeader(const QDateTime& start,
                               const std::string& fileName = kReportFileName);

// Appends one entry block. Like the summary it needs the file to exist.
TReportWrite AppendReportEntry(const std::string& candidate, CandidateClass cls,
                               const TMemoLines& replyLines,
                               const std::string& fileName = kReportFileName);

// Appends the entry block of a candidate the automatic lookup left unknown: the status
// line "****:STAT: UNKNOWN", then the reason and, after an empty line, the reply if any.
TReportWrite AppendReportUnknownEntry(const std::string& candidate, const std::string& reason,
                                      const TMemoLines& replyLines,
                                      const std::string& fileName = kReportFileName);

// Appends the summary block; a missing file is not created, so a run that logged nothing
// leaves no report. With unknown (a run of the automatic lookup) the block closes with
// "****:UNKN: Unknown domain names (N)" and those names, after the reserved ones.
TReportWrite AppendReportSummary(const std::vector<std::string>& checked,
                                 const std::vector<std::string>& available,
                                 const std::vector<std::string>& onHold,
                                 const std::vector<std::string>& reserved,
                                 const std::string& fileName = kReportFileName,
                                 const std::vector<std::string>* unknown = nullptr);

// A regular file (or anything but a folder) of that name exists.
bool ReportExists(const std::string& fileName = kReportFileName);
// Removes the report at the start of a run; a failure is ignored.
void DeleteReport(const std::string& fileName = kReportFileName);
