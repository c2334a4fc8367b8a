// SPDX-License-Identifier: MIT
#include "integertext.h"

#include "ascii.h"
#include "exception.h"

#include <cstdint>

namespace {} // namespace

bool TryStrToInt(const std::string& S, int& Value) {
    std::size_t i = 0;
    while (i < S.size() && S[i] == ' ')
        ++i;
    bool negative = false;
    if (i < S.size() && (S[i] == '-' || S[i] == '+')) {
        negative = S[i] == '-';
        ++i;
    }
    const bool hex = i < S.size() && S[i] == '$';
    if (hex) ++i;
    if (i >= S.size()) return false; // no digits
    // Accumulated in 64 bits and stopped as soon as it leaves the 32-bit range, so no
    // length of digits can overflow.
    const std::uint64_t limit = hex ? 0xFFFFFFFFu : (negative ? 2147483648u : 2147483647u);
    std::uint64_t magnitude = 0;
    for (; i < S.size(); ++i) {
        const int digit =
            hex ? hexDigitValue(S[i]) : (S[i] >= '0' && S[i] <= '9' ? S[i] - '0' : -1);
        if (digit < 0) return false;
        magnitude = magnitude * (hex ? 16u : 10u) + static_cast<std::uint64_t>(digit);
        if (magnitude > limit) return false;
    }
    const auto pattern = static_cast<std::uint32_t>(magnitude);
    // Unsigned arithmetic wraps; the conversion to int is modular since C++20.
    Value = static_cast<int>(negative ? 0u - pattern : pattern);
    return true;
}

int StrToInt(const std::string& S) {
    int value = 0;
    if (!TryStrToInt(S, value)) throw EConvertError("'" + S + "' is not a valid integer value");
    return value;
}

std::string IntToStr(int Value) {
    return std::to_string(Value);
}
