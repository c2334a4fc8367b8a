// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The text without its leading and trailing blanks. Only the blank (32) counts: a tab
// before a name is part of the name.
std::string TrimSpaces(const std::string& Text);
