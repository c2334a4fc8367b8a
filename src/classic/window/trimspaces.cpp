// SPDX-License-Identifier: MIT
#include "trimspaces.h"

#include "ascii.h"

// Passes the text to trimBlanks and returns what that gives.
std::string TrimSpaces(const std::string& Text) {
    return trimBlanks(Text);
}
