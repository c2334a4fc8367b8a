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
    // Returns the number (from 1) of the line that holds the first zero byte, 0 for none.
    std::size_t SetText(std::string_view text);
    // Every entry followed by the line end, CR LF unless told otherwise.
    std::string Text(std::string_view lineEnd = "\r\n") const;

    // Reads the file as readTextFile does, with kMaxListFileBytes, and returns what
    // SetText returns. Raises EFOpenError "Cannot open file %s" when the file cannot be
    // read; EFRefusedError "File %s is not a regular file" for a folder, FIFO, device or
    // socket (which is never opened), and "File %s exceeds the size limit of 64 MiB".
    std::size_t LoadFromFile(const std::string& fileName);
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

// The largest list file read: far beyond any real list, and a bound on what a file that
// never ends (a link to a device) can take.
inline constexpr std::size_t kMaxListFileBytes = 64u * 1024u * 1024u;

enum class TFileRead { Ok, Missing, CannotOpen, NotRegular, TooLarge };

// Reads a whole text file of at most limit bytes. Only a regular file is opened, so a
// FIFO or a device can neither block nor flood the reader; a dangling link is CannotOpen,
// not Missing. A text that begins with a byte-order mark is given without it, UTF-16
// converted to the 8-bit text every other file holds.
TFileRead readTextFile(const std::string& fileName, std::size_t limit, std::string& out);

// Writes bytes to a file through a temporary file and a rename, so that a failure leaves
// the previous file whole. Raises EFCreateError or EWriteError as SaveToFile says.
void writeFileAtomically(const std::string& fileName, std::string_view bytes);
