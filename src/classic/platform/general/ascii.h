// SPDX-License-Identifier: MIT
#pragma once

// Byte helpers that ignore the user's locale: the C library's mapping follows it, and
// under some single-byte locales "I" would not become "i".

#include <string>
#include <string_view>

constexpr char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text without the blanks (character 32) before and after it; tabs and the rest stay.
inline std::string trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

inline std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = asciiLower(c);
    return lower;
}

// A C0 control character or DEL: a byte that moves the cursor, ends a line or ends a text.
constexpr bool isAsciiControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

// The lower-case hexadecimal digit of the low four bits of v.
constexpr char hexDigitChar(unsigned v) {
    return "0123456789abcdef"[v & 0xF];
}

// The value of a hexadecimal digit in either letter case, or -1.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
