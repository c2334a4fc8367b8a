// SPDX-License-Identifier: MIT
#include "trimspaces.h"

// Strips blanks from both ends but leaves tabs; a text of blanks only becomes empty.
std::string TrimSpaces(const std::string& Text) {
    const auto first = Text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const auto last = Text.find_last_not_of(' ');
    return Text.substr(first, last - first + 1);
}
