// SPDX-License-Identifier: MIT
#include "report.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kLineEnd = "\r\n";

void addLine(std::string& block, std::string_view line) {
    block += line;
    block += kLineEnd;
}

// The first ASCII punctuation character of a format outside its quoted texts.
char firstSeparator(const QString& format, char fallback) {
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        const char16_t u = c.unicode();
        if (!quoted && u < 0x80 && c.isPunct()) return static_cast<char>(u);
    }
    return fallback;
}

std::string twoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value % 100);
    return text;
}

// Opens, writes the whole block and closes. An error stops the writing; the bytes that
// reached the file stay there.
TReportWrite writeBlock(const std::string& fileName, int openFlags, std::string_view block) {
    const int fd = ::open(fileName.c_str(), openFlags | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return TReportWrite(((openFlags & O_CREAT) ? "Cannot create file " : "Cannot open file ") +
                            fileName);
    bool ok = true;
    while (!block.empty()) {
        const ssize_t written = ::write(fd, block.data(), block.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            ok = false;
            break;
        }
        block.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(fd) != 0) ok = false;
    return ok ? TReportWrite() : TReportWrite("Stream write error");
}

void addList(std::string& block, CandidateClass cls, const std::vector<std::string>& entries) {
    addLine(block, SummaryHeading(cls) + ("(" + std::to_string(entries.size()) + ")"));
    for (const std::string& entry : entries)
        addLine(block, entry);
}

} // namespace

TDateTimeSeparators SeparatorsOfFormats(const QString& dateFormat, const QString& timeFormat) {
    const TDateTimeSeparators fallback;
    return {firstSeparator(dateFormat, fallback.Date), firstSeparator(timeFormat, fallback.Time)};
}

TDateTimeSeparators SeparatorsOfLocale(const QLocale& locale) {
    return SeparatorsOfFormats(locale.dateFormat(QLocale::ShortFormat),
                               locale.timeFormat(QLocale::ShortFormat));
}

TDateTimeSeparators SystemSeparators() {
    return SeparatorsOfLocale(QLocale::system());
}

std::string ReportDate(const QDateTime& time, char separator) {
    const QDate date = time.date();
    return twoDigits(date.month()) + separator + twoDigits(date.day()) + separator +
           twoDigits(date.year());
}

std::string ReportTime(const QDateTime& time, char separator) {
    const QTime clock = time.time();
    return twoDigits(clock.hour()) + separator + twoDigits(clock.minute()) + separator +
           twoDigits(clock.second());
}

TReportWrite WriteReportHeader(const QDateTime& start, TDateTimeSeparators separators,
                               const std::string& fileName) {
    std::string block;
    addLine(block, "****:INFO: Namewick 3.0A Log File");
    addLine(block, "****:PROG: Namewick");
    addLine(block, "****:VERS: 3.0A");
    addLine(block, "****:DATE: " + ReportDate(start, separators.Date));
    addLine(block, "****:TIME: " + ReportTime(start, separators.Time));
    addLine(block, "");
    addLine(block, "");
    return writeBlock(fileName, O_CREAT | O_TRUNC, block);
}

TReportWrite WriteReportHeader(const QDateTime& start, const std::string& fileName) {
    return WriteReportHeader(start, SystemSeparators(), fileName);
}

namespace {

// The entry block with its status line; reason (when given) comes before the reply.
TReportWrite appendEntry(const std::string& candidate, std::string_view statusLine,
                         const std::string* reason, const TMemoLines& replyLines,
                         const std::string& fileName) {
    std::size_t size = 2 * candidate.size() + 64 + (reason ? reason->size() : 0);
    for (std::size_t i = 0; i < replyLines.Count(); ++i)
        size += replyLines.Line(i).size() + kLineEnd.size();
    std::string block;
    block.reserve(size);
    addLine(block, "");
    addLine(block, "****:NBGN: " + candidate);
    addLine(block, statusLine);
    addLine(block, "");
    if (reason) {
        addLine(block, *reason);
        if (replyLines.Count() > 0) addLine(block, "");
    }
    for (std::size_t i = 0; i < replyLines.Count(); ++i)
        addLine(block, replyLines.Line(i));
    addLine(block, "");
    addLine(block, "****:NEND: " + candidate);
    addLine(block, "");
    return writeBlock(fileName, O_APPEND, block);
}

} // namespace

TReportWrite AppendReportEntry(const std::string& candidate, CandidateClass cls,
                               const TMemoLines& replyLines, const std::string& fileName) {
    return appendEntry(candidate, ReportStatusLine(cls), nullptr, replyLines, fileName);
}

TReportWrite AppendReportUnknownEntry(const std::string& candidate, const std::string& reason,
                                      const TMemoLines& replyLines, const std::string& fileName) {
    // A reason is one line: a line break in it would start a line of its own.
    std::string line = reason;
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return appendEntry(candidate, "****:STAT: UNKNOWN", &line, replyLines, fileName);
}

TReportWrite AppendReportSummary(const std::vector<std::string>& checked,
                                 const std::vector<std::string>& available,
                                 const std::vector<std::string>& onHold,
                                 const std::vector<std::string>& reserved,
                                 const std::string& fileName,
                                 const std::vector<std::string>* unknown) {
    std::string block;
    addLine(block, "");
    addLine(block, "****:CHKD: Names checked (" + std::to_string(checked.size()) + ")");
    for (const std::string& name : checked)
        addLine(block, name);
    addLine(block, "");
    addLine(block, "");
    addList(block, CandidateClass::Available, available);
    addLine(block, "");
    addLine(block, "");
    addList(block, CandidateClass::OnHold, onHold);
    addLine(block, "");
    addLine(block, "");
    addList(block, CandidateClass::Reserved, reserved);
    if (unknown) {
        addLine(block, "");
        addLine(block, "");
        addLine(block, "****:UNKN: Unknown domain names (" + std::to_string(unknown->size()) + ")");
        for (const std::string& name : *unknown)
            addLine(block, name);
    }
    addLine(block, "");
    return writeBlock(fileName, O_APPEND, block);
}

bool ReportExists(const std::string& fileName) {
    struct stat info {};
    return ::stat(fileName.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void DeleteReport(const std::string& fileName) {
    ::unlink(fileName.c_str());
}
