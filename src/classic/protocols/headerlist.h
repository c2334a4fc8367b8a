// SPDX-License-Identifier: MIT
#pragma once

// Message header lines and the decoders of their values: MIME encoded words, base64 and
// quoted-printable. Decoding works on texts of at most kMaxDecodedText characters.

#include "memorystream.h"
#include "stringlist.h"

#include <cstddef>
#include <string>

// The length every decoded value and every intermediate result is held to.
inline constexpr std::size_t kMaxDecodedText = 255;

// The header lines of a message, one raw line per entry, without line breaks.
class TmsHeaders : public TStringList {
  public:
    // The value of the first field called Name (with or without its ":"), its
    // continuation lines joined by blanks, encoded words decoded (except for Content-Type
    // and X-UIDL, which come back as found); the empty text when there is no such field.
    // Raises what the decoders raise.
    std::string FieldValue(const std::string& Name) const;
};

// Decodes the "=?charset?X?text?=" words of a header value (cut to its first 255
// characters). A word whose letter is neither B nor Q stays as it came. Raises
// EInOutError "Invalid Character" for bad base64 text.
std::string DecodeEncodedWords(std::string Text);

// Base64 text to bytes, at most MaxLength of them. Missing or surplus padding at the end
// is tolerated (a last group of two or three characters gives one or two bytes). Raises
// EInOutError "Invalid Character" for a character outside the alphabet, and for a "="
// that is followed by anything but "=".
std::string Base64Decode(const std::string& Text, std::size_t MaxLength);

// The first line of the decoded quoted-printable text, at most MaxLength characters; the
// empty text when it decodes to nothing.
std::string QuotedPrintableDecode(const std::string& Text, std::size_t MaxLength);

// Decodes quoted-printable lines into a stream, paragraph by paragraph.
class TQuotedPrintable {
  public:
    // The largest paragraph collected before it is written out.
    static constexpr std::size_t kParagraphBuffer = 24576;

    // Keeps both references; owns neither.
    TQuotedPrintable(TMemoryStream& Stream, const TStringList& Lines);

    // Raises Exception "Paragraph is too large" for a paragraph that fills the buffer.
    void Decode();
    // Replaces the "=XX" escapes of one line by their bytes.
    std::string DecodeLine(const std::string& Line) const;

  private:
    TMemoryStream* FStream;
    const TStringList* FLines;
};
