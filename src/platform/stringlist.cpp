// SPDX-License-Identifier: MIT
#include "stringlist.h"

#include "exception.h"

#include <QFile>
#include <QSaveFile>

// Turns text into a list of byte strings and back, and moves it to and from files. Loading reads a
// whole file into memory and splits it; saving joins the entries and hands the bytes to one atomic
// write. File names pass through the local 8-bit encoding, while contents stay raw bytes.
std::vector<std::string> splitLines(std::string_view text) {
    if (const auto zero = text.find('\0'); zero != std::string_view::npos)
        text = text.substr(0, zero);
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text.substr(start, i - start));
            // CR LF is stepped over as one end, so "a\r\n\nb" gives "a", an empty entry and "b".
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // Text that ends with a line end adds no empty entry: "a\n" and "a" both give one, and empty
    // text gives none.
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

void TStringList::SetText(std::string_view text) { Strings = splitLines(text); }

std::string TStringList::Text(std::string_view lineEnd) const {
    std::size_t size = 0;
    for (const auto& s : Strings)
        size += s.size() + lineEnd.size();
    std::string text;
    text.reserve(size);
    for (const auto& s : Strings) {
        text += s;
        text += lineEnd;
    }
    return text;
}

// The result can be a view into text, so text must outlive it.
std::string_view uniformLineEnd(std::string_view text) {
    constexpr std::string_view kCrLf = "\r\n";
    if (const auto zero = text.find('\0'); zero != std::string_view::npos)
        text = text.substr(0, zero);
    std::string_view seen;
    for (std::size_t i = text.find_first_of("\r\n"); i != std::string_view::npos;
         i = text.find_first_of("\r\n", i)) {
        // compare() clips at the end of text, so a CR as the last byte is taken as a lone CR.
        const std::string_view end = text.compare(i, 2, kCrLf) == 0 ? kCrLf : text.substr(i, 1);
        if (!seen.empty() && end != seen) return kCrLf;
        seen = end;
        i += end.size();
    }
    return seen.empty() ? kCrLf : seen;
}

bool readWholeFile(const std::string& fileName, std::string& out) {
    QFile file(QString::fromLocal8Bit(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even when a read failed, so only the error state tells a cut
    // file from a whole one. out is left untouched on failure.
    if (file.error() != QFileDevice::NoError)
        return false;
    out.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

void TStringList::LoadFromFile(const std::string& fileName) {
    std::string bytes;
    if (!readWholeFile(fileName, bytes))
        throw EFOpenError("Cannot open file " + fileName);
    SetText(bytes);
}

void writeFileAtomically(const std::string& fileName, std::string_view bytes) {
    QSaveFile file(QString::fromLocal8Bit(fileName));
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError("Cannot create file " + fileName);
    const auto size = static_cast<qint64>(bytes.size());
    // The bytes wait in the device's buffer; a failure to write them out at commit would
    // go unnoticed and rename a cut file over the old one, so flush and check first.
    if (file.write(bytes.data(), size) != size || !file.flush() || !file.commit()) {
        file.cancelWriting();
        throw EWriteError("Stream write error");
    }
}

void TStringList::SaveToFile(const std::string& fileName, std::string_view lineEnd) const {
    writeFileAtomically(fileName, Text(lineEnd));
}

void TStringList::RewriteFile(const std::string& fileName) const {
    // Must live until SaveToFile returns, as the line end passed to it may point into this string.
    std::string existing;
    SaveToFile(fileName, readWholeFile(fileName, existing) ? uniformLineEnd(existing) : "\r\n");
}
