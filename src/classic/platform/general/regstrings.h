// SPDX-License-Identifier: MIT
#pragma once

#include "regfile.h"

#include <string>
#include <utility>
#include <vector>

// The key of every setting, below HKEY_CURRENT_USER. The trailing backslash is part of
// the constant; the registry layer ignores it.
inline constexpr char kSettingsKey[] = "Software\\Quarn\\Namewick\\Parameters\\";

// The values of one key, read from the store once, for a caller that reads several: each
// Read answers as ReadRegString would have when the reader was made, errors included.
// A store file beyond its size limit raises ERegistryException "Settings file %s exceeds
// the size limit of 8 MiB" (the file name) at every Read, and the file is left alone.
class TRegStringReader {
  public:
    explicit TRegStringReader(const std::string& Key);
    std::string Read(const std::string& Name, const std::string& Default) const;
    // False when the store file could not be read at all: then every Read raises.
    bool FileRead() const {
        return FStatus != TRegStatus::CannotRead && FStatus != TRegStatus::TooLarge;
    }
    // The key holds no value at all: nothing was ever stored, a first start.
    bool Empty() const { return FileRead() && FValues.empty(); }

  private:
    std::vector<TRegValue> FValues; // filled by FStatus's initialiser, so declared first
    TRegStatus FStatus;
};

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

// Stores every (Name, Text) as WriteRegString would, all in one replacement of the store
// file; on failure none is stored, and the error names the first value.
void WriteRegStrings(const std::string& Key,
                     const std::vector<std::pair<std::string, std::string>>& Values);
