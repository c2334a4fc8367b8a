// SPDX-License-Identifier: MIT
#include "memolines.h"

#include "socketcomponent.h"
#include "exception.h"
#include "stringlist.h"

void TMemoLines::SetText(std::string_view text) {
    if (const auto zero = text.find('\0'); zero != std::string_view::npos)
        text = text.substr(0, zero);
    // The socket layer bounds a reply by the same figure, so only a reply that reached the
    // window some other way can exceed it.
    if (text.size() > kMaxReplyBytes) throw Exception("Text exceeds memo capacity");
    FLines = splitLines(text);
}

std::vector<std::string> TMemoLines::Lines() const {
    std::vector<std::string> lines;
    lines.reserve(FLines.size());
    for (std::size_t i = 0; i < FLines.size(); ++i)
        lines.push_back(Line(i));
    return lines;
}
