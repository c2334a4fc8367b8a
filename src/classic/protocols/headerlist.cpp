// SPDX-License-Identifier: MIT
#include "headerlist.h"

#include "ascii.h"
#include "exception.h"
#include "msgwindow.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace {

void cut(std::string& text, std::size_t limit = kMaxDecodedText) {
    if (text.size() > limit) text.resize(limit);
}

bool isTrimmed(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// Without the characters 0 to 32 at either end.
std::string trim(std::string_view text) {
    while (!text.empty() && isTrimmed(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isTrimmed(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (asciiUpper(text[i]) != asciiUpper(prefix[i])) return false;
    return true;
}

// The decoders keep the window responsive during long headers, as the waits do. Without
// an application object there is no event loop to serve.
void letPendingMessagesRun() {
    if (QCoreApplication::instance()) ProcessMessages();
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The "?=" that ends the encoded word opened at start, or npos. A "?" right after
// "?B" or "?Q" is the one behind the encoding letter: the encoded text may begin with "=".
std::size_t findEndMarker(const std::string& text, std::size_t start) {
    for (std::size_t p = start + 1; p + 1 < text.size(); ++p) {
        if (text[p] != '?' || text[p + 1] != '=' || p < 2) continue;
        if (text[p - 2] == '?' && (text[p - 1] == 'B' || text[p - 1] == 'Q')) continue;
        return p;
    }
    return std::string::npos;
}

} // namespace

std::string TmsHeaders::FieldValue(const std::string& Name) const {
    if (Strings.empty()) return {};
    const bool hasColon = !Name.empty() && Name.back() == ':';
    const std::string key = hasColon ? Name : Name + ":";
    const auto found = std::find_if(Strings.begin(), Strings.end(), [&](const std::string& e) {
        return startsWithIgnoringCase(e, key);
    });
    if (found == Strings.end()) return {};
    std::string value = trim(std::string_view(*found).substr(found->find(':') + 1));
    for (auto next = found + 1; next != Strings.end(); ++next) {
        const bool folded = !next->empty() && (next->front() == ' ' || next->front() == '\t');
        if (next->find(':') != std::string::npos && !folded) break;
        value += ' ';
        value += trim(*next);
    }
    std::string bare = hasColon ? Name.substr(0, Name.size() - 1) : Name;
    for (char& c : bare)
        c = asciiUpper(c);
    if (bare != "CONTENT-TYPE" && bare != "X-UIDL") {
        cut(value);
        value = DecodeEncodedWords(std::move(value));
    }
    return value;
}

std::string DecodeEncodedWords(std::string Text) {
    cut(Text);
    // Words before this point had an unknown encoding and stay as they stand; searching
    // past them is what lets the loop end.
    std::size_t from = 0;
    for (;;) {
        const std::size_t start = Text.find("=?", from);
        if (start == std::string::npos) break;
        const std::size_t end = findEndMarker(Text, start);
        if (end == std::string::npos) break; // an unterminated word: the rest stays as it is
        const std::string inner = end > start + 2 ? Text.substr(start + 2, end - start - 2) : "";
        // "charset?X?encoded": the character set is not used, the bytes are taken as they are.
        const std::size_t mark = inner.find('?');
        const char letter =
            (mark != std::string::npos && mark + 1 < inner.size()) ? inner[mark + 1] : '\0';
        // The letter and the "?" behind it are dropped.
        const std::string encoded =
            (letter != '\0' && mark + 3 < inner.size()) ? inner.substr(mark + 3) : "";
        std::string decoded;
        if (letter == 'B' || letter == 'b') {
            decoded = Base64Decode(encoded, kMaxDecodedText);
        } else if (letter == 'Q' || letter == 'q') {
            decoded = QuotedPrintableDecode(encoded, kMaxDecodedText);
        } else {
            // No decoding is known for this letter: the word is kept undecoded, as received.
            from = end + 2;
            continue;
        }
        std::string head = Text.substr(0, start) + decoded;
        cut(head);
        Text = head + trim(std::string_view(Text).substr(end + 2));
        cut(Text);
        std::replace(Text.begin(), Text.end(), '_', ' ');
    }
    return Text;
}

std::string Base64Decode(const std::string& Text, std::size_t MaxLength) {
    letPendingMessagesRun();
    // Padding is only accepted at the end. The bytes that depend on it are never made, so
    // a capped result loses no real byte, and a text whose padding is missing or longer
    // than needed decodes to its whole bytes without reading past its end.
    std::size_t dataEnd = Text.size();
    while (dataEnd > 0 && Text[dataEnd - 1] == '=')
        --dataEnd;
    std::string result;
    result.reserve(std::min(MaxLength, dataEnd / 4 * 3 + 2));
    const auto put = [&](std::uint32_t byte) {
        if (result.size() < MaxLength) result += static_cast<char>(byte & 0xFF);
    };
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < dataEnd; ++i) {
        const int value = base64Value(Text[i]);
        if (value < 0) throw EInOutError("Invalid Character");
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            put(bits >> 16);
            put(bits >> 8);
            put(bits);
            bits = 0;
            count = 0;
        }
    }
    // A last group of two or three characters holds one or two whole bytes; a lone
    // character holds none.
    if (count == 2) {
        put(bits >> 4);
    } else if (count == 3) {
        put(bits >> 10);
        put(bits >> 2);
    }
    return result;
}

std::string QuotedPrintableDecode(const std::string& Text, std::size_t MaxLength) {
    TStringList lines;
    lines.Add(Text);
    TMemoryStream stream;
    TQuotedPrintable(stream, lines).Decode();
    stream.SetPosition(0);
    lines.SetText(stream.Remaining());
    // A text that decodes to nothing (a lone "=") has no first line: its value is empty.
    if (lines.Count() == 0) return {};
    std::string first = lines[0];
    cut(first, MaxLength);
    return first;
}

TQuotedPrintable::TQuotedPrintable(TMemoryStream& Stream, const TStringList& Lines)
    : FStream(&Stream), FLines(&Lines) {}

void TQuotedPrintable::Decode() {
    constexpr char kEndOfText = 26;
    std::string paragraph;
    const std::size_t count = FLines->Count();
    for (std::size_t i = 0; i < count; ++i) {
        std::string source = (*FLines)[i];
        cut(source);
        std::string line = DecodeLine(source);
        // A soft line break is an "=" that ends the line as received; it is never part of
        // an escape, so the decoded line ends with it too. An "=" made by "=3D" is data.
        bool ended = true;
        if (!source.empty() && source.back() == '=') {
            line.pop_back(); // the paragraph goes on with the next line
            ended = false;
        } else if (line.empty() || line.back() != kEndOfText) {
            line += "\r\n";
        }
        if (paragraph.size() + line.size() >= kParagraphBuffer - 1)
            throw Exception("Paragraph is too large");
        paragraph += line;
        if (ended || i + 1 == count) {
            FStream->Write(paragraph);
            paragraph.clear();
            letPendingMessagesRun();
        }
    }
}

std::string TQuotedPrintable::DecodeLine(const std::string& Line) const {
    std::string line = Line;
    cut(line);
    // The last character never starts an escape; near the end one digit is enough.
    std::size_t i = 0;
    while (i + 1 < line.size()) {
        if (line[i] == '=') {
            const std::size_t digits = std::min<std::size_t>(2, line.size() - i - 1);
            int value = 0;
            bool ok = true;
            for (std::size_t d = 1; d <= digits && ok; ++d) {
                const int v = hexDigitValue(line[i + d]);
                ok = v >= 0;
                value = value * 16 + v;
            }
            if (ok) line.replace(i, 1 + digits, 1, static_cast<char>(value));
        }
        ++i;
    }
    return line;
}
