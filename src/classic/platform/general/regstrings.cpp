// SPDX-License-Identifier: MIT
#include "regstrings.h"

#include "exception.h"

namespace {
// Reads and writes the text values of a key and turns the store's status codes into
// ERegistryException. A reader copies the whole key in its constructor and judges the status only
// in Read, so a failed read can be reported with the value's name. The free functions add no rules
// of their own: a single read is a reader used once, and a single write is a list of one.
[[noreturn]] void cannotRead(const std::string& name) {
    throw ERegistryException("Failed to get data for '" + name + "'");
}
} // namespace

TRegStringReader::TRegStringReader(const std::string& Key)
    : FStatus(readRegistryKey(Key, true, FValues)) {}

std::string TRegStringReader::Read(const std::string& Name, const std::string& Default) const {
    switch (FStatus) {
    case TRegStatus::Ok:
        break;
    case TRegStatus::CannotRead:
        // No break is needed: cannotRead never returns, so control cannot run into the next case.
        cannotRead(Name);
    case TRegStatus::TooLarge:
        throw ERegistryException("Settings file " + settingsFileName() +
                                 " exceeds the size limit of " +
                                 std::to_string(kMaxRegistryFileBytes / (1024 * 1024)) + " MiB");
    default:
        // A key that could not be created holds no values, so the default is the answer;
        // the failure shows when the settings are stored.
        return Default;
    }
    for (const TRegValue& value : FValues) {
        if (!sameRegName(value.Name, Name)) continue;
        // Tested before the type, so an empty REG_BINARY value gives an empty text and not a type
        // error.
        if (value.Data.empty()) return std::string();
        if (value.Type != REG_SZ && value.Type != REG_EXPAND_SZ)
            throw ERegistryException("Invalid data type for '" + Name + "'");
        // Taken as stored: an expandable text is not expanded.
        return value.Data.substr(0, value.Data.find('\0'));
    }
    return Default;
}

std::string ReadRegString(const std::string& Key, const std::string& Name,
                          const std::string& Default) {
    return TRegStringReader(Key).Read(Name, Default);
}

void WriteRegStrings(const std::string& Key,
                     const std::vector<std::pair<std::string, std::string>>& Values) {
    std::vector<TRegValue> values;
    values.reserve(Values.size());
    // The zero byte counts as data: "ab" is stored as three bytes.
    for (const auto& [name, text] : Values)
        values.push_back(TRegValue{name, REG_SZ, text + '\0'});
    // An empty list leaves the store untouched, and front() below is then never reached.
    if (!Values.empty() && writeRegistryValues(Key, values) != TRegStatus::Ok)
        throw ERegistryException("Failed to set data for '" + Values.front().first + "'");
}

void WriteRegString(const std::string& Key, const std::string& Name, const std::string& Text) {
    WriteRegStrings(Key, {{Name, Text}});
}
