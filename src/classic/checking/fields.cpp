// SPDX-License-Identifier: MIT
#include "fields.h"

namespace {

// The first occurrence of Separator; an empty separator is never found, so a text with
// no usable separator is a single field.
std::size_t findSeparator(std::string_view text, std::string_view separator) {
    return separator.empty() ? std::string_view::npos : text.find(separator);
}

} // namespace

int CountFields(std::string_view Text, std::string_view Separator) {
    if (Text.empty()) return 0;
    // Counting marks each separator found so that the next search passes it. The marker
    // must differ from the separator's first character, or a separator such as "#x"
    // would be found again at the same place for ever.
    const char marker = (!Separator.empty() && Separator.front() == '#') ? '*' : '#';
    std::string copy(Text);
    int count = 0;
    for (;;) {
        const std::size_t at = findSeparator(copy, Separator);
        ++count;
        if (at == std::string::npos) return count;
        copy[at] = marker;
    }
}

std::string GetField(std::string_view Text, std::string_view Separator, int N) {
    std::string_view rest = Text;
    std::string_view field;
    int i = 1;
    bool more = !rest.empty();
    while (i <= N && more) {
        const std::size_t at = findSeparator(rest, Separator);
        if (at != std::string_view::npos) {
            field = rest.substr(0, at);
            rest.remove_prefix(at + Separator.size());
            ++i;
        } else {
            field = rest;
            more = false;
        }
    }
    if (i < N) return {};
    return std::string(field);
}
