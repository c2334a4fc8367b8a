// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// An ordered list of byte strings, loaded and saved as text one entry per line.
class TStringList {
public:
    virtual ~TStringList() = default;

    std::vector<std::string> Strings;

    std::size_t Count() const { return Strings.size(); }
    void Clear() { Strings.clear(); }
    void Add(std::string s) { Strings.push_back(std::move(s)); }
    const std::string& operator[](std::size_t i) const { return Strings[i]; }

    // Replaces the entries by the lines of text: a line ends at CR LF, at a lone CR or at
    // LF; text after the last line end is one more entry; a zero byte ends the text.
    void SetText(std::string_view text);
    // Every entry followed by the line end, CR LF unless told otherwise.
    std::string Text(std::string_view lineEnd = "\r\n") const;

    // Raises EFOpenError "Cannot open file %s" when the file cannot be read.
    void LoadFromFile(const std::string& fileName);
    // Replaces the file atomically; raises EFCreateError "Cannot create file %s" or
    // EWriteError "Stream write error", and the old file stays as it was.
    void SaveToFile(const std::string& fileName, std::string_view lineEnd = "\r\n") const;
    // The same, with the line end the file has now when every line of it ends alike
    // (a file written elsewhere with LF stays LF); CR LF for a new file or a mixed one.
    void RewriteFile(const std::string& fileName) const;
};

// The line end of every line of text when all end alike (CR LF, LF or CR), else CR LF.
std::string_view uniformLineEnd(std::string_view text);

// Splits text into lines by the rules of TStringList::SetText.
std::vector<std::string> splitLines(std::string_view text);

// Reads a whole file; false when it cannot be opened or read.
bool readWholeFile(const std::string& fileName, std::string& out);

// Writes bytes to a file through a temporary file and a rename, so that a failure leaves
// the previous file whole. Raises EFCreateError or EWriteError as SaveToFile says.
void writeFileAtomically(const std::string& fileName, std::string_view bytes);
