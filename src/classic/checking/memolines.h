// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// What the information window holds: the reply's bytes as lines. Classification and the
// report read these bytes unchanged; only the widget converts them for display. The lines
// lie end to end in one buffer with one offset each, so a reply at the capacity, even one
// of empty lines only, takes a few times its size and no more.
class TMemoLines {
  public:
    // The most a line yields when read back, as the text control gave.
    static constexpr std::size_t kMaxLineRead = 4096;

    TMemoLines() = default;
    // The lines, as Add adds them.
    TMemoLines(std::initializer_list<std::string_view> lines);

    // Replaces the lines by the text split at CR LF, lone CR and LF; a zero byte ends the
    // text. A text beyond the capacity raises "Text exceeds memo capacity" and leaves the
    // lines as they were.
    void SetText(std::string_view text);
    void Clear();
    void Add(std::string_view line);

    std::size_t Count() const { return FEnds.size(); }
    // A line as read back: at most its first kMaxLineRead bytes.
    std::string_view Line(std::size_t i) const { return Stored(i).substr(0, kMaxLineRead); }
    // A line as held, for display.
    std::string_view Stored(std::size_t i) const;
    // Every line as read back, copied.
    std::vector<std::string> Lines() const;
    // Every line as held, each followed by separator but the last: the text to show.
    std::string Joined(char separator) const;

  private:
    std::string FText;                // the lines without their line ends
    std::vector<std::uint32_t> FEnds; // where each line ends in FText
};
