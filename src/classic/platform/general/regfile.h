// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The settings file, in place of the per-user registry of the system the program was first
// written for: one text file in the REGEDIT4 format,
// ${XDG_CONFIG_HOME:-~/.config}/namewick/user.reg, holding the keys below
// HKEY_CURRENT_USER. Every change locks the file, reads it afresh, changes it and replaces
// it whole, so two running copies never lose each other's values and a failed write
// leaves the previous file as it was.

// Value types, numbered as the registry numbers them.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;

// The root every key path of this program lies under.
inline constexpr char kRegistryRoot[] = "HKEY_CURRENT_USER";

// ---- The file format: parsing and writing, free of any file access ----

struct TRegValue {
    std::string Name; // empty for the key's default value, written "@"
    std::uint32_t Type = REG_NONE;
    std::string Data; // the raw bytes, a REG_SZ text with its terminating zero byte
};

// One entry of a key: a value, or lines that are not one, kept as they were read.
struct TRegItem {
    bool IsValue = false;
    TRegValue Value;
    std::vector<std::string> RawLines; // without line ends; only when !IsValue
};

struct TRegSection {
    std::string Path; // as written between the brackets
    std::vector<TRegItem> Items;
};

struct TRegDocument {
    std::vector<std::string> Preamble; // lines before the first key, the header excluded
    std::vector<TRegSection> Sections;

    // The section whose path names the same key (case ignored, stray backslashes
    // ignored), or nullptr.
    TRegSection* FindSection(std::string_view path);
    const TRegSection* FindSection(std::string_view path) const;
    // True when the key exists: a section names it or a key below it.
    bool KeyExists(std::string_view path) const;
};

// Never fails: lines it does not understand become kept lines, and a file cut short is
// read as far as it goes. Sections naming the same key are joined, and of two values of
// the same name in a key the later one wins, as an import of the file would have it.
TRegDocument parseRegistryText(std::string_view text);
// The file text, lines ending with CR LF. Values whose name cannot be written (see
// isWritableRegName) must not be in the document; everything else round-trips exactly.
std::string formatRegistryText(const TRegDocument& document);

// A value or key name can be written unless it holds a zero byte or a line break.
bool isWritableRegName(std::string_view name);

// Splits a key path into its names, dropping empty ones, so "a\b\" and "a\\b" name a\b.
std::vector<std::string_view> splitRegPath(std::string_view path);
// Key and value names compare without regard to ASCII case.
bool sameRegName(std::string_view a, std::string_view b);

// ---- The store file ----

// ${XDG_CONFIG_HOME}/namewick/user.reg, or $HOME/.config/namewick/user.reg when
// XDG_CONFIG_HOME is unset or empty; looked up afresh on every call.
std::string settingsFileName();

// The largest store file read, far beyond any real one: a larger file is refused
// (TooLarge) and left as it is, instead of being read into memory.
inline constexpr std::size_t kMaxRegistryFileBytes = 8u * 1024u * 1024u;

// Replaces the store file. The default is writeFileAtomically; tests put in a failing one.
using TRegistryWriter = std::function<void(const std::string& fileName, std::string_view bytes)>;
void setRegistryWriter(TRegistryWriter writer); // an empty function restores the default

enum class TRegStatus {
    Ok,
    NotFound,    // no such key or value
    CannotRead,  // the file exists but cannot be read
    TooLarge,    // the file is larger than kMaxRegistryFileBytes
    CannotWrite, // the file or its folder cannot be written, or the lock was not obtained
    BadName,     // a name holding a zero byte or a line break
    NotOpen,     // the key was never opened or is closed
};

struct TRegValueInfo {
    std::uint32_t Type = REG_NONE;
    std::size_t DataSize = 0;
};

// All values of the key subKey (relative to HKEY_CURRENT_USER), from one read of the
// file, for a caller that needs several. With create, a missing key is added to the file.
TRegStatus readRegistryKey(std::string_view subKey, bool create, std::vector<TRegValue>& values);
// Stores the values in the key subKey, each replacing one of the same name, in one locked
// rewrite: a failure stores none of them, and values stored already cause no rewrite.
TRegStatus writeRegistryValues(std::string_view subKey, const std::vector<TRegValue>& values);

// An open key below HKEY_CURRENT_USER. Nothing is cached: every call reads the file
// afresh, every change is one locked rewrite.
class TRegKey {
  public:
    TRegKey() = default;
    ~TRegKey() = default;
    TRegKey(const TRegKey&) = delete;
    TRegKey& operator=(const TRegKey&) = delete;

    // subKey is relative to HKEY_CURRENT_USER; a trailing backslash is allowed. With
    // create, a missing key is added to the file.
    TRegStatus Open(std::string_view subKey, bool create);
    void Close();
    bool IsOpen() const { return FOpen; }
    // The full path as it is written: HKEY_CURRENT_USER\a\b.
    const std::string& Path() const { return FPath; }

    bool ValueExists(std::string_view name) const;
    TRegStatus GetValueInfo(std::string_view name, TRegValueInfo& info) const;
    TRegStatus QueryValue(std::string_view name, std::uint32_t& type, std::string& data) const;
    // Stores the value, replacing one of the same name; the key is added again when
    // another copy removed it meanwhile.
    TRegStatus SetValue(std::string_view name, std::uint32_t type, std::string_view data);

  private:
    bool FOpen = false;
    std::string FPath;
};
