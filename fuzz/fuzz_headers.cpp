// SPDX-License-Identifier: MIT
// Any bytes as header lines (split at LF) and as one header value: FieldValue joins a field
// the way a plain reading of the lines does and decodes what it may; the decoders agree with
// small references of their own (base64, quoted-printable lines and paragraphs), hold their
// results to their limits, raise nothing but their own errors, and decode encoded words
// built from the bytes back to those bytes.
#include "exception.h"
#include "headerlist.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kLimit = kMaxDecodedText;
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kEndOfText = 26;

std::string cut(std::string_view s, std::size_t limit = kLimit) {
    return std::string(s.substr(0, limit));
}

std::string trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return std::string(s);
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// What a call gave: its text, or the message of the Exception it raised.
struct Outcome {
    bool raised = false;
    std::string text;
    bool operator==(const Outcome&) const = default;
};

template <class F> Outcome outcomeOf(F&& call) {
    Outcome o;
    try {
        o.text = call();
    } catch (const EInOutError& e) {
        o.raised = true;
        o.text = "EInOutError: " + e.Message();
    } catch (const Exception& e) {
        o.raised = true;
        o.text = "Exception: " + e.Message();
    }
    return o;
}

const Outcome kInvalidCharacter{true, "EInOutError: Invalid Character"};

void require(bool condition) {
    if (!condition) std::abort();
}

// ---- base64 ------------------------------------------------------------------------------

// Padding is stripped from the end; a "=" left inside, or a character outside the alphabet,
// is an invalid character; a last group of two or three characters gives one or two bytes.
Outcome base64Reference(std::string_view text, std::size_t maxLength) {
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    std::vector<int> sextets;
    for (const char c : text) {
        const std::size_t v = kAlphabet.find(c);
        if (v == std::string_view::npos) return kInvalidCharacter;
        sextets.push_back(static_cast<int>(v));
    }
    std::string bytes;
    for (std::size_t g = 0; g < sextets.size(); g += 4) {
        const std::size_t n = std::min<std::size_t>(4, sextets.size() - g);
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 4; ++k)
            bits = bits << 6 | static_cast<std::uint32_t>(k < n ? sextets[g + k] : 0);
        for (std::size_t k = 0; k + 1 < n; ++k) // n characters hold n - 1 whole bytes
            bytes += static_cast<char>(bits >> (16 - 8 * k) & 0xFF);
    }
    return {false, cut(bytes, maxLength)};
}

std::string base64Encode(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 3; ++k)
            bits = bits << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? kAlphabet[bits >> (18 - 6 * k) & 63] : '=';
    }
    return out;
}

void checkBase64(std::string_view text) {
    const std::string input(text);
    const Outcome full = outcomeOf([&] { return Base64Decode(input, kLimit); });
    require(full == base64Reference(text, kLimit));
    // A smaller cap gives the start of the same bytes.
    const std::size_t small = text.size() % 7;
    const Outcome capped = outcomeOf([&] { return Base64Decode(input, small); });
    require(capped.raised == full.raised &&
            (full.raised ? capped == full : capped.text == cut(full.text, small)));
    // Standard base64 of any bytes decodes back to them.
    const std::string encoded = base64Encode(text);
    require(outcomeOf([&] { return Base64Decode(encoded, kLimit); }) == Outcome{false, cut(text)});
}

// ---- quoted-printable --------------------------------------------------------------------

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Escapes start anywhere but at the last character; one digit serves when only one is left.
std::string decodeLineReference(std::string_view line) {
    line = line.substr(0, kLimit);
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t left = line.size() - i - 1;
        if (line[i] == '=' && left > 0) {
            const std::size_t digits = std::min<std::size_t>(2, left);
            int value = 0;
            bool hex = true;
            for (std::size_t d = 1; d <= digits; ++d) {
                const int v = hexValue(line[i + d]);
                hex = hex && v >= 0;
                value = value * 16 + std::max(v, 0);
            }
            if (hex) {
                out += static_cast<char>(value);
                i += 1 + digits;
                continue;
            }
        }
        out += line[i++];
    }
    return out;
}

// The stream that TQuotedPrintable writes for these lines (paragraphs stay far below the
// buffer for inputs of the fuzzer's size, so the size check is left to the unit tests).
std::string paragraphsReference(const std::vector<std::string>& lines) {
    std::string stream;
    for (const std::string& source : lines) {
        const std::string s = cut(source);
        std::string line = decodeLineReference(s);
        if (!s.empty() && s.back() == '=')
            line.pop_back();
        else if (line.empty() || line.back() != kEndOfText)
            line += "\r\n";
        stream += line;
    }
    return stream;
}

std::string firstLineReference(std::string_view stream, std::size_t maxLength) {
    return cut(stream.substr(0, stream.find_first_of(std::string_view("\r\n\0", 3))), maxLength);
}

void checkQuotedPrintable(std::string_view text, const std::vector<std::string>& lines) {
    const std::string input(text);
    TMemoryStream unused;
    TStringList none;
    require(TQuotedPrintable(unused, none).DecodeLine(input) == decodeLineReference(text));

    const std::string decoded = QuotedPrintableDecode(input, kLimit);
    require(decoded == firstLineReference(paragraphsReference({input}), kLimit));
    const std::size_t small = text.size() % 11;
    require(QuotedPrintableDecode(input, small) == cut(decoded, small));

    TStringList list;
    list.Strings = lines;
    TMemoryStream stream;
    TQuotedPrintable(stream, list).Decode();
    require(stream.Data() == paragraphsReference(lines));
}

// ---- encoded words and FieldValue --------------------------------------------------------

bool hasEncodedWordMark(std::string_view s) {
    return s.find("=?") != std::string_view::npos;
}

void checkEncodedWords(std::string_view text) {
    const std::string input(text);
    const Outcome o = outcomeOf([&] { return DecodeEncodedWords(input); });
    require(o.raised ? o == kInvalidCharacter : o.text.size() <= kLimit);
    if (!hasEncodedWordMark(cut(text))) require(o == Outcome{false, cut(text)});

    // One word made of the bytes decodes back to them: the cut, the first line for "Q",
    // and "_" as a blank, as long as the result holds no word of its own.
    const auto expectWord = [](std::string decoded, const std::string& word) {
        std::replace(decoded.begin(), decoded.end(), '_', ' ');
        if (!hasEncodedWordMark(decoded))
            require(outcomeOf([&] { return DecodeEncodedWords(word); }) == Outcome{false, decoded});
    };
    const std::string payload = cut(text, 180);
    expectWord(payload, "=?x?b?" + base64Encode(payload) + "?=");
    std::string qp;
    for (const char c : payload.substr(0, 80)) {
        constexpr char digits[] = "0123456789ABCDEF";
        const auto b = static_cast<unsigned char>(c);
        qp += {'=', digits[b >> 4], digits[b & 15]};
    }
    // Capital Q: the "?" behind it is no end marker although an "=" follows.
    expectWord(firstLineReference(payload.substr(0, 80), kLimit), "=?x?Q?" + qp + "?=");
}

// The value FieldValue finds before decoding: the first entry that begins with the name and
// its colon, the text after the first colon, and the entries that continue it.
std::string rawFieldValue(const std::vector<std::string>& entries, const std::string& name) {
    const std::string key = upper(!name.empty() && name.back() == ':' ? name : name + ":");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (upper(entries[i].substr(0, key.size())) != key) continue;
        std::string value = trim(std::string_view(entries[i]).substr(entries[i].find(':') + 1));
        for (std::size_t j = i + 1; j < entries.size(); ++j) {
            const std::string& e = entries[j];
            const bool folded = !e.empty() && (e[0] == ' ' || e[0] == '\t');
            if (!folded && e.find(':') != std::string::npos) break;
            value += " " + trim(e);
        }
        return value;
    }
    return {};
}

void checkFieldValue(const TmsHeaders& headers, const std::string& name) {
    const std::string raw = rawFieldValue(headers.Strings, name);
    const Outcome o = outcomeOf([&] { return headers.FieldValue(name); });
    std::string bare = upper(name);
    if (!bare.empty() && bare.back() == ':') bare.pop_back();
    if (bare == "CONTENT-TYPE" || bare == "X-UIDL")
        require(o == Outcome{false, raw});
    else
        require(o == outcomeOf([&] { return DecodeEncodedWords(cut(raw)); }));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        lines.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    checkBase64(text);
    checkQuotedPrintable(text, lines);
    checkEncodedWords(text);

    TmsHeaders headers;
    headers.Strings = lines;
    std::vector<std::string> names{"Content-Type", "x-uidl:", "Content-Length",
                                   "Transfer-Encoding:", "Subject"};
    // The fields the input names itself, in its own letter case and in another.
    for (std::size_t i = 0; i < lines.size() && i < 4; ++i) {
        const std::size_t colon = lines[i].find(':');
        if (colon != std::string::npos && colon > 0) {
            names.push_back(lines[i].substr(0, colon));
            names.push_back(upper(lines[i].substr(0, colon + 1)));
        }
    }
    for (const std::string& name : names)
        checkFieldValue(headers, name);
    return 0;
}
