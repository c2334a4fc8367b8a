// SPDX-License-Identifier: MIT
#include "memolines.h"

#include "exception.h"
#include "socketcomponent.h"

TMemoLines::TMemoLines(std::initializer_list<std::string_view> lines) {
    for (const std::string_view line : lines)
        Add(line);
}

void TMemoLines::SetText(std::string_view text) {
    if (const auto zero = text.find('\0'); zero != std::string_view::npos)
        text = text.substr(0, zero);
    // The socket layer bounds a reply by the same figure, so only a reply that reached the
    // window some other way can exceed it. It also keeps every offset within 32 bits.
    if (text.size() > kMaxReplyBytes) throw Exception("Text exceeds memo capacity");
    // Lines end at CR LF, a lone CR or LF; text after the last line end is one more line.
    // The first pass only counts, so that both buffers are allocated once, at their size,
    // after the old ones are freed.
    const auto split = [text](auto&& line) {
        std::size_t start = 0;
        std::size_t i = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c != '\r' && c != '\n') {
                ++i;
                continue;
            }
            line(text.substr(start, i - start));
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        }
        if (start < text.size()) line(text.substr(start));
    };
    std::size_t count = 0;
    std::size_t bytes = 0;
    split([&](std::string_view line) {
        ++count;
        bytes += line.size();
    });
    Clear();
    FText.shrink_to_fit();
    FEnds.shrink_to_fit();
    FText.reserve(bytes);
    FEnds.reserve(count);
    split([this](std::string_view line) { Add(line); });
}

void TMemoLines::Clear() {
    FText.clear();
    FEnds.clear();
}

void TMemoLines::Add(std::string_view line) {
    FText += line;
    FEnds.push_back(static_cast<std::uint32_t>(FText.size()));
}

std::string_view TMemoLines::Stored(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : FEnds[i - 1];
    return std::string_view(FText).substr(begin, FEnds[i] - begin);
}

std::vector<std::string> TMemoLines::Lines() const {
    std::vector<std::string> lines;
    lines.reserve(Count());
    for (std::size_t i = 0; i < Count(); ++i)
        lines.emplace_back(Line(i));
    return lines;
}

std::string TMemoLines::Joined(char separator) const {
    std::string text;
    text.reserve(FText.size() + Count());
    for (std::size_t i = 0; i < Count(); ++i) {
        if (i > 0) text += separator;
        text += Stored(i);
    }
    return text;
}
