// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What the information window holds: the reply's bytes as lines. Classification and the
// report read these bytes unchanged; only the widget converts them for display.
class TMemoLines {
public:
    // The most a line yields when read back, as the text control gave.
    static constexpr std::size_t kMaxLineRead = 4096;

    // Replaces the lines by the text split at CR LF, lone CR and LF; a zero byte ends the
    // text. A text beyond the capacity raises "Text exceeds memo capacity" and leaves the
    // lines as they were.
    void SetText(std::string_view text);
    void Clear() { FLines.clear(); }
    void Add(std::string line) { FLines.push_back(std::move(line)); }

    std::size_t Count() const { return FLines.size(); }
    // A line as read back: at most its first kMaxLineRead bytes.
    std::string Line(std::size_t i) const { return FLines[i].substr(0, kMaxLineRead); }
    std::vector<std::string> Lines() const;
    // The lines as held, for display.
    const std::vector<std::string>& Stored() const { return FLines; }

private:
    std::vector<std::string> FLines;
};
