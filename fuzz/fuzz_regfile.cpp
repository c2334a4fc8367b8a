// SPDX-License-Identifier: MIT
// Any bytes as a registry file: the parser reads all of it, and writing back what it
// read is stable and keeps every value. The same bytes, cut into a name, a type and
// data, make a value that must come back exactly from the file it is written to.
#include "regfile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

const TRegValue* findValue(const TRegSection& section, std::string_view name) {
    for (const auto& item : section.Items)
        if (item.IsValue && sameRegName(item.Value.Name, name)) return &item.Value;
    return nullptr;
}

void checkRewriteIsStable(std::string_view text) {
    const TRegDocument first = parseRegistryText(text);
    const std::string written = formatRegistryText(first);
    const TRegDocument second = parseRegistryText(written);
    if (formatRegistryText(second) != written) std::abort();
    for (const auto& section : first.Sections) {
        const TRegSection* again = second.FindSection(section.Path);
        if (!again) std::abort();
        for (const auto& item : section.Items) {
            if (!item.IsValue) continue;
            const TRegValue* value = findValue(*again, item.Value.Name);
            if (!value || value->Type != item.Value.Type || value->Data != item.Value.Data)
                std::abort();
        }
    }
}

// Layout of the input: 4 bytes of type, 1 byte of name length, the name, the data.
void checkValueRoundTrips(std::string_view input) {
    if (input.size() < 5) return;
    std::uint32_t type = 0;
    std::memcpy(&type, input.data(), 4);
    const std::size_t nameLength = static_cast<unsigned char>(input[4]);
    input.remove_prefix(5);
    if (nameLength > input.size()) return;
    TRegValue value{std::string(input.substr(0, nameLength)), type,
                    std::string(input.substr(nameLength))};
    if (!isWritableRegName(value.Name)) return; // refused by the store before it reaches the file
    TRegDocument document;
    document.Sections.push_back(TRegSection{"HKEY_CURRENT_USER\\Software\\Fuzz", {}});
    TRegItem item;
    item.IsValue = true;
    item.Value = value;
    document.Sections.back().Items.push_back(item);
    const TRegDocument back = parseRegistryText(formatRegistryText(document));
    if (back.Sections.size() != 1 || back.Sections[0].Items.size() != 1) std::abort();
    const TRegItem& read = back.Sections[0].Items[0];
    if (!read.IsValue || read.Value.Name != value.Name || read.Value.Type != value.Type ||
        read.Value.Data != value.Data)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    checkRewriteIsStable(input);
    checkValueRoundTrips(input);
    return 0;
}
