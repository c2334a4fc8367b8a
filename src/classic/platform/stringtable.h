// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The numbered message texts compiled into the program. An id without a text gives
// "Error #" followed by the id.
std::string LoadStr(int id);
bool HasStr(int id);
