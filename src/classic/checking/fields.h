// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

// The number of fields of Text split at Separator: 0 for an empty text, otherwise the
// separators counted plus one ("a," has two fields).
int CountFields(std::string_view Text, std::string_view Separator);

// The N-th field (from 1) of Text split at Separator, or the empty text when Text has
// fewer fields. The separator is never part of the result.
std::string GetField(std::string_view Text, std::string_view Separator, int N);
