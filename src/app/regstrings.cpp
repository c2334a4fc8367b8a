// SPDX-License-Identifier: MIT
#include "regstrings.h"

#include "exception.h"
#include "registry.h"

#include <cstdint>

namespace {
[[noreturn]] void cannotRead(const std::string& name) {
    throw ERegistryException("Failed to get data for '" + name + "'");
}
} // namespace

std::string ReadRegString(const std::string& Key, const std::string& Name,
                          const std::string& Default) {
    TRegKey key;
    const TRegStatus opened = key.Open(Key, true);
    if (opened == TRegStatus::CannotRead)
        cannotRead(Name);
    // A key that could not be created holds no values, so the default is the answer; the
    // failure shows when the settings are stored.
    if (opened != TRegStatus::Ok)
        return Default;
    std::uint32_t type = REG_NONE;
    std::string data;
    const TRegStatus queried = key.QueryValue(Name, type, data);
    key.Close();
    if (queried == TRegStatus::CannotRead)
        cannotRead(Name);
    if (queried != TRegStatus::Ok)
        return Default;
    if (data.empty())
        return std::string();
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ERegistryException("Invalid data type for '" + Name + "'");
    // Taken as stored: an expandable text is not expanded.
    return data.substr(0, data.find('\0'));
}

void WriteRegString(const std::string& Key, const std::string& Name, const std::string& Text) {
    TRegKey key;
    std::string data = Text;
    data += '\0';
    if (key.Open(Key, true) != TRegStatus::Ok || key.SetValue(Name, REG_SZ, data) != TRegStatus::Ok)
        throw ERegistryException("Failed to set data for '" + Name + "'");
}
