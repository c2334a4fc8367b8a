// SPDX-License-Identifier: MIT
// Any bytes as a list file: the entries hold no line end and no zero byte, together they
// are the text before its first zero byte without its line ends, saving and loading them
// again gives the same entries, and a zero byte is told with a line of its own.
#include "stringlist.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    TStringList list;
    const std::size_t zeroLine = list.SetText(text);
    // A zero byte is told by its line, which is never before the last entry read.
    if ((zeroLine != 0) != (text.find('\0') != std::string_view::npos) ||
        (zeroLine != 0 && zeroLine < list.Count()))
        std::abort();
    text = text.substr(0, text.find('\0'));
    std::string withoutLineEnds;
    for (const char c : text)
        if (c != '\r' && c != '\n') withoutLineEnds += c;
    std::string joined;
    for (const auto& entry : list.Strings) {
        if (entry.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) std::abort();
        joined += entry;
    }
    if (joined != withoutLineEnds) std::abort();
    TStringList again;
    again.SetText(list.Text());
    if (again.Strings != list.Strings) std::abort();
    return 0;
}
