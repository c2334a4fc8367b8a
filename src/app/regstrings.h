// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The key of every setting, below HKEY_CURRENT_USER. The trailing backslash is part of
// the constant; the registry layer ignores it.
inline constexpr char kSettingsKey[] = "Software\\Quarn\\Namewick\\Parameters\\";

// The text of the value Name in Key, or Default when there is no such value. The key is
// created when it is missing. A REG_SZ or REG_EXPAND_SZ value is read up to its first
// zero byte, an empty value of any type reads as the empty text; any other type raises
// ERegistryException "Invalid data type for '%s'", a store that exists but cannot be read
// raises ERegistryException "Failed to get data for '%s'" (the value name each time).
std::string ReadRegString(const std::string& Key, const std::string& Name,
                          const std::string& Default);

// Stores Text and one zero byte as the REG_SZ value Name in Key, creating the key; raises
// ERegistryException "Failed to set data for '%s'" with the value name when it cannot.
void WriteRegString(const std::string& Key, const std::string& Name, const std::string& Text);
