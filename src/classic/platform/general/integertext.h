// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The platform's integer conversion: optional leading blanks, an optional "-" or "+",
// then decimal digits, or "$" and hexadecimal digits; nothing may follow. A decimal
// number must lie in the 32-bit signed range. A "$" number gives a 32-bit pattern up to
// $FFFFFFFF, read as two's complement ($FFFFFFFF is -1, $80000000 is -2147483648), and a
// "-" before it negates that pattern with 32-bit wrap-around (-$80000000 stays
// -2147483648). Anything else, the empty text included, raises EConvertError
// "'%s' is not a valid integer value" with the text in place of %s.
int StrToInt(const std::string& S);
// The same conversion; false instead of the error, and Value is then left alone.
bool TryStrToInt(const std::string& S, int& Value);
// Plain decimal: "-" for a negative number, no blanks, no leading zeros.
std::string IntToStr(int Value);
