// SPDX-License-Identifier: MIT
// Any bytes as the text of a number: the conversion agrees with a reference built on
// std::from_chars, raises exactly its error otherwise, and IntToStr reads back.
#include "exception.h"
#include "integertext.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Blanks, a sign, then decimal digits or "$" and hexadecimal digits, nothing after.
bool reference(const std::string& s, int& value) {
    std::size_t i = s.find_first_not_of(' ');
    if (i == std::string::npos) return false;
    bool negative = false;
    // Moving past the sign can put i at the end of the text, as for "-", so the next line checks
    // the size before it looks for "$".
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    const bool hex = i < s.size() && s[i] == '$';
    if (hex) ++i;
    // A text that stops after its sign or "$" leaves digits empty and is refused.
    const std::string digits = s.substr(i);
    if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
                              std::string::npos)
        return false;
    unsigned long long magnitude = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, hex ? 16 : 10);
    if (error != std::errc() || end != digits.data() + digits.size()) return false;
    if (hex) {
        if (magnitude > 0xFFFFFFFFull) return false;
        const auto pattern = static_cast<std::uint32_t>(magnitude);
        // Hexadecimal text gives a 32-bit pattern, not a magnitude: "$FFFFFFFF" reads as -1, and
        // "-$FFFFFFFF" as 0 - 0xFFFFFFFF, which wraps to 1.
        value = static_cast<int>(negative ? 0u - pattern : pattern);
        return true;
    }
    const long long signedValue =
        negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    // 2147483648 passes the first test because it is valid after a minus sign; without one it
    // fails against INT32_MAX.
    if (magnitude > 2147483648ull || signedValue < INT32_MIN || signedValue > INT32_MAX)
        return false;
    value = static_cast<int>(signedValue);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int value = 0;
    const bool ok = TryStrToInt(text, value);
    int expected = 0;
    // The value counts only after success; on failure both sides need only agree that the text is
    // refused.
    if (reference(text, expected) != ok || (ok && value != expected)) std::abort();
    try {
        // Returning at all is wrong for a text that TryStrToInt refused, hence the test of ok
        // after the call.
        if (StrToInt(text) != value || !ok) std::abort();
    } catch (const EConvertError& error) {
        if (ok || error.Message() != "'" + text + "' is not a valid integer value") std::abort();
    }
    if (ok) {
        int back = 0;
        if (!TryStrToInt(IntToStr(value), back) || back != value) std::abort();
    }
    return 0;
}
